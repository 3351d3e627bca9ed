#include "zelriffinfo.h"

#include "logger.h"
#include "zelalbum.h"
#include "zelcoverfiles.h"

#include <QImage>
#include <QList>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>

namespace {

// Chunk data is moved in pieces of this size, so a large audio chunk is never
// held whole; INFO sub-chunks of this size or more are not read.
constexpr qint64 pieceSize = 1048576;
constexpr qint64 headerSize = 8;
// The largest file the 32-bit sizes of a RIFF file can describe.
constexpr qint64 maxFileSize = qint64(1) << 32;

struct InfoId
{
    const char *id;
    ZelRiffInfo::Field field;
};

// The order in which sub-chunks are written; a field named by two ids is
// written under both, and on reading a later sub-chunk overrides an earlier one.
constexpr InfoId infoIds[] = {
    { "INAM", ZelRiffInfo::Title },
    { "GENR", ZelRiffInfo::Genre },
    { "IART", ZelRiffInfo::Artist },
    { "IGNR", ZelRiffInfo::Genre },
    { "ISGN", ZelRiffInfo::SubGenre },
    { "TITL", ZelRiffInfo::Title },
    { "TRCK", ZelRiffInfo::TrackText },
    { "ITRK", ZelRiffInfo::TrackText },
    { "YEAR", ZelRiffInfo::YearText },
    { "ICRD", ZelRiffInfo::YearText },
    { "IPRD", ZelRiffInfo::Album },
    { "DVAA", ZelRiffInfo::AlbumArtist },
    { "DVA2", ZelRiffInfo::Artist2 },
    { "DVA3", ZelRiffInfo::Artist3 },
    { "DVA4", ZelRiffInfo::Artist4 },
    { "DVI1", ZelRiffInfo::Instrument1 },
    { "DVI2", ZelRiffInfo::Instrument2 },
    { "DVI3", ZelRiffInfo::Instrument3 },
    { "DVI4", ZelRiffInfo::Instrument4 },
    { "DVSG", ZelRiffInfo::SubGenre },
    { "DVCt", ZelRiffInfo::Conductor },
    { "DVCm", ZelRiffInfo::Composer },
    { "DVOc", ZelRiffInfo::Orchestra },
    { "DVTT", ZelRiffInfo::TracksTotal },
    { "DVDT", ZelRiffInfo::DiscsTotal },
    { "DVDN", ZelRiffInfo::DiscNumber },
    { "DVGr", ZelRiffInfo::Grouping },
    { "DVCp", ZelRiffInfo::Compilation },
    { "DVGs", ZelRiffInfo::Gapless },
};
const QByteArray pictureId = QByteArrayLiteral("DVIM");
// Where ffmpeg and the tag library keep the track number ("1/4"): read as
// the track text where the file has none of ours, and edited with it.
constexpr char partId[] = "IPRT";

struct Header
{
    QByteArray id;
    quint32 size = 0;
};

bool readHeader(QIODevice &file, qint64 at, Header *header)
{
    if (!file.seek(at))
        return false;
    const QByteArray bytes = file.read(headerSize);
    if (bytes.size() < headerSize)
        return false;
    header->id = bytes.left(4);
    header->size = qFromLittleEndian<quint32>(bytes.constData() + 4);
    return true;
}

QByteArray readType(QIODevice &file, qint64 at)
{
    return file.seek(at) ? file.read(4) : QByteArray();
}

QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Our own texts are UTF-8; other programs write Latin-1 (or a code page),
// which is rarely valid UTF-8.
QString decodeText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// One sub-chunk, with a zero pad byte after odd data.
QByteArray infoItem(const QByteArray &id, const QByteArray &data)
{
    QByteArray item = id + littleEndian32(quint32(data.size())) + data;
    if (data.size() % 2)
        item.append('\0');
    return item;
}

// A text sub-chunk as every other program writes one: the text ends in a
// zero byte. Readers that take the whole (padded) size, ffmpeg among them,
// read exactly the text.
QByteArray textItem(const QByteArray &id, const QString &text)
{
    return infoItem(id, text.toUtf8() + QByteArray(1, '\0'));
}

// The place of a sub-chunk id in infoIds, its case aside; -1 for an id of
// another program's.
int knownId(const QByteArray &id)
{
    for (size_t i = 0; i < std::size(infoIds); ++i) {
        if (qstricmp(id.constData(), infoIds[i].id) == 0)
            return int(i);
    }
    return -1;
}

// The leading digits of a text, after blanks: "2005-03-14" gives 2005.
int leadingNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype digits = 0;
    while (digits < trimmed.size() && digits < 9 && trimmed.at(digits) >= QLatin1Char('0')
        && trimmed.at(digits) <= QLatin1Char('9'))
        ++digits;
    return trimmed.left(digits).toInt();
}

