/*
 * Computes MD5 digests piece by piece. Input of any length goes through update, which gathers
 * bytes in a 64-byte buffer and hands each full block to transform, and transform folds it into
 * the four state words. finalize pads the input, appends its bit length through the same update
 * path and stores the result, after which the digest can be read as raw bytes or hexadecimal. The
 * finalized flag separates the two phases: update is refused after it is set, the readers before.
 */
#include "md5.h"

#include <cassert>
#include <cstring>
#include <iostream>

namespace {

constexpr std::size_t blockSize = 1024;

// The shift must lie between 1 and 31, since 0 would shift right by the full 32 bits, which is
// undefined; the steps below use 4 to 23. Bits pushed out at the top return at the bottom:
// 0x80000001 rotated by 4 gives 0x00000018.
constexpr std::uint32_t rotateLeft(std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// The round steps of RFC 1321 with their auxiliary functions.
inline void ff(std::uint32_t &a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
    std::uint32_t ac)
{
    a = rotateLeft(a + ((b & c) | (~b & d)) + x + ac, s) + b;
}
inline void gg(std::uint32_t &a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
    std::uint32_t ac)
{
    a = rotateLeft(a + ((b & d) | (c & ~d)) + x + ac, s) + b;
}
inline void hh(std::uint32_t &a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
    std::uint32_t ac)
{
    a = rotateLeft(a + (b ^ c ^ d) + x + ac, s) + b;
}
inline void ii(std::uint32_t &a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
    std::uint32_t ac)
{
    a = rotateLeft(a + (c ^ (b | ~d)) + x + ac, s) + b;
}

// Writes each word low byte first whatever the machine's byte order, so 0x67452301 becomes 01 23
// 45 67. The length counts output bytes and must be a multiple of 4.
void encode(unsigned char *output, const std::uint32_t *input, std::size_t length)
{
    for (std::size_t i = 0, j = 0; j < length; ++i, j += 4) {
        output[j] = static_cast<unsigned char>(input[i] & 0xff);
        output[j + 1] = static_cast<unsigned char>((input[i] >> 8) & 0xff);
        output[j + 2] = static_cast<unsigned char>((input[i] >> 16) & 0xff);
        output[j + 3] = static_cast<unsigned char>((input[i] >> 24) & 0xff);
    }
}

// The inverse of encode. Each byte is widened to 32 bits unsigned before shifting, because a
// promoted int could be shifted into its sign bit.
void decode(std::uint32_t *output, const unsigned char *input, std::size_t length)
{
    for (std::size_t i = 0, j = 0; j < length; ++i, j += 4)
        output[i] = std::uint32_t(input[j]) | (std::uint32_t(input[j + 1]) << 8)
            | (std::uint32_t(input[j + 2]) << 16) | (std::uint32_t(input[j + 3]) << 24);
}

// The common ending of the messages printed by raw_digest and hex_digest.
const char notFinalized[] = "finalized the digest!";

} // namespace

MD5::MD5()
{
    init();
}

MD5::MD5(std::FILE *file)
{
    init();
    update(file);
    finalize();
}

MD5::MD5(std::istream &stream)
{
    init();
    update(stream);
    finalize();
}

MD5::MD5(std::ifstream &stream)
{
    init();
    update(stream);
    finalize();
}

// Setting the count to zero also puts the write position at the start of the buffer, so old buffer
// content needs no clearing.
void MD5::init()
{
    m_finalized = false;
    m_count = { 0, 0 };
    m_state = { 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476 };
}

void MD5::update(const unsigned char *input, std::size_t length)
{
    if (m_finalized) {
        std::cerr << "MD5::update:  Can't update a finalized digest!" << std::endl;
        return;
    }
    // The bit count divided by 8, modulo 64, is the number of bytes waiting in the buffer: after
    // 70 bytes the count is 560 and the index is 6.
    std::size_t index = (m_count[0] >> 3) & 0x3f;
    const std::uint32_t bits = std::uint32_t(length) << 3;
    // An unsigned sum smaller than what was added has wrapped, so one is carried into the high
    // word.
    if ((m_count[0] += bits) < bits)
        ++m_count[1];
    // Multiplying the length by 8 pushes its upper bits out of the low word; this adds them to the
    // high one.
    m_count[1] += std::uint32_t(std::uint64_t(length) >> 29);

    const std::size_t bufferSpace = 64 - index;
    std::size_t i = 0;
    // Once the input can fill the buffer, that block is processed first to keep the byte order,
    // then whole blocks are taken straight from the input. With 6 bytes waiting and 130 arriving,
    // 58 complete the buffer, 64 go directly and 8 are left over.
    if (length >= bufferSpace) {
        std::memcpy(m_buffer.data() + index, input, bufferSpace);
        transform(m_buffer.data());
        for (i = bufferSpace; i + 63 < length; i += 64)
            transform(input + i);
        index = 0;
    }
    // The leftover is always shorter than the free space. With nothing left, the copy is skipped,
    // so an empty input changes nothing.
    if (length > i)
        std::memcpy(m_buffer.data() + index, input + i, length - i);
}

void MD5::update(std::FILE *file)
{
    unsigned char block[blockSize];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, blockSize, file)) > 0)
        update(block, got);
    std::fclose(file);
}

