#include "id3v2nesting.h"

#include <QString>
#include <QtEndian>

#include <algorithm>
#include <memory>
#include <vector>

#include <taglib/mpegfile.h>
#include <zlib.h>

namespace {

constexpr qsizetype headerSize = 10; // of the tag and of each frame
// The tag's size field holds 28 bits; a compressed frame inflates to no more.
constexpr qsizetype maxTagSize = qsizetype(1) << 28;

// A part of a byte array, shared rather than copied: every level of a nest
// looks at the rest of the level around it.
struct Bytes
{
    std::shared_ptr<const QByteArray> data;
    qsizetype begin = 0;
    qsizetype end = 0;

    qsizetype size() const { return end - begin; }
    uchar at(qsizetype offset) const
    {
        return offset >= 0 && offset < size() ? uchar(data->at(begin + offset)) : 0;
    }
    Bytes mid(qsizetype offset, qsizetype length = -1) const
    {
        Bytes part = *this;
        part.begin = std::min(end, begin + std::max<qsizetype>(0, offset));
        part.end = length < 0 ? end : std::min(end, part.begin + length);
        return part;
    }
    QByteArray copy() const { return data ? data->mid(begin, size()) : QByteArray(); }
};

Bytes wrap(QByteArray bytes)
{
    Bytes wrapped;
    wrapped.data = std::make_shared<const QByteArray>(std::move(bytes));
    wrapped.end = wrapped.data->size();
    return wrapped;
}

quint32 plainNumber(const Bytes &bytes, qsizetype offset)
{
    quint32 value = 0;
    for (qsizetype i = 0; i < 4; ++i)
        value = (value << 8) | bytes.at(offset + i);
    return value;
}

// Seven bits a byte; a field with a high bit set is taken as a plain number,
// as TagLib takes it.
quint32 syncSafeNumber(const Bytes &bytes, qsizetype offset)
{
    quint32 value = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        const uchar byte = bytes.at(offset + i);
        if (byte & 0x80)
            return plainNumber(bytes, offset);
        value = (value << 7) | byte;
    }
    return value;
}

// Undoes the unsynchronisation: every 0xFF 0x00 becomes 0xFF.
QByteArray resynchronised(const Bytes &bytes)
{
    QByteArray result;
    result.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        result.append(char(bytes.at(i)));
        if (bytes.at(i) == 0xff && i + 1 < bytes.size() && bytes.at(i + 1) == 0)
            ++i;
    }
    return result;
}

bool isFrameId(const Bytes &bytes)
{
    if (bytes.size() < 4)
        return false;
    for (qsizetype i = 0; i < 4; ++i) {
        const uchar c = bytes.at(i);
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

struct FrameHeader
{
    bool valid = false;
    bool chapter = false; // "CHAP" or "CTOC"
    bool tableOfContents = false;
    qsizetype size = 0;
    bool compressed = false;
    bool encrypted = false;
    bool unsynchronised = false;
    bool dataLength = false;
};

// The header of a frame, judged as TagLib's frame factory judges it: head
// holds its first ten bytes, remaining the bytes from its start to the end of
// what holds it, and idAt gives the four bytes at an offset from its start.
template <typename IdAt>
FrameHeader frameHeader(const Bytes &head, qsizetype remaining, int version, const IdAt &idAt)
{
    FrameHeader header;
    if (head.size() < headerSize || remaining < headerSize || !isFrameId(head))
        return header;
    quint32 size = 0;
    const uchar flags = head.at(9);
    if (version < 4) {
        size = plainNumber(head, 4);
        header.compressed = flags & 0x80;
        header.encrypted = flags & 0x40;
    } else {
        size = syncSafeNumber(head, 4);
        // Some writers put plain sizes into version 4 tags; TagLib takes the
        // plain one when only it leads to another frame.
        if (size > 127 && !isFrameId(idAt(qsizetype(size) + headerSize))) {
            const quint32 plain = plainNumber(head, 4);
            if (isFrameId(idAt(qsizetype(plain) + headerSize)))
                size = plain;
        }
        header.compressed = flags & 0x08;
        header.encrypted = flags & 0x04;
        header.unsynchronised = flags & 0x02;
        header.dataLength = flags & 0x01;
    }
    header.size = qsizetype(size);
    header.valid = header.size > (header.dataLength ? 4 : 0) && header.size <= remaining;
    const QByteArray id = head.mid(0, 4).copy();
    header.tableOfContents = id == "CTOC";
    header.chapter = id == "CHAP" || header.tableOfContents;
    return header;
}

FrameHeader frameHeader(const Bytes &data, int version)
{
    return frameHeader(data.mid(0, headerSize), data.size(), version,
        [&data](qsizetype offset) { return data.mid(offset, 4); });
}

// Inflates a zlib stream; false when it would grow beyond a tag's size.
bool inflated(const Bytes &bytes, QByteArray *out)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return true;
    const QByteArray input = bytes.copy();
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    char buffer[65536];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            break;
        out->append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        if (out->size() > maxTagSize) {
            inflateEnd(&stream);
            return false;
        }
        if (stream.avail_in == 0 && stream.avail_out != 0)
            break;
    }
    inflateEnd(&stream);
    return true;
}

