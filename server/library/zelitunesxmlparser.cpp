/*
 * Turns the property list of an iTunes library into one record per local file track. parse() walks
 * the tokens: setKey() remembers the latest key, setValue() puts the value that follows into the
 * matching field of m_track, and the end of a dict hands the collected track to storeTrack(). The
 * keys "Tracks" and "Playlists" switch m_inTracks, which decides whether a dict counts as a track.
 * Records are appended to the caller's list, and the database supplies the artists, genres and
 * composers they refer to.
 */
#include "zelitunesxmlparser.h"

#include "logger.h"
#include "zelmediadb.h"

#include <QUrl>

namespace {
const char localHost[] = "file://localhost";
// The length of localHost without its terminating zero. The "/" after the host is not counted, so
// it stays as the start of the path.
constexpr int localHostLength = 16;
} // namespace

ZelITunesXMLParser::ZelITunesXMLParser(QList<ZelITunesTrackEntry> &records, ZelMediaDb &db)
    : m_records(records)
    , m_db(db)
{ }

ZelSafeXmlReader::Limits ZelITunesXMLParser::limits()
{
    return { maxLibraryBytes, maxDepth, 0, ZelSafeXmlReader::Namespaces::Processed,
        ZelSafeXmlReader::Doctype::ExternalAccepted, ZelSafeXmlReader::maxAttributes };
}

bool ZelITunesXMLParser::parse(QIODevice *device)
{
    // Read in blocks through the bounds of every document from outside. The
    // property list names its document type, which is never loaded; an
    // entity reference ends the reading.
    ZelSafeXmlReader xml(device, limits());
    const QXmlStreamReader &r = xml.reader();
    // The state is set back so that the parser can be used again; m_records is not emptied here,
    // that is up to the caller.
    m_inTracks = false;
    m_key = OtherKey;
    m_error.clear();
    // A key, or a value with the text of any elements inside it, is read
    // whole, so an entity such as "&amp;" never cuts it; what it holds is
    // followed token by token, never by recursion.
    enum class Reading { Nothing, Key, Value } reading = Reading::Nothing;
    int readingDepth = 0;
    QString text;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Elements inside a value are passed over, but their text is still collected below.
            if (reading == Reading::Value)
                continue;
            if (reading == Reading::Key) {
                m_error = QStringLiteral("a key holds an element");
                return false;
            }
            const QStringView name = r.name();
            if (name == QLatin1String("dict") && m_inTracks) {
                // The dict that holds all the tracks comes through here as well as each track's
                // own; starting from an empty track does no harm in either case.
                resetTrack();
            } else if (name == QLatin1String("key")) {
                reading = Reading::Key;
            } else if (name == QLatin1String("string") || name == QLatin1String("integer")) {
                reading = Reading::Value;
            } else if ((name == QLatin1String("true") || name == QLatin1String("false"))
                && m_key == PartOfGaplessAlbum) {
                // A boolean in a property list is an empty element whose name is the value, so
                // there is no text to wait for and the key is used up at once.
                m_track.partOfGaplessAlbum = name == QLatin1String("true") ? 1 : 0;
                m_key = OtherKey;
            }
            if (reading != Reading::Nothing) {
                // Remembered so that the end of this very element can be told from the end of one
                // nested inside it.
                readingDepth = xml.depth();
                text.clear();
            }
        } else if (token == QXmlStreamReader::Characters) {
            // One text can arrive as several tokens, so the pieces are joined and handled only at
            // the closing element.
            if (reading != Reading::Nothing)
                text += r.text();
        } else if (token == QXmlStreamReader::EndElement) {
            if (reading != Reading::Nothing) {
                if (xml.depth() == readingDepth) {
                    if (reading == Reading::Key)
                        setKey(text);
                    else
                        setValue(text);
                    reading = Reading::Nothing;
                }
            } else if (r.name() == QLatin1String("dict") && m_inTracks) {
                // The reset after storing matters: when the dict around all the tracks closes,
                // m_track is empty, has no "File" type and is dropped, instead of the last track
                // being stored twice.
                storeTrack();
                resetTrack();
            }
        }
    }
    // A reading error also ends the loop. Tracks completed before it remain in the caller's list
    // although the result is false.
    if (xml.hasError())
        m_error = xml.errorString();
    return !xml.hasError();
}

void ZelITunesXMLParser::resetTrack()
{
    m_track = Track();
}

void ZelITunesXMLParser::setKey(const QString &key)
{
    // The position in this list is cast to Key, so the order here must be that of the enumeration:
    // "Artist" is at index 4 and becomes Key(4). A new key has to be added at the same place in
    // both.
    static const QStringList keys
        = { QStringLiteral("Tracks"), QStringLiteral("Playlists"), QStringLiteral("Track ID"),
              QStringLiteral("Name"), QStringLiteral("Artist"), QStringLiteral("Album Artist"),
              QStringLiteral("Genre"), QStringLiteral("Album"), QStringLiteral("Composer"),
              QStringLiteral("Persistent ID"), QStringLiteral("Track Type"), QStringLiteral("Location"),
              QStringLiteral("Track Number"), QStringLiteral("Track Count"), QStringLiteral("Disc Number"),
              QStringLiteral("Disc Count"), QStringLiteral("Part Of Gapless Album") };
    const int index = int(keys.indexOf(key));
    // The numeric keys that introduce each track, and any other name not listed, become OtherKey,
    // and setValue() ignores the value that follows.
    m_key = index < 0 ? OtherKey : Key(index);
    if (m_key == Tracks) {
        m_inTracks = true;
        Logger::message(QStringLiteral("Found tracks section"));
    } else if (m_key == Playlists) {
        m_inTracks = false;
        Logger::message(QStringLiteral("Found playlists section"));
    }
}

