#ifndef MD5_H
#define MD5_H

#include <QByteArray>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iosfwd>

// The MD5 message digest of RFC 1321 over bytes, files and input streams,
// for the SMTP client's CRAM-MD5 and DIGEST-MD5 answers. Misuse (adding to or
// finalizing a finished digest, reading an unfinished one) is reported on
// standard error and changes nothing.
class MD5
{
public:
    MD5();
    // Each reads the whole source and finalizes at once; the file is closed.
    explicit MD5(std::FILE *file);
    explicit MD5(std::istream &stream);
    explicit MD5(std::ifstream &stream);

    void update(const unsigned char *input, std::size_t length);
    // In 1024-byte blocks until a read gives nothing; then closes the file.
    void update(std::FILE *file);
    void update(std::istream &stream);
    void update(std::ifstream &stream);
    void finalize();

    // The 16 digest bytes; empty before finalize.
    QByteArray raw_digest() const;
    // The digest as 32 lower-case hexadecimal digits; empty before finalize.
    QByteArray hex_digest() const;

    friend std::ostream &operator<<(std::ostream &stream, MD5 context);

private:
    void init();
    void transform(const unsigned char *block);

    std::array<std::uint32_t, 4> m_state {};
    std::array<std::uint32_t, 2> m_count {}; // bits so far, low word first
    std::array<unsigned char, 64> m_buffer {};
    std::array<unsigned char, 16> m_digest {};
    bool m_finalized = false;
};

#endif // MD5_H