// One list of frames being read: the chapters' own, or the tag's.
struct FrameList
{
    Bytes data;
    qsizetype at = 0;
    qsizetype limit = 0;
    int depth = 0;
    bool tagLevel = false;
};

// The frames embedded in a chapter frame's fields, after its element id,
// times and (for a table of contents) its child ids; false when it has none.
bool embeddedFrames(const Bytes &fields, bool tableOfContents, FrameList *list)
{
    const qsizetype size = fields.size();
    if (size < (tableOfContents ? 6 : 18))
        return false;
    qsizetype at = 0;
    const auto skipText = [&fields, &at] {
        const qsizetype end = fields.data->indexOf('\0', fields.begin + at);
        if (end >= 0 && end < fields.end)
            at = end - fields.begin + 1;
    };
    skipText();
    if (tableOfContents) {
        const int children = fields.at(at + 1);
        at += 2;
        for (int i = 0; i < children; ++i)
            skipText();
    } else {
        at += 16;
    }
    if (size - at < headerSize)
        return false;
    list->data = fields;
    list->at = at;
    list->limit = size - headerSize;
    return true;
}

} // namespace

bool id3v2ChaptersNestDeeperThan(const QByteArray &tag, int maxDepth)
{
    if (tag.size() < headerSize || !tag.startsWith("ID3"))
        return false;
    const int version = uchar(tag.at(3));
    // Version 2 has no chapter frames.
    if (version < 3)
        return false;
    const uchar flags = uchar(tag.at(5));
    const bool tagUnsynchronised = flags & 0x80;
    const Bytes whole = wrap(tag);
    Bytes body = whole.mid(headerSize, syncSafeNumber(whole, 6));
    if (tagUnsynchronised && version < 4)
        body = wrap(resynchronised(body));

    FrameList top;
    top.data = body;
    top.tagLevel = true;
    qsizetype length = body.size();
    if (flags & 0x40) {
        const qsizetype extended = syncSafeNumber(body, 0);
        if (extended <= body.size()) {
            top.at = extended;
            length -= extended;
        }
    }
    if ((flags & 0x10) && length >= headerSize)
        length -= headerSize; // the footer
    top.limit = length - headerSize;

    std::vector<FrameList> lists { top };
    while (!lists.empty()) {
        FrameList &list = lists.back();
        if (list.at >= list.limit || (list.tagLevel && list.data.at(list.at) == 0)) {
            lists.pop_back();
            continue;
        }
        const Bytes frame = list.data.mid(list.at);
        const FrameHeader header = frameHeader(frame, version);
        if (!header.valid) {
            lists.pop_back();
            continue;
        }
        list.at += header.size + headerSize;
        if (!header.chapter || header.encrypted)
            continue;
        const int depth = list.depth + 1;
        if (depth > maxDepth)
            return true;

        Bytes data = frame;
        if (version >= 4 && (tagUnsynchronised || header.unsynchronised))
            data = wrap(frame.mid(0, headerSize).copy() + resynchronised(frame.mid(headerSize, header.size)));
        qsizetype offset = headerSize;
        qsizetype fieldLength = header.size;
        if (header.compressed || header.dataLength) {
            fieldLength = syncSafeNumber(data, headerSize);
            offset += 4;
        }
        Bytes fields;
        if (header.compressed) {
            QByteArray out;
            if (data.size() > offset && !inflated(data.mid(offset), &out))
                return true;
            fields = wrap(out);
        } else {
            fields = data.mid(offset, fieldLength);
        }
        FrameList inner;
        inner.depth = depth;
        if (embeddedFrames(fields, header.tableOfContents, &inner))
            lists.push_back(inner); // list is not used after this
    }
    return false;
}

