/*
 * Holds the category tree with the database it reads, and passes track, category and sorting
 * changes on to the tree. The static helpers translate between node keys and object ids, take a
 * key apart into name and record id, and decide whether a track goes through the transcoder. An
 * object id is a list of keys, each percent-encoded and then joined by slashes, so encoding and
 * decoding have to stay exact counterparts. The friendly name has a mutex of its own, apart from
 * the tree.
 */
#include "zelmediaserverdelegate.h"

#include "fileutils.h"
#include "logger.h"
#include "serversettings.h"
#include "zelcategorytree.h"
#include "zelfulltrackinfo.h"
#include "zeltrackref.h"
#include "zeluri.h"

#include <QRegularExpression>

namespace {
// Written encoded besides the bytes outside printable ASCII and "%".
const QByteArray reservedInKeys = QByteArrayLiteral(" !\"<>\\^`{|}?#[]:'&/+");
} // namespace

ZelMediaServerDelegate::ZelMediaServerDelegate()
    : m_tree(std::make_unique<ZelCategoryTree>(&m_database, nullptr, -1, ZelCategoryTree::ServerHost))
{
    Logger::message(QStringLiteral("Starting to build the UPnP tree"));
    m_tree->build();
    Logger::message(QStringLiteral("Finished building of UPnP tree"));
}

ZelMediaServerDelegate::~ZelMediaServerDelegate()
{
    // The tree reads through the database: it goes first.
    m_tree.reset();
    m_database.closeAll();
}

// A name other than these two leaves the current sorting mode as it is.
void ZelMediaServerDelegate::setSorting(const QString &sorting)
{
    if (sorting == QLatin1String("Classic"))
        m_tree->setSortingMode(0);
    else if (sorting == QLatin1String("Genre"))
        m_tree->setSortingMode(1);
}

void ZelMediaServerDelegate::setFriendlyName(const QString &name)
{
    const QMutexLocker locker(&m_friendlyNameMutex);
    m_friendlyName = name;
}

QString ZelMediaServerDelegate::friendlyName() const
{
    // The returned copy is made before the locker is destroyed, so a concurrent setFriendlyName
    // cannot change the string while it is being copied.
    const QMutexLocker locker(&m_friendlyNameMutex);
    return m_friendlyName;
}

void ZelMediaServerDelegate::setRootCategories(const QList<int> &categories)
{
    QList<ZelCategoryType> types;
    for (int category : categories)
        types.append(ZelCategoryType(category));
    m_tree->setRootCategories(types);
}

void ZelMediaServerDelegate::addTrackRef(const ZelTrackRef &track)
{
    m_tree->addTrackToTree(track);
}

void ZelMediaServerDelegate::removeTrackRef(const ZelTrackRef &track)
{
    m_tree->removeTrackFromTree(track);
}

void ZelMediaServerDelegate::updateCategory(int category)
{
    // 0 would name the root: the tree would empty itself and refill nothing.
    if (!allCategoryTypes().contains(ZelCategoryType(category))) {
        Logger::warning(QStringLiteral("Ignoring an update of the unknown category %1").arg(category));
        return;
    }
    m_tree->updateCategory(ZelCategoryType(category));
}

void ZelMediaServerDelegate::rebuildTree()
{
    Logger::message(QStringLiteral("Starting to build the UPnP tree"));
    m_tree->build();
    Logger::message(QStringLiteral("Finished building of UPnP tree"));
}

// The comparison is exact and case-sensitive: "album" gives ctAlbums, while "Album" gives ctNone
// like any unknown key. The list is built once, on the first call.
int ZelMediaServerDelegate::categoryNumber(const QString &key)
{
    static const QList<QPair<QString, int>> numbers = {
        { QStringLiteral("album"), ctAlbums },
        { QStringLiteral("all_tracks"), ctAllTracks },
        { QStringLiteral("artist"), ctArtists },
        { QStringLiteral("artist_album"), ctArtistsAlbums },
        { QStringLiteral("composer"), ctComposers },
        { QStringLiteral("conductor"), ctConductors },
        { QStringLiteral("folder"), ctFolders },
        { QStringLiteral("genre"), ctGenres },
        { QStringLiteral("grouping"), ctGroupings },
        { QStringLiteral("instrument"), ctInstruments },
        { QStringLiteral("orchestra"), ctOrchestras },
        { QStringLiteral("playlist"), ctPlaylists },
        { QStringLiteral("radio"), ctRadios },
        { QStringLiteral("playingquery"), ctPlaybackQueue },
    };
    for (const auto &number : numbers)
        if (number.first == key)
            return number.second;
    return ctNone;
}