void MD5::update(std::istream &stream)
{
    char block[blockSize];
    while (stream.good()) {
        stream.read(block, blockSize);
        // The last read is usually short, so the stream's own count of bytes is used, not the
        // block size.
        update(reinterpret_cast<const unsigned char *>(block), std::size_t(stream.gcount()));
    }
}

void MD5::update(std::ifstream &stream)
{
    // The cast selects the istream overload; without it the call would come back to this method.
    update(static_cast<std::istream &>(stream));
}

void MD5::finalize()
{
    if (m_finalized) {
        std::cerr << "MD5::finalize:  Already finalized this digest!" << std::endl;
        return;
    }
    static const unsigned char padding[64] = { 0x80 };
    unsigned char bits[8];
    // The length must be saved before padding, because update counts the padding bytes too.
    encode(bits, m_count.data(), 8);
    const std::size_t index = (m_count[0] >> 3) & 0x3f;
    // Pads to 56 modulo 64, leaving 8 bytes for the length, and always adds at least one byte.
    // With 3 bytes waiting it adds 53; with 60 waiting it adds 60 and runs into a further block.
    // The largest case, 56 waiting, uses all 64 padding bytes.
    const std::size_t padLength = index < 56 ? 56 - index : 120 - index;
    update(padding, padLength);
    update(bits, 8);
    encode(m_digest.data(), m_state.data(), 16);
    m_buffer.fill(0);
    // Set last, since both update calls above would be refused once the flag is up.
    m_finalized = true;
}

QByteArray MD5::raw_digest() const
{
    if (!m_finalized) {
        std::cerr << "MD5::raw_digest:  Can't get digest if you haven't " << notFinalized << std::endl;
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char *>(m_digest.data()), int(m_digest.size()));
}

QByteArray MD5::hex_digest() const
{
    if (!m_finalized) {
        std::cerr << "MD5::hex_digest:  Can't get digest if you haven't " << notFinalized << std::endl;
        return QByteArray();
    }
    return raw_digest().toHex();
}

// The digest is taken by value, so printing works on a copy. An unfinished one adds no characters
// to the stream.
std::ostream &operator<<(std::ostream &stream, MD5 context)
{
    return stream << context.hex_digest().constData();
}