namespace {

Bytes readBytes(TagLib::IOStream &stream, long long at, qsizetype length)
{
    stream.seek(long(at));
    const TagLib::ByteVector bytes
        = stream.readBlock(static_cast<unsigned long>(std::max<qsizetype>(0, length)));
    return wrap(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

// The tag at the stream's offset at, of which available bytes lie in what
// holds it. Its frame headers are read first, one by one: only a tag with a
// chapter frame among them (or one whose headers cannot be read as they lie)
// is read whole and looked into.
bool tagNestsDeeperThan(TagLib::IOStream &stream, long long at, long long available, int maxDepth)
{
    const Bytes head = readBytes(stream, at, headerSize);
    if (head.size() != headerSize || head.mid(0, 3).copy() != "ID3" || head.at(3) < 3)
        return false;
    const int version = head.at(3);
    const uchar flags = head.at(5);
    const long long bodyStart = at + headerSize;
    const long long bodySize
        = std::max<long long>(0, std::min<long long>(syncSafeNumber(head, 6), available - headerSize));
    const auto whole = [&] {
        const Bytes tag
            = readBytes(stream, at, qsizetype(std::min<long long>(bodySize, maxTagSize) + headerSize));
        return id3v2ChaptersNestDeeperThan(tag.copy(), maxDepth);
    };
    if ((flags & 0x80) && version < 4)
        return whole(); // the whole tag is unsynchronised

    long long position = 0;
    long long length = bodySize;
    if (flags & 0x40) {
        const long long extended = syncSafeNumber(readBytes(stream, bodyStart, 4), 0);
        if (extended <= bodySize) {
            position = extended;
            length -= extended;
        }
    }
    if ((flags & 0x10) && length >= headerSize)
        length -= headerSize;
    while (position < length - headerSize) {
        const Bytes frame = readBytes(stream, bodyStart + position, headerSize);
        if (frame.at(0) == 0)
            break;
        const FrameHeader header = frameHeader(frame, bodySize - position, version, [&](qsizetype offset) {
            return offset + 4 <= bodySize - position ? readBytes(stream, bodyStart + position + offset, 4)
                                                     : Bytes();
        });
        if (!header.valid)
            break;
        if (header.chapter)
            return whole();
        position += header.size + headerSize;
    }
    return false;
}

} // namespace

namespace {

// Whether the four bytes at offset are an MPEG audio frame header that the
// tag reader takes for the start of the audio: a valid header whose frame,
// by its bit rate, sample rate and padding, is followed by a header of the
// same version, layer and sample rate.
bool startsMpegFrame(TagLib::IOStream &stream, long long offset)
{
    stream.seek(long(offset));
    const TagLib::ByteVector header = stream.readBlock(4);
    if (header.size() != 4)
        return false;
    const uchar b1 = uchar(header[1]);
    const uchar b2 = uchar(header[2]);
    if (uchar(header[0]) != 0xff || b1 == 0xff || (b1 & 0xe0) != 0xe0)
        return false;
    static const int versionIndex[4] = { 2, -1, 1, 0 }; // 2.5, reserved, 2, 1
    static const int layerIndex[4] = { -1, 2, 1, 0 }; // reserved, III, II, I
    const int version = versionIndex[(b1 >> 3) & 3];
    const int layer = layerIndex[(b1 >> 1) & 3];
    if (version < 0 || layer < 0)
        return false;
    static const int bitRates[2][3][16]
        = { { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 },
                { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 },
                { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 } },
              { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 },
                  { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },
                  { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 } } };
    static const int sampleRates[3][4]
        = { { 44100, 48000, 32000, 0 }, { 22050, 24000, 16000, 0 }, { 11025, 12000, 8000, 0 } };
    static const int samplesPerFrame[3][3] = { { 384, 1152, 1152 }, { 384, 1152, 576 }, { 384, 1152, 576 } };
    const int bitRate = bitRates[version == 0 ? 0 : 1][layer][b2 >> 4];
    const int sampleRate = sampleRates[version][(b2 >> 2) & 3];
    if (bitRate == 0 || sampleRate == 0)
        return false;
    long long frameLength = (long long)samplesPerFrame[version][layer] * bitRate * 125 / sampleRate;
    if (b2 & 0x02)
        frameLength += layer == 0 ? 4 : 1;
    stream.seek(long(offset + frameLength));
    const TagLib::ByteVector next = stream.readBlock(4);
    if (next.size() != 4)
        return false;
    const quint32 mask = 0xfffe0c00;
    return (header.toUInt(0, true) & mask) == (next.toUInt(0, true) & mask);
}

// Extensions the tag reader opens as something other than MPEG audio; a file
// of any other name it may open as MPEG audio.
bool openedAsMpeg(const QString &fileName)
{
    static const char *const others[] = { "ogg", "oga", "flac", "mpc", "wv", "spx", "opus", "tta", "m4a",
        "m4r", "m4b", "m4p", "mp4", "3g2", "m4v", "wma", "asf", "aif", "aiff", "afc", "aifc", "wav", "ape",
        "mod", "module", "nst", "wow", "s3m", "it", "xm", "dsf", "dff" };
    const QString suffix = fileName.mid(fileName.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    return std::none_of(std::begin(others), std::end(others),
        [&](const char *other) { return suffix == QLatin1String(other); });
}

// The tag reader looks for the ID3v2 tag of an MPEG file that begins with
// neither a tag nor a frame everywhere up to the first frame, junk before it
// included. Every tag header found up to that frame is looked into.
bool mpegTagsNestDeeperThan(TagLib::IOStream &stream, long long length, int maxDepth)
{
    if (startsMpegFrame(stream, 0))
        return false;
    constexpr long long block = 65536;
    for (long long at = 0; at < length; at += block) {
        stream.seek(long(at));
        // Two bytes of the next block, so that a marker across the border is seen.
        const TagLib::ByteVector bytes = stream.readBlock(static_cast<unsigned long>(block + 2));
        const long long read = bytes.size();
        if (read == 0)
            break;
        const auto byteAt = [&](long long i) { return i < read ? uchar(bytes[uint(i)]) : uchar(0); };
        for (long long i = 0; i < std::min(read, block); ++i) {
            const uchar byte = byteAt(i);
            if (byte == 0xff && byteAt(i + 1) != 0xff && (byteAt(i + 1) & 0xe0) == 0xe0
                && startsMpegFrame(stream, at + i))
                return false;
            if (byte == 'I' && byteAt(i + 1) == 'D' && byteAt(i + 2) == '3'
                && tagNestsDeeperThan(stream, at + i, length - at - i, maxDepth))
                return true;
        }
    }
    return false;
}

// Whether the byte at after odd chunk data is a pad byte, as TagLib's walk
// of a RIFF file takes it: a zero byte, or any byte followed by four that
// make a chunk id (printable up to 127). After odd data without its pad
// byte, an ID3 chunk whose size begins with a byte that is no such character
// is read by TagLib right there, where a pad byte always taken would miss it.
bool padByteFollows(TagLib::IOStream &stream, long long at)
{
    stream.seek(long(at));
    const TagLib::ByteVector next = stream.readBlock(5);
    if (next.isEmpty())
        return false;
    if (next[0] == '\0')
        return true;
    return next.size() == 5 && std::all_of(next.begin() + 1, next.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 32 && byte <= 127;
    });
}

} // namespace

