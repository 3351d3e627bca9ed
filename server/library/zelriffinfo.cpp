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

// One sub-chunk with the system's pad byte, a space.
QByteArray infoItem(const QByteArray &id, const QByteArray &data)
{
    QByteArray item = id + littleEndian32(quint32(data.size())) + data;
    if (data.size() % 2)
        item.append(' ');
    return item;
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

    static Piece copied(qint64 from, qint64 length) { return { from, length, QByteArray() }; }
    static Piece made(const QByteArray &bytes) { return { -1, 0, bytes }; }
    qint64 size() const { return from < 0 ? bytes.size() : length; }
};

qint64 sizeOf(const QList<Piece> &pieces)
{
    qint64 size = 0;
    for (const Piece &piece : pieces)
        size += piece.size();
    return size;
}

// A chunk kept as it is, with the pad byte its odd data needs even when the
// file lacks it (as the last chunk of some files does).
void keepChunk(QList<Piece> *pieces, qint64 offset, qint64 length, bool padPresent, char pad)
{
    const bool odd = length & 1;
    pieces->append(Piece::copied(offset, length + (odd && padPresent ? 1 : 0)));
    if (odd && !padPresent)
        pieces->append(Piece::made(QByteArray(1, pad)));
}

// A chunk kept by a rewrite: where it starts, its header and data length
// (without pad), and whether its pad byte lies inside its parent.
struct Chunk
{
    QByteArray id;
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
        Chunk chunk { header.id, at, headerSize + qint64(header.size), dataEnd + (header.size & 1) <= end,
            false };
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

// What a rewrite makes of the RIFF chunk's content after its form type.
struct ZelRiffInfo::Edit
{
    QList<Piece> pieces;
    // The INFO ids (in the table's spelling) the lists hold so far.
    QSet<QByteArray> present;
    bool changed = false;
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
        if (chunk.id == "LIST" && chunk.size >= 4 && readType(m_source, at + headerSize) == "INFO") {
            m_hasInfoList = true;
            readInfoList(at + headerSize + 4, std::min(dataEnd, end));
        }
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