// A stretch of the rewritten file: bytes of the source, or bytes made new.
struct Piece
{
    qint64 from = -1; // -1: the bytes below
    qint64 length = 0;
    QByteArray bytes;

    qint64 size() const { return from < 0 ? bytes.size() : length; }
};

// A chunk as the walk finds it: where it starts, its header and data length
// (without pad), its data size as the header states it, and whether its pad
// byte is there.
struct Chunk
{
    QByteArray id;
    qint64 offset = 0;
    qint64 length = 0;
    bool padPresent = true;
    bool isInfoList = false;
    // Directly inside the RIFF chunk, or after it.
    bool inside = true;
    quint32 size = 0;
    // Its data runs past the end of the RIFF chunk or of the file: the last
    // chunk a reading takes, cut short; a rewrite refuses the file.
    bool cut = false;

    qint64 end() const { return offset + length + ((length & 1) && padPresent ? 1 : 0); }
};

bool isId3Chunk(const QByteArray &id)
{
    return id == "ID3 " || id == "id3 ";
}

// Four printable ASCII characters, as every chunk id is. A file holding
// another stops other readers' walk there (the tag library's too), so they
// and we would read different files.
bool isPlainId(const QByteArray &id)
{
    return id.size() == 4
        && std::all_of(id.cbegin(), id.cend(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

bool acceptChunk(const Chunk &)
{
    return true;
}

// Calls visit for each chunk between begin and end, in order; false when a
// chunk does not lie inside (the last one may lack its pad byte) or visit
// returns false. Used for the chunks of a list, whose pad bytes are taken as
// there whatever they hold (we wrote spaces once).
template <typename Visit> bool walkChunks(QIODevice &file, qint64 begin, qint64 end, Visit &&visit)
{
    qint64 at = begin;
    while (at < end) {
        Header header;
        if (end - at < headerSize || !readHeader(file, at, &header))
            return false;
        const qint64 dataEnd = at + headerSize + qint64(header.size);
        if (dataEnd > end)
            return false;
        Chunk chunk;
        chunk.id = header.id;
        chunk.offset = at;
        chunk.length = headerSize + qint64(header.size);
        chunk.size = header.size;
        chunk.padPresent = dataEnd + (header.size & 1) <= end;
        if (!visit(chunk))
            return false;
        at = std::min(dataEnd + (header.size & 1), end);
    }
    return true;
}

// A pad byte after odd data is taken as there only when it is a zero byte,
// as the tag library takes it: an ID3v1 trailer may follow odd data at once.
bool zeroAt(QIODevice &file, qint64 at)
{
    char byte = 1;
    return file.seek(at) && file.getChar(&byte) && byte == '\0';
}

// Whether the bytes from at to end are all zero bytes.
bool zerosFrom(QIODevice &file, qint64 at, qint64 end)
{
    if (!file.seek(at))
        return false;
    const QByteArray bytes = file.read(end - at);
    return bytes.size() == end - at
        && std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c == 0; });
}

constexpr qint64 id3v1Size = 128;

// What a walk of a whole file found besides the chunks it handed on.
struct FileWalk
{
    // 0 for a file understood from its first byte to its last, or the
    // result a rewrite gives for it (notWellFormed, audioPastSizes), with
    // the reason.
    int verdict = 0;
    QString why;
    qint64 fileSize = 0;
    // The end of the RIFF chunk as its header states it.
    qint64 riffEnd = 0;
    // An odd RIFF chunk followed by its pad byte (a zero byte).
    bool riffPad = false;
    // Where what follows the RIFF chunk begins.
    qint64 tailBegin = -1;
    // The first list after the RIFF chunk whose chunks do not lie inside
    // it; -1 for none. Taken into the RIFF chunk, it would make the file one
    // we refuse.
    qint64 badTailList = -1;
    // The bytes of one sample frame, from the "fmt " chunk (0 when unknown).
    qint64 frameSize = 0;

    void fail(int result, const QString &reason)
    {
        if (verdict == 0) {
            verdict = result;
            why = reason;
        }
    }
};

// The one walk of a WAV file that reading and rewriting go by, so that the
// two never take a file for two different ones: the chunks of the RIFF
// chunk, then what follows it (chunks other programs append, an ID3v1 tag,
// zero bytes), each handed to visit with its place, in order. "RIFF" and
// "LIST" chunks are containers only directly inside the RIFF chunk or after
// it, so nesting stops there. The walk stops at the first thing it does not
// understand, with its verdict; what it handed on until then is what a
// tolerant reading takes (a cut file gives its chunks up to the cut, the
// last one cut short). visit returning false ends the walk as not well
// formed.
template <typename Visit> FileWalk walkFile(QIODevice &file, Visit &&visit)
{
    FileWalk walk;
    walk.fileSize = file.size();
    const QString malformed = QStringLiteral("not a well-formed RIFF/WAVE file");
    Header riff;
    if (!readHeader(file, 0, &riff) || riff.id != "RIFF" || riff.size < 4) {
        walk.fail(ZelRiffInfo::notWellFormed, malformed);
        return walk;
    }
    walk.riffEnd = headerSize + qint64(riff.size);
    if (readType(file, headerSize) != "WAVE" || walk.riffEnd > walk.fileSize)
        walk.fail(ZelRiffInfo::notWellFormed, malformed);
    // A cut file is read as far as it goes; a streamed file's sizes
    // (0xFFFFFFFF) simply run to the file's end.
    const qint64 end = std::min(walk.riffEnd, walk.fileSize);
    qint64 at = headerSize + 4;
    while (at < end) {
        Header header;
        if (end - at < headerSize || !readHeader(file, at, &header)) {
            walk.fail(ZelRiffInfo::notWellFormed, malformed);
            return walk;
        }
        if (!isPlainId(header.id)) {
            walk.fail(ZelRiffInfo::notWellFormed, QStringLiteral("a chunk's id is not plain text"));
            return walk;
        }
        const qint64 dataEnd = at + headerSize + qint64(header.size);
        Chunk chunk;
        chunk.id = header.id;
        chunk.offset = at;
        chunk.length = headerSize + qint64(header.size);
        chunk.size = header.size;
        chunk.cut = dataEnd > end;
        chunk.padPresent = dataEnd + (header.size & 1) <= end;
        const bool container = header.id == "RIFF" || header.id == "LIST";
        if (container && header.size >= 4)
            chunk.isInfoList = header.id == "LIST" && readType(file, at + headerSize) == "INFO";
        if (chunk.cut)
            chunk.length = end - at;
        if (header.id == "fmt " && header.size >= 14 && !chunk.cut && walk.frameSize == 0
            && file.seek(at + headerSize + 12)) {
            const QByteArray blockAlign = file.read(2);
            if (blockAlign.size() == 2)
                walk.frameSize = qFromLittleEndian<quint16>(blockAlign.constData());
        }
        if (!visit(chunk) || chunk.cut || (container && header.size < 4)
            || (container && !walkChunks(file, at + headerSize + 4, dataEnd, acceptChunk))) {
            walk.fail(ZelRiffInfo::notWellFormed, malformed);
            return walk;
        }
        at = std::min(dataEnd + (header.size & 1), end);
    }
    if (walk.verdict != 0)
        return walk;

    // What follows the RIFF chunk: chunks of plain ids (an ID3 chunk some
    // programs append without counting it in the RIFF size), and at the very
    // end perhaps an ID3v1 tag or a few zero bytes. Anything else is the
    // samples of a recording whose header was last written before its end.
    walk.riffPad = (riff.size & 1) && walk.riffEnd < walk.fileSize && zeroAt(file, walk.riffEnd);
    walk.tailBegin = walk.riffEnd + (walk.riffPad ? 1 : 0);
    const QString pastSizes = QStringLiteral("bytes after its RIFF chunk are neither chunks nor an ID3v1 tag "
                                             "(audio past the sizes in its header)");
    at = walk.tailBegin;
    while (at < walk.fileSize) {
        const qint64 left = walk.fileSize - at;
        // What may end the file after the chunks, kept as it is: an ID3v1
        // tag, or zero bytes fewer than a chunk header or a sample frame
        // takes, as writers that round a file up to a block leave them.
        if ((left == id3v1Size && file.seek(at) && file.read(3) == "TAG")
            || (left < std::max(headerSize, walk.frameSize) && zerosFrom(file, at, walk.fileSize)))
            return walk;
        Header header;
        if (left < headerSize || !readHeader(file, at, &header) || !isPlainId(header.id)) {
            walk.fail(ZelRiffInfo::audioPastSizes, pastSizes);
            return walk;
        }
        const qint64 dataEnd = at + headerSize + qint64(header.size);
        if (dataEnd > walk.fileSize) {
            walk.fail(ZelRiffInfo::audioPastSizes, pastSizes);
            return walk;
        }
        const bool odd = header.size & 1;
        const bool pad = odd && dataEnd < walk.fileSize && zeroAt(file, dataEnd);
        Chunk chunk;
        chunk.id = header.id;
        chunk.offset = at;
        chunk.length = headerSize + qint64(header.size);
        chunk.size = header.size;
        chunk.padPresent = !odd || pad;
        chunk.inside = false;
        const bool container = header.id == "RIFF" || header.id == "LIST";
        const bool wellNested
            = !container || (header.size >= 4 && walkChunks(file, at + headerSize + 4, dataEnd, acceptChunk));
        if (container && header.size >= 4)
            chunk.isInfoList = header.id == "LIST" && readType(file, at + headerSize) == "INFO";
        if (!visit(chunk) || (chunk.isInfoList && !wellNested)) {
            walk.fail(ZelRiffInfo::notWellFormed, malformed);
            return walk;
        }
        if (!wellNested && walk.badTailList < 0)
            walk.badTailList = at;
        at = dataEnd + (pad ? 1 : 0);
    }
    return walk;
}

bool copyRange(QIODevice &source, QIODevice &copy, qint64 from, qint64 length)
{
    if (!source.seek(from))
        return false;
    while (length > 0) {
        const QByteArray piece = source.read(std::min(length, pieceSize));
        if (piece.isEmpty()) {
            Logger::error(
                QStringLiteral("Buffer are empty. There must be a some data in riff file copy process."));
            return false;
        }
        if (copy.write(piece) != piece.size())
            return false;
        length -= piece.size();
    }
    return true;
}

// Closes the source however a read or rewrite ends.
struct CloseOnExit
{
    QFile &file;
    ~CloseOnExit() { file.close(); }
};

} // namespace