bool id3v2TagsNestDeeperThan(TagLib::IOStream &stream, int maxDepth)
{
    const long long length = stream.length();
    bool deeper = false;
    stream.seek(0);
    const TagLib::ByteVector start = stream.readBlock(12);
    if (start.startsWith("ID3")) {
        deeper = tagNestsDeeperThan(stream, 0, length, maxDepth);
    } else if (start.size() == 12 && (start.startsWith("RIFF") || start.startsWith("FORM"))) {
        // The chunks of a WAV file (little-endian sizes) or an AIFF file
        // (big-endian); an "ID3 " chunk holds a whole tag.
        const bool bigEndian = start.startsWith("FORM");
        long long at = 12;
        while (!deeper && at + 8 <= length) {
            stream.seek(long(at));
            const TagLib::ByteVector chunk = stream.readBlock(8);
            if (chunk.size() != 8)
                break;
            const long long size = chunk.toUInt(4, bigEndian);
            const TagLib::ByteVector id = chunk.mid(0, 4);
            if (id == "ID3 " || id == "id3 ")
                deeper = tagNestsDeeperThan(stream, at + 8, std::min(size, length - at - 8), maxDepth);
            at += 8 + size;
            if ((size & 1) && padByteFollows(stream, at))
                ++at;
        }
    } else if (openedAsMpeg(QString::fromLocal8Bit(stream.name()))
        || TagLib::MPEG::File::isSupported(&stream)) {
        // A file that the reader its name points to refuses is read by its
        // content, as MPEG audio when frame headers lie in its first bytes.
        deeper = mpegTagsNestDeeperThan(stream, length, maxDepth);
    }
    stream.seek(0);
    return deeper;
}

bool id3v2TagAtNestsDeeperThan(TagLib::IOStream &stream, long long at, long long available, int maxDepth)
{
    const bool deeper = tagNestsDeeperThan(stream, at, available, maxDepth);
    stream.seek(0);
    return deeper;
}