    // The chunks keep their places and bytes; only the INFO lists and the
    // ID3 chunk change, where they stand. A file without an INFO list gets
    // one at the end of its RIFF chunk.
    qsizetype lastInfoList = -1;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        if (chunks.at(i).isInfoList)
            lastInfoList = i;
    }
    Edit edit;
    bool id3Seen = false;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const Chunk &chunk = chunks.at(i);
        if (chunk.isInfoList) {
            if (!editInfoList(chunk.offset, chunk.length, chunk.padPresent, i == lastInfoList, edit))
                return -2;
            continue;
        }
        const bool id3 = chunk.id == "ID3 " || chunk.id == "id3 ";
        if (id3 && !id3Seen && m_id3Chunk) {
            id3Seen = true;
            edit.changed = true;
            if (!m_id3Chunk->isEmpty()) {
                QByteArray replaced = chunk.id + littleEndian32(quint32(m_id3Chunk->size())) + *m_id3Chunk;
                if (m_id3Chunk->size() % 2)
                    replaced.append('\0');
                edit.pieces.append(Piece::made(replaced));
            }
            continue;
        }
        keepChunk(&edit.pieces, chunk.offset, chunk.length, chunk.padPresent, '\0');
    }
    if (lastInfoList < 0) {
        Edit list;
        appendNewItems(list, 0);
        if (!list.pieces.isEmpty()) {
            edit.changed = true;
            edit.pieces.append(
                Piece::made("LIST" + littleEndian32(quint32(4 + sizeOf(list.pieces))) + "INFO"));
            edit.pieces.append(list.pieces);
        }
    }
    if (!edit.changed)
        return 0; // every value set reads as the file has it

    const qint64 riffContent = 4 + sizeOf(edit.pieces);
    if (riffContent > qint64(0xFFFFFFFF)) {
        Logger::error(QStringLiteral("ZelRiffInfo::writeFile(): the file would grow too large: ")
            + m_source.fileName());
        return -2;
    }
    // Whatever follows the RIFF chunk (some programs append tags there).
    const qint64 riffEnd = headerSize + qint64(riff.size) + (riff.size & 1);

    // The file made anew replaces the source, or goes into the file given
    // (the tag write-back's staging copy, which it renames over the source
    // itself): then the source is read once and written nowhere.
    QSaveFile replacement(m_source.fileName());
    QFile target(into);
    QIODevice &copy = into.isEmpty() ? static_cast<QIODevice &>(replacement) : target;
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    bool whole = copy.write("RIFF") == 4 && copy.write(littleEndian32(quint32(riffContent))) == 4
        && copy.write("WAVE") == 4;
    for (const Piece &piece : std::as_const(edit.pieces)) {
        if (!whole)
            break;
        whole = piece.from < 0 ? copy.write(piece.bytes) == piece.bytes.size()
                               : copyRange(m_source, copy, piece.from, piece.length);
    }
    if (whole && riffEnd < fileSize)
        whole = copyRange(m_source, copy, riffEnd, fileSize - riffEnd);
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
// text where it stands, or goes when the text is empty; the last list also
// gets the sub-chunks of the fields set that no list holds. A list with
// nothing to change is kept as it is.
bool ZelRiffInfo::editInfoList(qint64 offset, qint64 length, bool padPresent, bool last, Edit &edit)
{
    QList<Chunk> items;
    if (!scanChunks(m_source, offset + headerSize + 4, offset + length, false, &items))
        return false;
    Edit list;
    list.present = edit.present;
    bool touched = false;
    // Where the picture that ends the list starts: new texts go before it,
    // so that the picture stays last.
    qsizetype pictureAt = -1;
    for (const Chunk &item : std::as_const(items)) {
        const int known = knownId(item.id);
        const bool picture = qstricmp(item.id.constData(), pictureId.constData()) == 0;
        if (known >= 0)
            list.present.insert(QByteArray(infoIds[known].id));
        if (picture)
            list.present.insert(pictureId);
        const bool due = (known >= 0 && m_changed[infoIds[known].field]) || (picture && m_pictureChanged);
        const qsizetype at = list.pieces.size();
        if (!due) {
            keepChunk(&list.pieces, item.offset, item.length, item.padPresent, ' ');
        } else {
            touched = true;
            const QByteArray data = picture ? m_picture : m_fields[infoIds[known].field].toUtf8();
            if (!data.isEmpty())
                list.pieces.append(Piece::made(infoItem(item.id, data)));
        }
        pictureAt = picture && list.pieces.size() > at ? at : -1;
    }
    if (last) {
        const qsizetype before = list.pieces.size();
        appendNewItems(list, pictureAt < 0 ? list.pieces.size() : pictureAt);
        touched = touched || list.pieces.size() != before;
    }
    edit.present = list.present;
    if (!touched) {
        keepChunk(&edit.pieces, offset, length, padPresent, '\0');
        return true;
    }
    edit.changed = true;
    edit.pieces.append(Piece::made("LIST" + littleEndian32(quint32(4 + sizeOf(list.pieces))) + "INFO"));
    edit.pieces.append(list.pieces);
    return true;
}

// The sub-chunks of the fields set that no list holds, in the table's order
// (both ids of a field named by two), inserted at the place given; the
// picture goes last.
void ZelRiffInfo::appendNewItems(Edit &edit, qsizetype at) const
{
    QList<Piece> texts;
    for (const InfoId &known : infoIds) {
        const QByteArray id(known.id);
        if (m_changed[known.field] && !m_fields[known.field].isEmpty() && !edit.present.contains(id)) {
            texts.append(Piece::made(infoItem(id, m_fields[known.field].toUtf8())));
            edit.present.insert(id);
        }
    }
    for (qsizetype i = 0; i < texts.size(); ++i)
        edit.pieces.insert(at + i, texts.at(i));
    if (m_pictureChanged && !m_picture.isEmpty() && !edit.present.contains(pictureId)) {
        edit.pieces.append(Piece::made(infoItem(pictureId, m_picture)));
        edit.present.insert(pictureId);
    }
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
