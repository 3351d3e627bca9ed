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
// (without pad), and whether its pad byte is there.
struct Chunk
{
    QByteArray id;
    qint64 offset = 0;
    qint64 length = 0;
    bool padPresent = true;
    bool isInfoList = false;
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
// returns false. "RIFF" and "LIST" chunks are containers only directly
// inside the RIFF chunk (containersInside), so nesting stops there.
template <typename Visit>
bool walkChunks(QIODevice &file, qint64 begin, qint64 end, bool containersInside, Visit &&visit)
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
            if (!walkChunks(file, at + headerSize + 4, dataEnd, false, acceptChunk))
                return false;
        }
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

constexpr qint64 id3v1Size = 128;

// What follows the RIFF chunk, from begin to the end of the file: chunks of
// plain ids, and at the very end perhaps a 128-byte ID3v1 tag ("TAG"), whose
// offset goes to trailer. False for anything else: the samples of a
// recording whose header was last written before its end, for one.
template <typename Visit>
bool walkTail(QIODevice &file, qint64 begin, qint64 end, qint64 *trailer, Visit &&visit)
{
    qint64 at = begin;
    while (at < end) {
        if (end - at == id3v1Size && file.seek(at) && file.read(3) == "TAG") {
            *trailer = at;
            return true;
        }
        Header header;
        if (end - at < headerSize || !readHeader(file, at, &header) || !isPlainId(header.id))
            return false;
        const qint64 dataEnd = at + headerSize + qint64(header.size);
        if (dataEnd > end)
            return false;
        const bool odd = header.size & 1;
        const bool pad = odd && dataEnd < end && zeroAt(file, dataEnd);
        if (!visit(Chunk { header.id, at, headerSize + qint64(header.size), !odd || pad, false }))
            return false;
        at = dataEnd + (pad ? 1 : 0);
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
    bool changed = false;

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
    m_audioOffset = -1;
    m_audioSize = 0;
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
        if (chunk.id == "data" && m_audioOffset < 0) {
            m_audioOffset = at + headerSize;
            m_audioSize = std::min(qint64(chunk.size), m_source.size() - m_audioOffset);
        }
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
    // Where ffmpeg and the tag library keep the track number ("1/4").
    if (qstricmp(id.constData(), "IPRT") == 0) {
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
    const QString &text = trackText();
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
    Header riff;
    if (!readHeader(m_source, 0, &riff) || riff.id != "RIFF" || riff.size < 4
        || readType(m_source, headerSize) != "WAVE" || headerSize + qint64(riff.size) > fileSize)
        return refuse(notWellFormed, QStringLiteral("not a well-formed RIFF/WAVE file"));
    const qint64 riffEnd = headerSize + qint64(riff.size);
    qint64 lastInfoList = -1;
    qint64 id3At = -1;
    bool plainIds = true;
    const bool wellFormed = walkChunks(m_source, headerSize + 4, riffEnd, true, [&](const Chunk &chunk) {
        plainIds = isPlainId(chunk.id);
        if (chunk.isInfoList)
            lastInfoList = chunk.offset;
        if (id3At < 0 && isId3Chunk(chunk.id))
            id3At = chunk.offset;
        return plainIds;
    });
    if (!plainIds)
        return refuse(notWellFormed, QStringLiteral("a chunk's id is not plain text"));
    if (!wellFormed)
        return refuse(notWellFormed, QStringLiteral("not a well-formed RIFF/WAVE file"));

    // Whatever follows the RIFF chunk: chunks some programs append (an ID3
    // chunk they did not count in the RIFF size) or an ID3v1 tag.
    const bool riffPad = (riff.size & 1) && riffEnd < fileSize && zeroAt(m_source, riffEnd);
    const qint64 tailBegin = riffEnd + (riffPad ? 1 : 0);
    qint64 trailer = -1;
    qint64 tailId3At = -1;
    bool tailChunks = false;
    if (!walkTail(m_source, tailBegin, fileSize, &trailer, [&](const Chunk &chunk) {
            tailChunks = true;
            if (tailId3At < 0 && isId3Chunk(chunk.id))
                tailId3At = chunk.offset;
            return true;
        }))
        return refuse(audioPastSizes,
            QStringLiteral("bytes after its RIFF chunk are neither chunks nor an ID3v1 tag "
                           "(audio past the sizes in its header)"));
    // The ID3 chunk readers take is the first one, inside the RIFF chunk or
    // after it; one after it becomes part of it.
    const qint64 id3Chunk = id3At >= 0 ? id3At : tailId3At;
    if (m_id3Chunk && id3Chunk < 0)
        return refuse(notWellFormed, QStringLiteral("its ID3 chunk was not found"));
    const bool takeTail = m_id3Chunk && id3At < 0;

    // The chunks keep their places and bytes; only the INFO lists and the
    // ID3 chunk change, where they stand. A file without an INFO list gets
    // one at the end of its RIFF chunk.
    Edit edit;
    QSet<QByteArray> present;
    const auto rewrite = [&](const Chunk &chunk) {
        if (chunk.isInfoList)
            return editInfoList(
                chunk.offset, chunk.length, chunk.padPresent, chunk.offset == lastInfoList, edit, present);
        if (m_id3Chunk && chunk.offset == id3Chunk) {
            edit.changed = true;
            if (!m_id3Chunk->isEmpty())
                edit.make(infoItem(chunk.id, *m_id3Chunk));
            return true;
        }
        edit.keep(chunk);
        return true;
    };
    if (!walkChunks(m_source, headerSize + 4, riffEnd, true, rewrite))
        return refuse(notWellFormed, QStringLiteral("not a well-formed RIFF/WAVE file"));
    if (takeTail) {
        qint64 ignored = -1;
        walkTail(m_source, tailBegin, fileSize, &ignored, rewrite);
    }
    if (lastInfoList < 0) {
        Edit list;
        appendNewItems(list);
        if (list.size > 0) {
            edit.changed = true;
            edit.make("LIST" + littleEndian32(quint32(4 + list.size)) + "INFO");
            edit.appendAll(list);
        }
    }
    if (!edit.changed)
        return 0; // every value set reads as the file has it
    if (4 + edit.size > qint64(0xFFFFFFFF))
        return refuse(tooLarge, QStringLiteral("it would grow past 4 GiB"));

    // After the RIFF chunk, what followed it, byte for byte (without what it
    // took in); its pad byte only where the file had one or a chunk follows.
    const bool chunkFollows = tailChunks && !takeTail;
    const bool padAfter = edit.padOwed && (riffPad || chunkFollows);
    const qint64 restFrom = takeTail ? trailer : tailBegin;

    // The file made anew replaces the source, or goes into the file given
    // (the tag write-back's staging copy, which it renames over the source
    // itself): then the source is read once and written nowhere.
    QSaveFile replacement(m_source.fileName());
    QFile target(into);
    QIODevice &copy = into.isEmpty() ? static_cast<QIODevice &>(replacement) : target;
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    bool whole = copy.write("RIFF") == 4 && copy.write(littleEndian32(quint32(4 + edit.size))) == 4
        && copy.write("WAVE") == 4;
    for (const Piece &piece : std::as_const(edit.pieces)) {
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
// text where it stands, or goes when the text is empty; the last list also
// gets the sub-chunks of the fields set that no list holds, before a
// picture that ends it. A list with nothing to change is kept as it is.
bool ZelRiffInfo::editInfoList(
    qint64 offset, qint64 length, bool padPresent, bool last, Edit &edit, QSet<QByteArray> &present)
{
    Edit list;
    // The picture that ends the list so far, held back until an item follows.
    Edit picture;
    bool touched = false;
    const bool walked
        = walkChunks(m_source, offset + headerSize + 4, offset + length, false, [&](const Chunk &item) {
              const int known = knownId(item.id);
              const bool isPicture = qstricmp(item.id.constData(), pictureId.constData()) == 0;
              if (known >= 0)
                  present.insert(QByteArray(infoIds[known].id));
              if (isPicture)
                  present.insert(pictureId);
              if (picture.size > 0 || picture.padOwed) {
                  list.appendAll(picture);
                  picture = Edit();
              }
              Edit &into = isPicture ? picture : list;
              const bool due
                  = (known >= 0 && m_changed[infoIds[known].field]) || (isPicture && m_pictureChanged);
              if (!due) {
                  into.keep(item);
              } else {
                  touched = true;
                  if (isPicture && !m_picture.isEmpty())
                      into.make(infoItem(item.id, m_picture));
                  else if (known >= 0 && !m_fields[infoIds[known].field].isEmpty())
                      into.make(textItem(item.id, m_fields[infoIds[known].field]));
              }
              return true;
          });
    if (!walked)
        return false;
    if (last) {
        const qint64 before = list.size;
        appendNewTexts(list, present);
        touched = touched || list.size != before;
    }
    list.appendAll(picture);
    if (last) {
        const qint64 before = list.size;
        appendNewPicture(list, present);
        touched = touched || list.size != before;
    }
    if (!touched) {
        edit.keep(Chunk { QByteArray(), offset, length, padPresent, true });
        return true;
    }
    edit.changed = true;
    edit.make("LIST" + littleEndian32(quint32(4 + list.size)) + "INFO");
    edit.appendAll(list);
    return true;
}

// The sub-chunks of the fields set that no list holds, in the table's order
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

// The picture set, when no list holds one; it goes last.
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
    const QString &text = trackText();
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? text.toInt() : text.left(slash).toInt();
}

QString ZelRiffInfo::trackText() const
{
    return m_fields[TrackText].isEmpty() ? m_partText : m_fields[TrackText];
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
