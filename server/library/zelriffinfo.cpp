#include "zelriffinfo.h"

#include "logger.h"
#include "zelalbum.h"
#include "zelcoverfiles.h"

#include <QImage>
#include <QList>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>

namespace {

// Chunk data is moved in pieces of this size, so a large audio chunk is never
// held whole; INFO sub-chunks of this size or more are not read.
constexpr qint64 pieceSize = 1048576;
constexpr qint64 headerSize = 8;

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

// One sub-chunk with the system's pad byte, a space; empty data writes nothing.
void appendChunk(QByteArray *list, const QByteArray &id, const QByteArray &data)
{
    if (data.isEmpty())
        return;
    list->append(id);
    list->append(littleEndian32(quint32(data.size())));
    list->append(data);
    if (data.size() % 2)
        list->append(' ');
}

// A chunk kept by a rewrite: where it starts, its header and data length
// (without pad), and whether its pad byte lies inside its parent.
struct Chunk
{
    qint64 offset = 0;
    qint64 length = 0;
    bool padPresent = true;
    bool isInfoList = false;
};

// Checks the chunks between begin and end: each must lie inside its parent
// (the last one may lack its pad byte). "RIFF" and "LIST" chunks are
// containers only directly inside the RIFF chunk, so nesting stops there.
bool scanChunks(QIODevice &file, qint64 begin, qint64 end, bool containersInside, QList<Chunk> *chunks)
{
    qint64 at = begin;
    while (at < end) {
        Header header;
        if (end - at < headerSize || !readHeader(file, at, &header))
            return false;
        const qint64 dataEnd = at + headerSize + qint64(header.size);
        if (dataEnd > end)
            return false;
        Chunk chunk { at, headerSize + qint64(header.size), dataEnd + (header.size & 1) <= end, false };
        if (containersInside && (header.id == "RIFF" || header.id == "LIST")) {
            if (header.size < 4)
                return false;
            chunk.isInfoList = header.id == "LIST" && readType(file, at + headerSize) == "INFO";
            if (!scanChunks(file, at + headerSize + 4, dataEnd, false, nullptr))
                return false;
        }
        if (chunks)
            chunks->append(chunk);
        at = std::min(dataEnd + (header.size & 1), end);
    }
    return true;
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
    Header riff;
    if (!readHeader(m_source, 0, &riff) || riff.id != "RIFF" || riff.size < 4)
        return 0;
    // A cut file is read as far as it goes; a streamed file's sizes
    // (0xFFFFFFFF) simply run to the file's end.
    const qint64 end = std::min(headerSize + qint64(riff.size), m_source.size());
    qint64 at = headerSize + 4;
    while (end - at >= headerSize) {
        Header chunk;
        if (!readHeader(m_source, at, &chunk))
            break;
        const qint64 dataEnd = at + headerSize + qint64(chunk.size);
        if (chunk.id == "LIST" && chunk.size >= 4 && readType(m_source, at + headerSize) == "INFO")
            readInfoList(at + headerSize + 4, std::min(dataEnd, end));
        at = dataEnd + (chunk.size & 1);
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
}

int ZelRiffInfo::writeFile()
{
    if (!m_source.open(QIODevice::ReadOnly))
        return -1;
    CloseOnExit closer { m_source };
    const qint64 fileSize = m_source.size();

    // Only a well-formed RIFF/WAVE is rewritten: one whose sizes do not add up
    // (a streamed file's 0xFFFFFFFF data size, a cut file) would get the new
    // list inside its audio.
    Header riff;
    QList<Chunk> chunks;
    const bool wellFormed = readHeader(m_source, 0, &riff) && riff.id == "RIFF" && riff.size >= 4
        && readType(m_source, headerSize) == "WAVE" && headerSize + qint64(riff.size) <= fileSize
        && scanChunks(m_source, headerSize + 4, headerSize + qint64(riff.size), true, &chunks);
    if (!wellFormed) {
        Logger::error(
            QStringLiteral("ZelRiffInfo::writeFile(): not a well-formed RIFF/WAVE file, left as it is: ")
            + m_source.fileName());
        return -2;
    }

    // Every old INFO list is dropped and the new one goes last; the chunks
    // around the old ones keep their order.
    const QByteArray infoList = newInfoList();
    qint64 riffContent = 4 + infoList.size();
    for (const Chunk &chunk : std::as_const(chunks)) {
        if (!chunk.isInfoList)
            riffContent += chunk.length + (chunk.length & 1);
    }
    if (riffContent > qint64(0xFFFFFFFF)) {
        Logger::error(QStringLiteral("ZelRiffInfo::writeFile(): the file would grow too large: ")
            + m_source.fileName());
        return -2;
    }
    // Whatever follows the RIFF chunk (some programs append tags there).
    const qint64 riffEnd = headerSize + qint64(riff.size) + (riff.size & 1);

    QSaveFile copy(m_source.fileName());
    if (!copy.open(QIODevice::WriteOnly))
        return -1;
    bool written = copy.write("RIFF") == 4 && copy.write(littleEndian32(quint32(riffContent))) == 4
        && copy.write("WAVE") == 4;
    for (const Chunk &chunk : std::as_const(chunks)) {
        if (!written)
            break;
        if (chunk.isInfoList)
            continue;
        const bool odd = chunk.length & 1;
        written = copyRange(m_source, copy, chunk.offset, chunk.length + (odd && chunk.padPresent ? 1 : 0));
        if (written && odd && !chunk.padPresent)
            written = copy.putChar('\0');
    }
    written = written && copy.write(infoList) == infoList.size();
    if (written && riffEnd < fileSize)
        written = copyRange(m_source, copy, riffEnd, fileSize - riffEnd);
    if (!written) {
        copy.cancelWriting(); // the copy is removed, the original stays
        return -1;
    }
    m_source.close();
    return copy.commit() ? 0 : -1;
}

QByteArray ZelRiffInfo::newInfoList() const
{
    QByteArray body = QByteArrayLiteral("INFO");
    for (const InfoId &known : infoIds)
        appendChunk(&body, QByteArray(known.id), m_fields[known.field].toUtf8());
    appendChunk(&body, pictureId, coverPicture());
    return QByteArrayLiteral("LIST") + littleEndian32(quint32(body.size())) + body;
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

QByteArray ZelRiffInfo::coverPicture() const
{
    QFile file(coverFile(CoverFolder::Existing));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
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
    // Flushed before the commit: QSaveFile renames the file over the cover
    // even when its last bytes fail at the close (the disk full).
    QSaveFile file(coverFile(CoverFolder::Create));
    if (!file.open(QIODevice::WriteOnly) || file.write(m_picture) != m_picture.size() || !file.flush())
        return false;
    return file.commit();
}
