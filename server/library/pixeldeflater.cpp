#include "pixeldeflater.h"

#include <algorithm>
#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The code of a run's length: its symbol (257 to 285), its extra bits and
// their value.
struct LengthCode
{
    uint16_t symbol = 0;
    uint8_t extraBits = 0;
    uint16_t extra = 0;
};

const std::array<LengthCode, 259> &lengthCodes()
{
    static const std::array<LengthCode, 259> codes = [] {
        static const int bases[29] = { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51,
            59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
        static const int extraBits[29]
            = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
        std::array<LengthCode, 259> table {};
        for (int code = 0; code < 28; ++code) {
            for (int length = bases[code]; length < bases[code] + (1 << extraBits[code]) && length < 258;
                 ++length)
                table[size_t(length)]
                    = { uint16_t(257 + code), uint8_t(extraBits[code]), uint16_t(length - bases[code]) };
        }
        // 258 has a code of its own, shorter than 227 + 31.
        table[258] = { 285, 0, 0 };
        return table;
    }();
    return codes;
}

// Huffman code lengths for the symbols' counts (unused symbols get none),
// none longer than the limit: while the longest is too long, the counts
// are halved, which flattens the tree. Two symbols at least are given a
// code, as some readers refuse a code of one symbol.
void codeLengths(const uint32_t *counts, int symbols, int limit, uint8_t *lengths)
{
    std::vector<uint32_t> weights(counts, counts + symbols);
    int used = int(std::count_if(weights.begin(), weights.end(), [](uint32_t count) { return count > 0; }));
    for (int symbol = 0; used < 2 && symbol < symbols; ++symbol) {
        if (weights[size_t(symbol)] == 0) {
            weights[size_t(symbol)] = 1;
            ++used;
        }
    }
    std::vector<int> leaves;
    std::vector<uint64_t> weight(size_t(2 * used));
    std::vector<int> parent(size_t(2 * used));
    std::vector<int> depth(size_t(2 * used));
    for (;;) {
        leaves.clear();
        for (int symbol = 0; symbol < symbols; ++symbol) {
            if (weights[size_t(symbol)] > 0)
                leaves.push_back(symbol);
        }
        std::stable_sort(leaves.begin(), leaves.end(),
            [&](int a, int b) { return weights[size_t(a)] < weights[size_t(b)]; });
        const int leafCount = int(leaves.size());
        for (int i = 0; i < leafCount; ++i)
            weight[size_t(i)] = weights[size_t(leaves[size_t(i)])];
        // Two queues: the leaves in order of weight, and the joined nodes,
        // which are made in order of weight too.
        int nextLeaf = 0;
        int nextJoined = leafCount;
        for (int node = leafCount; node < 2 * leafCount - 1; ++node) {
            int picked[2];
            for (int &pick : picked) {
                if (nextLeaf < leafCount
                    && (nextJoined >= node || weight[size_t(nextLeaf)] <= weight[size_t(nextJoined)]))
                    pick = nextLeaf++;
                else
                    pick = nextJoined++;
            }
            weight[size_t(node)] = weight[size_t(picked[0])] + weight[size_t(picked[1])];
            parent[size_t(picked[0])] = node;
            parent[size_t(picked[1])] = node;
        }
        const int root = 2 * leafCount - 2;
        depth[size_t(root)] = 0;
        int longest = 0;
        for (int node = root - 1; node >= 0; --node) {
            depth[size_t(node)] = depth[size_t(parent[size_t(node)])] + 1;
            if (node < leafCount)
                longest = std::max(longest, depth[size_t(node)]);
        }
        if (longest <= limit) {
            std::fill(lengths, lengths + symbols, uint8_t(0));
            for (int i = 0; i < leafCount; ++i)
                lengths[leaves[size_t(i)]] = uint8_t(depth[size_t(i)]);
            return;
        }
        for (uint32_t &count : weights) {
            if (count > 0)
                count = (count >> 1) | 1;
        }
    }
}

// The canonical codes of the lengths, bit-reversed as the stream sends
// them lowest bit first.
void canonicalCodes(const uint8_t *lengths, int symbols, uint16_t *codes)
{
    int lengthCounts[16] = {};
    for (int symbol = 0; symbol < symbols; ++symbol)
        ++lengthCounts[lengths[symbol]];
    lengthCounts[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = (code + uint32_t(lengthCounts[bits - 1])) << 1;
        next[bits] = code;
    }
    for (int symbol = 0; symbol < symbols; ++symbol) {
        const int length = lengths[symbol];
        if (length == 0) {
            codes[symbol] = 0;
            continue;
        }
        uint32_t value = next[length]++;
        uint32_t reversed = 0;
        for (int bit = 0; bit < length; ++bit, value >>= 1)
            reversed = (reversed << 1) | (value & 1);
        codes[symbol] = uint16_t(reversed);
    }
}

// Bits sent lowest first, four bytes at a time, into room made before.
struct BitSink
{
    uint64_t bits;
    int count;
    uchar *out;

    void put(uint32_t value, int bitCount)
    {
        bits |= uint64_t(value) << count;
        count += bitCount;
        if (count >= 32) {
            out[0] = uchar(bits);
            out[1] = uchar(bits >> 8);
            out[2] = uchar(bits >> 16);
            out[3] = uchar(bits >> 24);
            out += 4;
            bits >>= 32;
            count -= 32;
        }
    }
};

// How many of the bytes from the first on equal it, up to the longest.
size_t runLength(const uchar *bytes, size_t longest)
{
    const uchar first = bytes[0];
    size_t run = 1;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const uint64_t same = uint64_t(first) * 0x0101010101010101u;
    while (run + 8 <= longest) {
        uint64_t word;
        std::memcpy(&word, bytes + run, 8);
        const uint64_t differ = word ^ same;
        if (differ != 0)
            return run + size_t(__builtin_ctzll(differ) / 8);
        run += 8;
    }
#endif
    while (run < longest && bytes[run] == first)
        ++run;
    return run;
}

} // namespace