// The rewritten content of a chunk, as stretches: adjacent stretches of the
// source and adjacent new bytes are joined, so that what a rewrite holds
// grows with what it changes, not with the number of chunks it keeps.
struct ZelRiffInfo::Edit
{
    QList<Piece> pieces;
    qint64 size = 0;
    // The last chunk kept has odd data and no pad byte: one is written
    // before anything that follows it.
    bool padOwed = false;

    void append(Piece piece)
    {
        if (padOwed) {
            padOwed = false;
            append({ -1, 0, QByteArray(1, '\0') });
        }
        size += piece.size();
        if (!pieces.isEmpty()) {
            Piece &last = pieces.last();
            if (piece.from >= 0 && last.from >= 0 && last.from + last.length == piece.from) {
                last.length += piece.length;
                return;
            }
            if (piece.from < 0 && last.from < 0) {
                last.bytes += piece.bytes;
                return;
            }
        }
        pieces.append(std::move(piece));
    }
    void make(const QByteArray &bytes) { append({ -1, 0, bytes }); }
    // A chunk kept as it is; its pad byte, when the file lacks it, only
    // where something follows.
    void keep(const Chunk &chunk)
    {
        const bool odd = chunk.length & 1;
        append({ chunk.offset, chunk.length + (odd && chunk.padPresent ? 1 : 0), QByteArray() });
        padOwed = odd && !chunk.padPresent;
    }
    // The pad byte owed, written now: the chunk made anew had one in the file.
    void writeOwedPad()
    {
        if (padOwed)
            make(QByteArray());
    }
    void appendAll(const Edit &other)
    {
        for (const Piece &piece : other.pieces)
            append(piece);
        padOwed = padOwed || other.padOwed;
    }
};