// Expects 64 readable bytes. The working words swap roles from step to step, so each is rewritten
// four times in a round.
void MD5::transform(const unsigned char *block)
{
    assert(!m_finalized);
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    std::uint32_t x[16];
    decode(x, block, 64);

    ff(a, b, c, d, x[0], 7, 0xd76aa478);
    ff(d, a, b, c, x[1], 12, 0xe8c7b756);
    ff(c, d, a, b, x[2], 17, 0x242070db);
    ff(b, c, d, a, x[3], 22, 0xc1bdceee);
    ff(a, b, c, d, x[4], 7, 0xf57c0faf);
    ff(d, a, b, c, x[5], 12, 0x4787c62a);
    ff(c, d, a, b, x[6], 17, 0xa8304613);
    ff(b, c, d, a, x[7], 22, 0xfd469501);
    ff(a, b, c, d, x[8], 7, 0x698098d8);
    ff(d, a, b, c, x[9], 12, 0x8b44f7af);
    ff(c, d, a, b, x[10], 17, 0xffff5bb1);
    ff(b, c, d, a, x[11], 22, 0x895cd7be);
    ff(a, b, c, d, x[12], 7, 0x6b901122);
    ff(d, a, b, c, x[13], 12, 0xfd987193);
    ff(c, d, a, b, x[14], 17, 0xa679438e);
    ff(b, c, d, a, x[15], 22, 0x49b40821);

    // The second round takes the words five apart, modulo 16: 1, 6, 11, 0 and so on.
    gg(a, b, c, d, x[1], 5, 0xf61e2562);
    gg(d, a, b, c, x[6], 9, 0xc040b340);
    gg(c, d, a, b, x[11], 14, 0x265e5a51);
    gg(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    gg(a, b, c, d, x[5], 5, 0xd62f105d);
    gg(d, a, b, c, x[10], 9, 0x02441453);
    gg(c, d, a, b, x[15], 14, 0xd8a1e681);
    gg(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    gg(a, b, c, d, x[9], 5, 0x21e1cde6);
    gg(d, a, b, c, x[14], 9, 0xc33707d6);
    gg(c, d, a, b, x[3], 14, 0xf4d50d87);
    gg(b, c, d, a, x[8], 20, 0x455a14ed);
    gg(a, b, c, d, x[13], 5, 0xa9e3e905);
    gg(d, a, b, c, x[2], 9, 0xfcefa3f8);
    gg(c, d, a, b, x[7], 14, 0x676f02d9);
    gg(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // Here the words are three apart, starting at 5.
    hh(a, b, c, d, x[5], 4, 0xfffa3942);
    hh(d, a, b, c, x[8], 11, 0x8771f681);
    hh(c, d, a, b, x[11], 16, 0x6d9d6122);
    hh(b, c, d, a, x[14], 23, 0xfde5380c);
    hh(a, b, c, d, x[1], 4, 0xa4beea44);
    hh(d, a, b, c, x[4], 11, 0x4bdecfa9);
    hh(c, d, a, b, x[7], 16, 0xf6bb4b60);
    hh(b, c, d, a, x[10], 23, 0xbebfbc70);
    hh(a, b, c, d, x[13], 4, 0x289b7ec6);
    hh(d, a, b, c, x[0], 11, 0xeaa127fa);
    hh(c, d, a, b, x[3], 16, 0xd4ef3085);
    hh(b, c, d, a, x[6], 23, 0x04881d05);
    hh(a, b, c, d, x[9], 4, 0xd9d4d039);
    hh(d, a, b, c, x[12], 11, 0xe6db99e5);
    hh(c, d, a, b, x[15], 16, 0x1fa27cf8);
    hh(b, c, d, a, x[2], 23, 0xc4ac5665);

    // The last round goes seven apart, starting at 0.
    ii(a, b, c, d, x[0], 6, 0xf4292244);
    ii(d, a, b, c, x[7], 10, 0x432aff97);
    ii(c, d, a, b, x[14], 15, 0xab9423a7);
    ii(b, c, d, a, x[5], 21, 0xfc93a039);
    ii(a, b, c, d, x[12], 6, 0x655b59c3);
    ii(d, a, b, c, x[3], 10, 0x8f0ccc92);
    ii(c, d, a, b, x[10], 15, 0xffeff47d);
    ii(b, c, d, a, x[1], 21, 0x85845dd1);
    ii(a, b, c, d, x[8], 6, 0x6fa87e4f);
    ii(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    ii(c, d, a, b, x[6], 15, 0xa3014314);
    ii(b, c, d, a, x[13], 21, 0x4e0811a1);
    ii(a, b, c, d, x[4], 6, 0xf7537e82);
    ii(d, a, b, c, x[11], 10, 0xbd3af235);
    ii(c, d, a, b, x[2], 15, 0x2ad7d2bb);
    ii(b, c, d, a, x[9], 21, 0xeb86d391);

    // Adding to the old state, not replacing it, chains this block to all earlier ones; the sums
    // wrap at 32 bits.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}