PixelDeflater::PixelDeflater()
    : m_symbols(size_t(blockSymbols))
{
    // Deflate with a window of 32 KiB, the fastest level.
    reserve(2);
    m_out[m_used++] = 0x78;
    m_out[m_used++] = 0x01;
}

void PixelDeflater::take(size_t bytes)
{
    m_taken += std::min(bytes, pendingSize());
    if (m_taken == m_used) {
        m_taken = 0;
        m_used = 0;
    }
}

void PixelDeflater::reserve(size_t bytes)
{
    if (m_taken > 0) {
        std::memmove(m_out.data(), m_out.data() + m_taken, m_used - m_taken);
        m_used -= m_taken;
        m_taken = 0;
    }
    if (m_out.size() < m_used + bytes)
        m_out.resize(m_used + bytes);
}

void PixelDeflater::flushBits()
{
    while (m_bitCount > 0) {
        m_out[m_used++] = uchar(m_bits);
        m_bits >>= 8;
        m_bitCount = std::max(0, m_bitCount - 8);
    }
    m_bits = 0;
}

void PixelDeflater::add(const uchar *data, size_t size)
{
    if (m_finished || size == 0)
        return;
    m_adler = adler32(m_adler, data, size);
    const std::array<LengthCode, 259> &lengths = lengthCodes();
    uint16_t *const symbols = m_symbols.data();
    uint32_t *const counts = m_literalLengthCounts;
    int symbolCount = m_symbolCount;
    int last = m_last;
    const uchar *at = data;
    const uchar *const end = data + size;
    while (at < end) {
        const uchar byte = *at;
        size_t run = 0;
        if (int(byte) == last)
            run = runLength(at, std::min<size_t>(size_t(end - at), 258));
        if (run >= 3) {
            symbols[symbolCount++] = uint16_t(256 + run);
            ++counts[lengths[run].symbol];
            at += run;
        } else {
            symbols[symbolCount++] = byte;
            ++counts[byte];
            last = byte;
            ++at;
        }
        if (symbolCount == blockSymbols) {
            m_symbolCount = symbolCount;
            writeBlock(false);
            symbolCount = 0;
        }
    }
    m_symbolCount = symbolCount;
    m_last = last;
}