ZelRiffInfo::ZelRiffInfo(const QString &path)
    : m_source(path)
{ }

ZelRiffInfo::~ZelRiffInfo()
{
    m_source.close();
}

int ZelRiffInfo::read()
{
    if (!m_source.open(QIODevice::ReadOnly))
        return -1;
    CloseOnExit closer { m_source };
    m_changed.fill(false);
    m_pictureChanged = false;
    m_id3Chunk.reset();
    m_hasInfoList = false;
    m_id3ChunkAt = -1;
    m_audio = Audio();
    m_partText.clear();
    // Read as the rewrite walks the file, as far as it goes: every INFO list
    // (those after the RIFF chunk too, which other readers take as well), a
    // later item overriding an earlier one; the ID3 chunk a save writes into;
    // the format and the samples.
    qint64 dataStart = -1;
    quint32 dataSize = 0;
    QByteArray format;
    const FileWalk walk = walkFile(m_source, [&](const Chunk &chunk) {
        const qint64 dataBegin = chunk.offset + headerSize;
        if (chunk.isInfoList) {
            m_hasInfoList = true;
            readInfoList(dataBegin + 4, std::min(chunk.offset + chunk.length, m_source.size()));
        } else if (isId3Chunk(chunk.id) && m_id3ChunkAt < 0 && !chunk.cut) {
            m_id3ChunkAt = chunk.offset;
        } else if (chunk.id == "fmt " && format.isEmpty() && chunk.size >= 16 && !chunk.cut) {
            if (m_source.seek(dataBegin))
                format = m_source.read(16);
        } else if (chunk.id == "data" && dataStart < 0) {
            dataStart = dataBegin;
            dataSize = chunk.size;
        }
        return true;
    });
    // ffmpeg's precedence: our track items win over IPRT wherever it stands.
    if (m_fields[TrackText].isEmpty())
        m_fields[TrackText] = m_partText;
    if (dataStart >= 0 && dataStart <= walk.fileSize) {
        // What players play: a data size of 0, or the size a streamed file
        // leaves (0xFFFFFFFF), runs to the end of the file, as a recorder
        // that never finished its header leaves the samples; a size past
        // the end stops there.
        const qint64 held = walk.fileSize - dataStart;
        m_audio.offset = dataStart;
        m_audio.bytes = dataSize == 0 || dataSize == 0xFFFFFFFF ? held : std::min(qint64(dataSize), held);
    }
    if (format.size() == 16 && m_audio.offset >= 0) {
        const int channels = qFromLittleEndian<quint16>(format.constData() + 2);
        const int bits = qFromLittleEndian<quint16>(format.constData() + 14);
        const qint64 blockAlign = qFromLittleEndian<quint16>(format.constData() + 12);
        m_audio.sampleRate = int(qFromLittleEndian<quint32>(format.constData() + 4));
        m_audio.bitsPerSample = bits;
        qint64 byteRate = qFromLittleEndian<quint32>(format.constData() + 8);
        if (byteRate <= 0)
            byteRate
                = qint64(m_audio.sampleRate) * (blockAlign > 0 ? blockAlign : channels * ((bits + 7) / 8));
        m_audio.lengthMs = byteRate > 0 ? m_audio.bytes * 1000 / byteRate : 0;
    }
    return 0;
}