void ZelITunesXMLParser::setValue(const QString &value)
{
    // toInt() gives 0 for text that is no number or does not fit an int, so a bad value reads as
    // 0.
    auto number = [&value] { return value.toInt(); };
    switch (m_key) {
    case TrackId:
        m_track.trackId = number();
        break;
    case Name:
        m_track.name = value;
        break;
    case Artist:
        m_track.artist = value;
        break;
    case AlbumArtist:
        m_track.albumArtist = value;
        break;
    case Genre:
        m_track.genre = value;
        break;
    case Album:
        m_track.album = value;
        break;
    case Composer:
        m_track.composer = value;
        break;
    case PersistentId:
        m_track.persistentId = value;
        break;
    case TrackType:
        m_track.trackType = value;
        break;
    case Location:
        // The escapes stand for UTF-8 bytes: "My%20Song.mp3" becomes "My Song.mp3", and "%C3%A9"
        // becomes one accented letter. Decoding comes before storeTrack() splits the path, so the
        // parts are real file names.
        m_track.location = QUrl::fromPercentEncoding(value.toUtf8());
        break;
    case TrackNumber:
        m_track.trackNumber = number();
        break;
    case TrackCount:
        m_track.trackCount = number();
        break;
    case DiscNumber:
        m_track.discNumber = number();
        break;
    case DiscCount:
        m_track.discCount = number();
        break;
    case PartOfGaplessAlbum:
        // Takes the flag when it is written as text; the <true/> and <false/> elements are handled
        // in parse().
        if (value == QLatin1String("true"))
            m_track.partOfGaplessAlbum = 1;
        break;
    default:
        break;
    }
    // A key serves for one value only, so a second value without a key of its own cannot overwrite
    // the field.
    m_key = OtherKey;
}

void ZelITunesXMLParser::storeTrack()
{
    // Tracks of another type, such as streams, and files on another host have no local path for
    // findTrack() to match, so they get no record.
    if (m_track.trackType != QLatin1String("File") || !m_track.location.startsWith(QLatin1String(localHost)))
        return;
    QString path = m_track.location.mid(localHostLength);
    // "/C:/Music/a.mp3" names a file on drive C.
    const bool driveLetter = path.size() >= 3 && path.at(0) == QLatin1Char('/') && path.at(1).isLetter()
        && path.at(2) == QLatin1Char(':');
    // Without the leading "/" the path is "C:/Music/a.mp3", which gives the name "a.mp3" and the
    // folder "C:/Music".
    if (driveLetter)
        path.remove(0, 1);
    // Empty parts are skipped, so doubled slashes collapse. A location with nothing but slashes
    // leaves no parts and is dropped before takeLast() needs one.
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return;

    ZelFullTrackInfo info;
    info.track.id = m_track.trackId;
    info.track.FileName = parts.takeLast();
    // The split lost the leading "/", so it is put back for paths without a drive:
    // "/home/music/a.mp3" gives "/home/music". The folder has no final "/" unless it is the root
    // itself, and findTrack() compares it character by character.
    info.track.FilePath = (driveLetter ? QString() : QStringLiteral("/")) + parts.join(QLatin1Char('/'));
    info.track.Title = m_track.name;
    // Empty names are skipped here and below, so no nameless artist, genre or composer is asked of
    // the database.
    if (!m_track.artist.isEmpty())
        info.artists.append(m_db.findOrCreateArtist(ZelArtist(-1, m_track.artist), true));
    if (!m_track.albumArtist.isEmpty())
        info.albumArtist = m_db.findOrCreateArtist(ZelArtist(-1, m_track.albumArtist), true);
    // The album is not looked up in the database; it is made from its name and the track's folder.
    // Its totals are set further down, because this assignment would overwrite them.
    if (!m_track.album.isEmpty())
        info.album = ZelAlbum(-1, -1, m_track.album, info.track.FilePath);
    info.track.idAlbum = info.album.id;
    if (!m_track.genre.isEmpty())
        info.genres.append(m_db.findOrCreateGenre(ZelGenre(-1, -1, m_track.genre), -1, true));
    if (!m_track.composer.isEmpty())
        info.composer = m_db.findOrCreateComposer(ZelComposer(-1, m_track.composer), true);
    // A negative number would wrap in the unsigned field, -1 becoming 4294967295; as 0 it counts
    // as not given in findTrack().
    info.track.TrackNumber = quint32(std::max(m_track.trackNumber, 0));
    info.track.DiscNumber = quint32(std::max(m_track.discNumber, 0));
    info.album.TracksTotal = quint32(std::max(m_track.trackCount, 0));
    info.album.DiscsTotal = quint32(std::max(m_track.discCount, 0));
    info.album.Gapless = quint32(m_track.partOfGaplessAlbum);
    m_records.append({ m_track.persistentId, info });
}