void PixelDeflater::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    writeBlock(true);
    reserve(8);
    flushBits();
    for (int shift = 24; shift >= 0; shift -= 8)
        m_out[m_used++] = uchar(m_adler >> shift);
}

// One block with codes of its own (RFC 1951, 3.2.7).
void PixelDeflater::writeBlock(bool last)
{
    m_literalLengthCounts[256] = 1; // the end of the block
    uint8_t literalLengths[literalLengthSymbols];
    codeLengths(m_literalLengthCounts, literalLengthSymbols, 15, literalLengths);
    uint16_t literalCodes[literalLengthSymbols];
    canonicalCodes(literalLengths, literalLengthSymbols, literalCodes);
    // Every run is one byte back: distance code 0. Two codes of one bit,
    // as zlib sends them.
    const uint8_t distanceLengths[2] = { 1, 1 };

    int literalCount = literalLengthSymbols;
    while (literalCount > 257 && literalLengths[literalCount - 1] == 0)
        --literalCount;
    const int distanceCount = 2;

    // The two tables of lengths, run-length coded: 16 repeats the length
    // before 3 to 6 times, 17 and 18 give 3 to 10 and 11 to 138 zeros.
    uint8_t all[literalLengthSymbols + distanceCount];
    std::memcpy(all, literalLengths, size_t(literalCount));
    std::memcpy(all + literalCount, distanceLengths, size_t(distanceCount));
    const int allCount = literalCount + distanceCount;
    struct LengthSymbol
    {
        uint8_t symbol;
        uint8_t extra;
    };
    std::vector<LengthSymbol> sent;
    sent.reserve(size_t(allCount));
    uint32_t lengthCounts[19] = {};
    for (int i = 0; i < allCount;) {
        const uint8_t length = all[i];
        int run = 1;
        while (i + run < allCount && all[i + run] == length)
            ++run;
        i += run;
        if (length == 0) {
            while (run >= 11) {
                const int part = std::min(run, 138);
                sent.push_back({ 18, uint8_t(part - 11) });
                run -= part;
            }
            if (run >= 3) {
                sent.push_back({ 17, uint8_t(run - 3) });
                run = 0;
            }
        } else {
            sent.push_back({ length, 0 });
            --run;
            while (run >= 3) {
                const int part = std::min(run, 6);
                sent.push_back({ 16, uint8_t(part - 3) });
                run -= part;
            }
        }
        for (; run > 0; --run)
            sent.push_back({ length, 0 });
    }
    for (const LengthSymbol &symbol : sent)
        ++lengthCounts[symbol.symbol];
    uint8_t lengthLengths[19];
    codeLengths(lengthCounts, 19, 7, lengthLengths);
    uint16_t lengthCodesOfLengths[19];
    canonicalCodes(lengthLengths, 19, lengthCodesOfLengths);
    static const int order[19] = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };
    int orderCount = 19;
    while (orderCount > 4 && lengthLengths[order[orderCount - 1]] == 0)
        --orderCount;

    // At most 21 bits a symbol, and the header.
    reserve(size_t(m_symbolCount) * 3 + 1024);
    BitSink sink { m_bits, m_bitCount, m_out.data() + m_used };
    sink.put(last ? 1 : 0, 1);
    sink.put(2, 2);
    sink.put(uint32_t(literalCount - 257), 5);
    sink.put(uint32_t(distanceCount - 1), 5);
    sink.put(uint32_t(orderCount - 4), 4);
    for (int i = 0; i < orderCount; ++i)
        sink.put(lengthLengths[order[i]], 3);
    for (const LengthSymbol &symbol : sent) {
        sink.put(lengthCodesOfLengths[symbol.symbol], lengthLengths[symbol.symbol]);
        if (symbol.symbol == 16)
            sink.put(symbol.extra, 2);
        else if (symbol.symbol == 17)
            sink.put(symbol.extra, 3);
        else if (symbol.symbol == 18)
            sink.put(symbol.extra, 7);
    }

    // Each symbol's code and length in one word: the code in the low bits.
    // A run's word holds its length's code and extra bits, then distance
    // code 0 (a zero bit).
    const std::array<LengthCode, 259> &lengths = lengthCodes();
    uint32_t words[256 + 259];
    for (int symbol = 0; symbol < 256; ++symbol)
        words[symbol] = uint32_t(literalCodes[symbol]) | uint32_t(literalLengths[symbol]) << 24;
    for (int length = 3; length <= 258; ++length) {
        const LengthCode &code = lengths[size_t(length)];
        const int bits = literalLengths[code.symbol];
        words[256 + length] = (uint32_t(literalCodes[code.symbol]) | uint32_t(code.extra) << bits)
            | uint32_t(bits + code.extraBits + 1) << 24;
    }
    const uint16_t *const symbols = m_symbols.data();
    for (int i = 0; i < m_symbolCount; ++i) {
        const uint32_t word = words[symbols[i]];
        sink.put(word & 0xffffff, int(word >> 24));
    }
    sink.put(literalCodes[256], literalLengths[256]);
    m_used = size_t(sink.out - m_out.data());
    m_bits = sink.bits;
    m_bitCount = sink.count;

    m_symbolCount = 0;
    std::fill(std::begin(m_literalLengthCounts), std::end(m_literalLengthCounts), 0u);
}