void ZelRiffInfo::readInfoList(qint64 begin, qint64 end)
{
    qint64 at = begin;
    while (end - at >= headerSize) {
        Header chunk;
        if (!readHeader(m_source, at, &chunk))
            return;
        // Larger sub-chunks are passed over unread.
        if (chunk.size < pieceSize)
            readInfoChunk(chunk.id, m_source.read(std::min(qint64(chunk.size), end - at - headerSize)));
        at += headerSize + qint64(chunk.size) + (chunk.size & 1);
    }
}

void ZelRiffInfo::readInfoChunk(const QByteArray &id, const QByteArray &data)
{
    for (const InfoId &known : infoIds) {
        if (qstricmp(id.constData(), known.id) != 0)
            continue;
        const int zero = data.indexOf('\0');
        m_fields[known.field] = decodeText(zero < 0 ? data : data.left(zero));
        Logger::debug(QLatin1String(known.id) + QStringLiteral(": ") + m_fields[known.field]);
    }
    if (qstricmp(id.constData(), pictureId.constData()) == 0)
        m_picture = data;
    if (qstricmp(id.constData(), partId) == 0) {
        const int zero = data.indexOf('\0');
        m_partText = decodeText(zero < 0 ? data : data.left(zero));
    }
}

bool ZelRiffInfo::hasChanges() const
{
    return m_pictureChanged || m_id3Chunk
        || std::any_of(m_changed.cbegin(), m_changed.cend(), [](bool changed) { return changed; });
}