QString ZelMediaServerDelegate::encodeNodeName(const QString &key)
{
    // The encoded form holds nothing but ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(ZelUri::percentEncode(key, reservedInKeys));
}

QString ZelMediaServerDelegate::decodeNodeName(const QString &element)
{
    // The escapes are turned back into bytes first and read as UTF-8 afterwards, because one
    // character may be spread over several escapes.
    return QString::fromUtf8(ZelUri::percentDecode(element.toUtf8()));
}

// A slash inside a key is encoded, which leaves the joining slashes as the only ones: the keys "a
// b" and "c" give "a%20b/c".
QString ZelMediaServerDelegate::joinObjectId(const QStringList &keys)
{
    QStringList encoded;
    encoded.reserve(keys.size());
    for (const QString &key : keys)
        encoded.append(encodeNodeName(key));
    return encoded.join(QLatin1Char('/'));
}

// Splitting has to come before decoding, or a slash that belongs to a key would cut it in two.
// Empty parts are dropped, so "/a%20b//c" gives "a b" and "c"; an empty key therefore does not
// survive the round trip.
QStringList ZelMediaServerDelegate::splitObjectId(const QString &objectId)
{
    QStringList keys;
    const QStringList parts = objectId.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    keys.reserve(parts.size());
    for (const QString &part : parts)
        keys.append(decodeNodeName(part));
    return keys;
}

// Takes a key apart by its form: " !!Rock" gives "Rock" and id -1, "Blue$id$12$" gives "Blue" and
// 12, and any other key comes back unchanged with -1. The group form is tried first, so a key
// starting with " !!" keeps an id ending as part of its name. id may be null when only the name is
// wanted.
QString ZelMediaServerDelegate::parseNodeKey(const QString &key, qint64 *id)
{
    // One expression of each per thread: requests parse keys on many threads.
    thread_local const QRegularExpression group(
        QStringLiteral("^ !!(.*)$"), QRegularExpression::DotMatchesEverythingOption);
    // The first part is greedy, so the last id marker counts: "a$id$1$id$2$" gives the name
    // "a$id$1" and the id 2.
    thread_local const QRegularExpression record(
        QStringLiteral("^(.*)\\$id\\$(\\-*\\d+)\\$$"), QRegularExpression::DotMatchesEverythingOption);
    qint64 recordId = -1;
    QString name = key;
    QRegularExpressionMatch match = group.match(key);
    if (match.hasMatch()) {
        name = match.captured(1);
    } else if ((match = record.match(key)).hasMatch()) {
        name = match.captured(1);
        // Leading minus signs beyond one do not read: such an id counts as 0.
        recordId = match.captured(2).toLongLong();
    }
    if (id)
        *id = recordId;
    return name;
}

// The slash is put in front here, so path is passed without a leading one.
QString ZelMediaServerDelegate::baseUrl(const QString &host, quint16 port, const QString &path)
{
    return ZelUri::httpUrl(host, port, QLatin1Char('/') + path);
}

bool ZelMediaServerDelegate::needsTranscoding(const ZelFullTrackInfo &info)
{
    // A gapless album is transcoded whatever the settings say, so this answer comes before they
    // are read.
    if (info.album.Gapless != 0)
        return true;
    return needsTranscoding(info, ServerSettings::toggleGapless(), ServerSettings::transcoding());
}

// The order of the tests is the rule: a gapless album or a toggleGapless of exactly 1 wins even
// when transcoding is false. Only after those does the transcoding switch count, and then the file
// type decides.
bool ZelMediaServerDelegate::needsTranscoding(
    const ZelFullTrackInfo &info, unsigned int toggleGapless, bool transcoding)
{
    if (info.album.Gapless != 0)
        return true;
    if (toggleGapless == 1)
        return true;
    if (!transcoding)
        return false;
    static const QStringList transcoded = { QStringLiteral("flac"), QStringLiteral("fla"),
        QStringLiteral("wma"), QStringLiteral("ogg"), QStringLiteral("m4a"), QStringLiteral("oga"),
        QStringLiteral("mp4"), QStringLiteral("mp3"), QStringLiteral("aiff") };
    // The list is in lower case, so the file's part is lowered to match; a type that is not listed
    // gives false.
    return transcoded.contains(splitFileName(info.track.FileName).toLower());
}