uint32_t PixelDeflater::adler32(uint32_t adler, const uchar *data, size_t size)
{
    constexpr uint32_t base = 65521;
    // The most bytes whose sums cannot pass 32 bits before the modulo.
    constexpr size_t mostBetweenModulos = 5552;
    uint32_t sum1 = adler & 0xffff;
    uint32_t sum2 = adler >> 16;
    while (size > 0) {
        size_t block = std::min(size, mostBetweenModulos);
        size -= block;
#ifdef __SSE2__
        // Sixteen bytes at a time: each adds its value to the first sum and
        // its value times its distance from the end of the sixteen to the
        // second, which also gains sixteen times the first sum before them.
        const size_t chunks = block / 16;
        if (chunks > 0) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i firstWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
            const __m128i lastWeights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
            __m128i sums = zero; // of the bytes of the chunks before
            __m128i sumsBefore = zero; // of those sums, chunk by chunk
            __m128i weighted = zero;
            for (size_t chunk = 0; chunk < chunks; ++chunk) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + chunk * 16));
                sumsBefore = _mm_add_epi32(sumsBefore, sums);
                sums = _mm_add_epi32(sums, _mm_sad_epu8(bytes, zero));
                weighted
                    = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), firstWeights));
                weighted
                    = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), lastWeights));
            }
            const auto total = [](__m128i lanes) {
                alignas(16) uint32_t values[4];
                _mm_store_si128(reinterpret_cast<__m128i *>(values), lanes);
                return uint64_t(values[0]) + values[1] + values[2] + values[3];
            };
            const uint64_t second
                = sum2 + uint64_t(chunks) * 16 * sum1 + 16 * total(sumsBefore) + total(weighted);
            sum1 = uint32_t((sum1 + total(sums)) % base);
            sum2 = uint32_t(second % base);
            data += chunks * 16;
            block -= chunks * 16;
        }
#endif
        for (; block > 0; --block) {
            sum1 += *data++;
            sum2 += sum1;
        }
        sum1 %= base;
        sum2 %= base;
    }
    return (sum2 << 16) | sum1;
}