void ZelRiffInfo::setText(Field field, const QString &value)
{
    if (m_fields[field] == value)
        return;
    m_fields[field] = value;
    m_changed[field] = true;
}

void ZelRiffInfo::setPicture(const QByteArray &picture)
{
    if (picture == m_picture)
        return;
    m_picture = picture;
    m_pictureChanged = true;
}

void ZelRiffInfo::setId3Chunk(const QByteArray &tag)
{
    m_id3Chunk = tag;
}

void ZelRiffInfo::setNumber(Field field, int value)
{
    value = std::max(value, 0);
    if (number(field) != value)
        setText(field, value > 0 ? QString::number(value) : QString());
}

void ZelRiffInfo::setFlag(Field field, bool value)
{
    if ((number(field) != 0) != value)
        setText(field, value ? QStringLiteral("1") : QString());
}

void ZelRiffInfo::setTrack(int value)
{
    value = std::max(value, 0);
    if (track() == value)
        return;
    const QString &text = m_fields[TrackText];
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    const QString total = slash < 0 ? QString() : text.mid(slash);
    setText(TrackText, value > 0 ? QString::number(value) + total : QString());
}

void ZelRiffInfo::setYear(int value)
{
    value = std::max(value, 0);
    if (year() != value)
        setText(YearText, value > 0 ? QString::number(value) : QString());
}

