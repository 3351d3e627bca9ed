#ifndef PIXELDEFLATER_H
#define PIXELDEFLATER_H

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <vector>

// Packs bytes into a zlib stream the way zlib's run-length strategy does:
// each byte is a literal or part of a run of the byte before it (distance
// one), coded in blocks with Huffman codes of their own. Made for the
// filtered rows of a cover's pixels, which it packs as small as zlib does
// in a fraction of zlib's time; the packed bytes wait here until the
// caller takes them.
class PixelDeflater
{
public:
    PixelDeflater();

    // Packs more bytes; nothing after finish().
    void add(const uchar *data, size_t size);
    // Ends the stream: the last block and the checksum.
    void finish();

    // The packed bytes not yet taken.
    const uchar *pending() const { return m_out.data() + m_taken; }
    size_t pendingSize() const { return m_used - m_taken; }
    void take(size_t bytes);

    // The Adler-32 checksum carried on from adler over the bytes, as
    // zlib's adler32() gives it (1 to start).
    static uint32_t adler32(uint32_t adler, const uchar *data, size_t size);

private:
    void writeBlock(bool last);
    void reserve(size_t bytes);
    void flushBits();

    static constexpr int literalLengthSymbols = 286;
    static constexpr int blockSymbols = 32768;

    std::vector<uint16_t> m_symbols; // a literal, or 256 + a run's length
    int m_symbolCount = 0;
    uint32_t m_literalLengthCounts[literalLengthSymbols] = {};
    int m_last = -1; // the byte before, none at the start
    uint32_t m_adler = 1;
    bool m_finished = false;

    std::vector<uchar> m_out;
    size_t m_used = 0;
    size_t m_taken = 0;
    uint64_t m_bits = 0;
    int m_bitCount = 0;
};

#endif // PIXELDEFLATER_H