int ZelRiffInfo::writeFile(const QString &into, bool *written)
{
    if (written)
        *written = false;
    if (!m_source.open(QIODevice::ReadOnly))
        return -1;
    CloseOnExit closer { m_source };
    if (!hasChanges())
        return 0;
    const qint64 fileSize = m_source.size();
    const auto refuse = [this](int result, const QString &why) {
        Logger::error(
            QStringLiteral("ZelRiffInfo::writeFile(): %1; left as it is: %2").arg(why, m_source.fileName()));
        return result;
    };

    // Only a file understood from its first byte to its last is rewritten.
    // Sizes that wrapped (a file over 4 GiB) or stop short of the samples
    // (a recording whose header was last written before its end) would put
    // the new list inside the audio.
    if (fileSize > maxFileSize)
        return refuse(tooLarge, QStringLiteral("over 4 GiB, more than the sizes of a WAV file can state"));
    // The file's first INFO list, the one readers take, and its ID3 chunk,
    // the first one, inside the RIFF chunk or after it.
    qint64 firstInfoList = -1;
    qint64 id3Chunk = -1;
    const FileWalk walk = walkFile(m_source, [&](const Chunk &chunk) {
        if (chunk.isInfoList && firstInfoList < 0)
            firstInfoList = chunk.offset;
        if (isId3Chunk(chunk.id) && id3Chunk < 0)
            id3Chunk = chunk.offset;
        return true;
    });
    if (walk.verdict != 0)
        return refuse(walk.verdict, walk.why);
    if (m_id3Chunk && id3Chunk < 0)
        return refuse(notWellFormed, QStringLiteral("its ID3 chunk was not found"));

    // The chunks keep their places and bytes; only the INFO lists and the
    // ID3 chunk change, where they stand. Of what follows the RIFF chunk,
    // the chunks up to the last one changed become part of it; those after
    // it stay where they are. A file without an INFO list gets one at the
    // end of its RIFF chunk.
    Edit inside;
    Edit tail;
    // The tail's chunks up to the last one changed, and where the source
    // goes on after it.
    std::optional<Edit> taken;
    qint64 takenEnd = -1;
    bool changed = false;
    const auto rewrite = [&](const Chunk &chunk) {
        Edit &edit = chunk.inside ? inside : tail;
        bool chunkChanged = false;
        if (chunk.isInfoList) {
            if (!editInfoList(chunk.offset, chunk.length, chunk.padPresent, chunk.offset == firstInfoList,
                    edit, &chunkChanged))
                return false;
        } else if (m_id3Chunk && chunk.offset == id3Chunk) {
            chunkChanged = true;
            if (!m_id3Chunk->isEmpty())
                edit.make(infoItem(chunk.id, *m_id3Chunk));
        } else {
            edit.keep(chunk);
        }
        changed = changed || chunkChanged;
        if (chunkChanged && !chunk.inside) {
            taken = tail;
            takenEnd = chunk.end();
        }
        return true;
    };
    if (walkFile(m_source, rewrite).verdict != 0)
        return refuse(notWellFormed, QStringLiteral("not a well-formed RIFF/WAVE file"));
    if (taken && walk.badTailList >= 0 && walk.badTailList < takenEnd)
        return refuse(notWellFormed, QStringLiteral("a list after its RIFF chunk is not well formed"));
    Edit content = inside;
    if (taken)
        content.appendAll(*taken);
    if (firstInfoList < 0) {
        Edit list;
        appendNewItems(list);
        if (list.size > 0) {
            changed = true;
            content.make("LIST" + littleEndian32(quint32(4 + list.size)) + "INFO");
            content.appendAll(list);
        }
    }
    if (!changed)
        return 0; // every value set reads as the file has it
    if (4 + content.size > qint64(0xFFFFFFFF))
        return refuse(tooLarge, QStringLiteral("it would grow past 4 GiB"));

    // After the RIFF chunk, what followed it (or what followed the last
    // chunk it took in), byte for byte: its pad byte only where the file had
    // one and nothing taken in took its place, and nothing added.
    const bool padAfter = content.padOwed && walk.riffPad && (!taken || taken->size == 0);
    const qint64 restFrom = taken ? takenEnd : walk.tailBegin;

    // The file made anew replaces the source, or goes into the file given
    // (the tag write-back's staging copy, which it renames over the source
    // itself): then the source is read once and written nowhere.
    QSaveFile replacement(m_source.fileName());
    QFile target(into);
    QIODevice &copy = into.isEmpty() ? static_cast<QIODevice &>(replacement) : target;
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    bool whole = copy.write("RIFF") == 4 && copy.write(littleEndian32(quint32(4 + content.size))) == 4
        && copy.write("WAVE") == 4;
    for (const Piece &piece : std::as_const(content.pieces)) {
        if (!whole)
            break;
        whole = piece.from < 0 ? copy.write(piece.bytes) == piece.bytes.size()
                               : copyRange(m_source, copy, piece.from, piece.length);
    }
    if (whole && padAfter)
        whole = copy.putChar('\0');
    if (whole && restFrom >= 0 && restFrom < fileSize)
        whole = copyRange(m_source, copy, restFrom, fileSize - restFrom);
    if (into.isEmpty()) {
        if (!whole) {
            replacement.cancelWriting(); // the copy is removed, the original stays
            return -1;
        }
        m_source.close();
        if (!replacement.commit())
            return -1;
    } else {
        // What the caller's file holds on failure is the caller's to remove.
        if (!target.flush())
            whole = false;
        target.close();
        if (!whole || target.error() != QFileDevice::NoError)
            return -1;
    }
    if (written)
        *written = true;
    m_changed.fill(false);
    m_pictureChanged = false;
    m_id3Chunk.reset();
    return 0;
}

// An INFO list with the fields set: each of their sub-chunks takes the new
// text where it stands, or goes when the text is empty (the track number's
// "IPRT" too, where ffmpeg writes it); the file's first list, the one
// readers take, also gets the sub-chunks of the fields set that it lacks,
// before a picture that ends it. A list with nothing to change is kept as it
// is.
bool ZelRiffInfo::editInfoList(
    qint64 offset, qint64 length, bool padPresent, bool first, Edit &edit, bool *changed)
{
    Edit list;
    // The picture that ends the list so far, held back until an item follows.
    Edit picture;
    QSet<QByteArray> present;
    bool touched = false;
    const bool walked = walkChunks(
        m_source, offset + headerSize + 4, offset + length, [&](const Chunk &item) {
            const int known = knownId(item.id);
            const bool isPicture = qstricmp(item.id.constData(), pictureId.constData()) == 0;
            const bool isPart = qstricmp(item.id.constData(), partId) == 0;
            if (known >= 0)
                present.insert(QByteArray(infoIds[known].id));
            if (isPicture)
                present.insert(pictureId);
            if (picture.size > 0 || picture.padOwed) {
                list.appendAll(picture);
                picture = Edit();
            }
            Edit &into = isPicture ? picture : list;
            const Field field = known >= 0 ? infoIds[known].field : TrackText;
            const bool due = ((known >= 0 || isPart) && m_changed[field]) || (isPicture && m_pictureChanged);
            if (!due) {
                into.keep(item);
            } else {
                touched = true;
                if (isPicture && !m_picture.isEmpty())
                    into.make(infoItem(item.id, m_picture));
                else if (!isPicture && !m_fields[field].isEmpty())
                    into.make(textItem(item.id, m_fields[field]));
            }
            return true;
        });
    if (!walked)
        return false;
    if (first) {
        const qint64 before = list.size;
        appendNewTexts(list, present);
        touched = touched || list.size != before;
    }
    list.appendAll(picture);
    if (first) {
        const qint64 before = list.size;
        appendNewPicture(list, present);
        touched = touched || list.size != before;
    }
    if (!touched) {
        Chunk kept;
        kept.offset = offset;
        kept.length = length;
        kept.padPresent = padPresent;
        edit.keep(kept);
        return true;
    }
    *changed = true;
    edit.make("LIST" + littleEndian32(quint32(4 + list.size)) + "INFO");
    edit.appendAll(list);
    // A list ending in an odd item without its own pad byte keeps the pad
    // byte the list had.
    if (padPresent)
        edit.writeOwedPad();
    return true;
}

// The sub-chunks of the fields set that the list lacks, in the table's order
// (both ids of a field named by two).
void ZelRiffInfo::appendNewTexts(Edit &list, QSet<QByteArray> &present) const
{
    for (const InfoId &known : infoIds) {
        const QByteArray id(known.id);
        if (m_changed[known.field] && !m_fields[known.field].isEmpty() && !present.contains(id)) {
            list.make(textItem(id, m_fields[known.field]));
            present.insert(id);
        }
    }
}

// The picture set, when the list holds none; it goes last.
void ZelRiffInfo::appendNewPicture(Edit &list, QSet<QByteArray> &present) const
{
    if (m_pictureChanged && !m_picture.isEmpty() && !present.contains(pictureId)) {
        list.make(infoItem(pictureId, m_picture));
        present.insert(pictureId);
    }
}

void ZelRiffInfo::appendNewItems(Edit &list) const
{
    QSet<QByteArray> present;
    appendNewTexts(list, present);
    appendNewPicture(list, present);
}

QString ZelRiffInfo::albumArtist() const
{
    return m_fields[AlbumArtist].isEmpty() ? m_fields[Artist] : m_fields[AlbumArtist];
}

int ZelRiffInfo::track() const
{
    const QString &text = m_fields[TrackText];
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? text.toInt() : text.left(slash).toInt();
}

int ZelRiffInfo::year() const
{
    return leadingNumber(m_fields[YearText]);
}

int ZelRiffInfo::number(Field field) const
{
    return m_fields[field].toInt();
}

QString ZelRiffInfo::coverFile(CoverFolder folder) const
{
    ZelAlbum album;
    album.Name = m_fields[Album];
    album.Compilation = compilation();
    return coverFilePath(albumArtist(), album, QStringLiteral("png"), folder);
}

bool ZelRiffInfo::saveCoverPicture() const
{
    if (m_picture.isEmpty())
        return false;
    if (QImage::fromData(m_picture).isNull()) {
        Logger::warning(QStringLiteral("ZelRiffInfo::saveCoverPicture(): the picture of ")
            + m_source.fileName() + QStringLiteral(" is not an image; the cover is left as it is"));
        return false;
    }
    // The cover file is a PNG file: a JPEG picture is converted.
    return saveCoverBytes(m_picture, coverFile(CoverFolder::Create));
}
