// The frontend task manager without a link: every request builder's type,
// listener, one-shot flag and payload (read back with the record readers),
// queue order, and the stop-file watch.

#include "appstoredir.h"
#include "logcapture.h"
#include "zelrecords.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// Differs from -1, the listener id expected of requests built without a listener, so a builder
// that forgot to pass it on would be noticed.
constexpr qint64 listener = 42;

// Puts all five fields into one comparable text, with the flags as 1 or 0. The library used below
// gives "3:Jazz:/music/jazz:1:0": active and not deleted.
QString libraryText(const ZelLibrary &library)
{
    return QStringLiteral("%1:%2:%3:%4:%5")
        .arg(library.id)
        .arg(library.Name, library.Path)
        .arg(library.Active)
        .arg(library.Deleted);
}

// Sorts its own copy first. Ids that come out of a QSet have no fixed order, and the expected
// texts need one: 9 and 7 give "7,9".
QString idsText(QList<qint64> ids)
{
    std::sort(ids.begin(), ids.end());
    QStringList texts;
    for (qint64 id : ids)
        texts.append(QString::number(id));
    return texts.join(QLatin1Char(','));
}

// Two tracks with nothing but id and title set, which is also all that tracksText() prints: "7
// Track 7;9 Track 9".
QList<ZelFullTrackInfo> twoTracks()
{
    QList<ZelFullTrackInfo> tracks;
    for (qint64 id : { 7, 9 }) {
        ZelFullTrackInfo info;
        info.track = ZelTrack(id);
        info.track.Title = QStringLiteral("Track %1").arg(id);
        tracks.append(info);
    }
    return tracks;
}

// Reads a whole list of tracks but prints only ids and titles. It has the signature of a row's
// reader, so rows whose payload is a track list use it directly.
QString tracksText(QDataStream &in)
{
    QList<ZelFullTrackInfo> tracks;
    zelReadList(in, tracks);
    QStringList texts;
    for (const ZelFullTrackInfo &info : tracks)
        texts.append(QStringLiteral("%1 %2").arg(info.track.id).arg(info.track.Title));
    return texts.join(QLatin1Char(';'));
}

// Built at file scope so that the builder functions in the table can use it without capturing
// anything.
const ZelLibrary jazz(3, QStringLiteral("Jazz"), QStringLiteral("/music/jazz"));

// One request to test: how to build it, what the queued task must look like, and how to turn its
// payload back into text. Build and read are kept apart so that a payload is checked through the
// record readers and not against the builder's own idea of it.
struct Case
{
    const char *name;
    std::function<void(ZelTaskManager &)> build;
    int type;
    // -1 in the rows whose builder takes no listener.
    qint64 listenerId;
    // False for ListenProgress and true in all the other rows.
    bool oneShot;
    // The payload read back, as text; empty for none.
    std::function<QString(QDataStream &)> read;
    // The text that the reader must return for the payload. An empty one goes with requests that
    // carry no data.
    QString expected;
};

// For requests without a payload. Because it reads nothing, the later check that the stream is at
// its end proves that the payload is empty.
QString nothing(QDataStream &)
{
    return QString();
}

// The table is built at the first call and then lives until the program ends, so references to its
// rows stay valid. A reader must consume its payload completely and in the order written, since
// the test checks for leftover bytes. A new task type needs a row here, or the completeness test
// fails.
const QList<Case> &cases()
{
    static const QList<Case> all {
        { "GetTrack", [](ZelTaskManager &m) { m.addGetTrackTask(ZelTrack(5), listener); }, ttGetTrack,
            listener, true,
            [](QDataStream &in) {
                // The whole record is read although only the id is shown; reading just the id
                // would leave bytes behind and fail the end check.
                ZelTrack track;
                in >> track;
                return QString::number(track.id);
            },
            "5" },
        { "GetTracks",
            [](ZelTaskManager &m) {
                // The album flag appears as 8 in the expected text, followed by the sorted ids and
                // the library.
                m.addGetTracksTask(ZelTracksQuery(ZelTracksQuery::qfAlbum, { 4, 6 }, jazz), listener);
            },
            ttGetTracks, listener, true,
            [](QDataStream &in) {
                ZelTracksQuery query;
                in >> query;
                return QStringLiteral("%1 %2 %3")
                    .arg(query.flags)
                    .arg(idsText(query.ids), libraryText(query.library));
            },
            "8 4,6 3:Jazz:/music/jazz:1:0" },
        { "UpdateTracks", [](ZelTaskManager &m) { m.addUpdateTracksTask(twoTracks(), listener); },
            ttUpdateTracks, listener, true, tracksText, "7 Track 7;9 Track 9" },
        { "AddTracks",
            [](ZelTaskManager &m) {
                // The order in the payload is not the order of the arguments: the move flag is
                // passed before the library but written after it, which is how the reader below
                // takes them.
                m.addAddTracksTask(
                    { QStringLiteral("/in/a.flac"), QStringLiteral("/in/b.mp3") }, true, jazz, listener);
            },
            ttAddTracks, listener, true,
            [](QDataStream &in) {
                QStringList paths;
                ZelLibrary library;
                // Starts as the opposite of the expected value, so the 1 at the end of the text
                // can only come from the payload.
                bool move = false;
                zelReadList(in, paths);
                in >> library >> move;
                return QStringLiteral("%1 %2 %3")
                    .arg(paths.join(QLatin1Char(',')), libraryText(library))
                    .arg(move);
            },
            "/in/a.flac,/in/b.mp3 3:Jazz:/music/jazz:1:0 1" },
        { "GetDbItems",
            [](ZelTaskManager &m) { m.addGetDbItemsTask(ZelDbItemsQuery(3, jazz, true), listener); },
            ttGetDbItems, listener, true,
            [](QDataStream &in) {
                // The first 3 in the expected text is the query's type and the second one is the
                // id of the library; they happen to be equal.
                ZelDbItemsQuery query;
                in >> query;
                return QStringLiteral("%1 %2 %3")
                    .arg(query.type)
                    .arg(libraryText(query.library))
                    .arg(query.showUnused);
            },
            "3 3:Jazz:/music/jazz:1:0 1" },
        { "SearchPath",
            [](ZelTaskManager &m) { m.addSearchPathTask(QStringLiteral("/music/new"), listener); },
            ttSearchPath, listener, true,
            [](QDataStream &in) {
                QString path;
                in >> path;
                return path;
            },
            "/music/new" },
        { "RescanLibrary", [](ZelTaskManager &m) { m.addRescanLibraryTask(jazz, listener); }, ttRescanLibrary,
            listener, true,
            [](QDataStream &in) {
                ZelLibrary library;
                in >> library;
                return libraryText(library);
            },
            "3:Jazz:/music/jazz:1:0" },
        { "ListenProgress", [](ZelTaskManager &m) { m.addListenProgressTask(listener); }, ttListenProgress,
            listener, false, nothing, QString() },
        { "GetLibraries", [](ZelTaskManager &m) { m.addGetLibrariesTask(listener); }, ttGetLibraries,
            listener, true, nothing, QString() },
        { "GetLibrary", [](ZelTaskManager &m) { m.addGetLibraryTask(12, listener); }, ttGetLibrary, listener,
            true,
            [](QDataStream &in) {
                // A library is requested by its bare id, not by a full record as in the update and
                // remove requests below.
                qint64 id = 0;
                in >> id;
                return QString::number(id);
            },
            "12" },
        { "UpdateLibrary", [](ZelTaskManager &m) { m.addUpdateLibraryTask(jazz, listener); }, ttUpdateLibrary,
            listener, true,
            [](QDataStream &in) {
                ZelLibrary library;
                in >> library;
                return libraryText(library);
            },
            "3:Jazz:/music/jazz:1:0" },
        { "RemoveLibrary", [](ZelTaskManager &m) { m.addRemoveLibraryTask(jazz, listener); }, ttRemoveLibrary,
            listener, true,
            [](QDataStream &in) {
                ZelLibrary library;
                in >> library;
                return libraryText(library);
            },
            "3:Jazz:/music/jazz:1:0" },
        { "ReactivateServer",
            [](ZelTaskManager &m) {
                // Name, sorting and the transcoding flag come first in the payload, then the
                // categories as a list of pairs. One category is on and one off, so a flag lost or
                // fixed on the way would show.
                m.addReactivateServerTask(QStringLiteral("Den"), QStringLiteral("Genre"), true,
                    { { QStringLiteral("artist"), true }, { QStringLiteral("composer"), false } }, listener);
            },
            ttReactivateServer, listener, true,
            [](QDataStream &in) {
                QString name;
                QString sorting;
                bool transcoding = false;
                QList<QPair<QString, bool>> categories;
                in >> name >> sorting >> transcoding;
                zelReadList(in, categories);
                // The flag is printed as a number, so true becomes the "1" in "Den Genre 1".
                QStringList texts { name, sorting, QString::number(transcoding) };
                for (const auto &category : categories)
                    texts.append(QStringLiteral("%1=%2").arg(category.first).arg(category.second));
                return texts.join(QLatin1Char(' '));
            },
            "Den Genre 1 artist=1 composer=0" },
        { "CancelCurrentProcess", [](ZelTaskManager &m) { m.addCancelCurrentProcessTask(); },
            ttCancelCurrentProcess, -1, true, nothing, QString() },
        { "DownloadCoverArts",
            [](ZelTaskManager &m) {
                // This builder takes no listener, so the task must carry -1. The same holds for
                // the request by address below.
                m.addDownloadCoverArtsTask(
                    { ZelAlbum(4, 3, QStringLiteral("Blue")), ZelAlbum(5, 3, QStringLiteral("Red")) });
            },
            ttDownloadCoverArts, -1, true,
            [](QDataStream &in) {
                // The list reader takes the count and then each album. Ids and names are compared,
                // while the other album fields are only read past.
                QList<ZelAlbum> albums;
                zelReadList(in, albums);
                QStringList texts;
                for (const ZelAlbum &album : albums)
                    texts.append(QStringLiteral("%1 %2").arg(album.id).arg(album.Name));
                return texts.join(QLatin1Char(';'));
            },
            "4 Blue;5 Red" },
        { "DownloadCoverArtFromUrl",
            [](ZelTaskManager &m) {
                // The album is written before the address. Swapped, the reader would take the
                // bytes of the address for an album.
                m.addDownloadCoverArtFromUrlTask(
                    ZelAlbum(4, 3, QStringLiteral("Blue")), QStringLiteral("http://x.invalid/c.png"));
            },
            ttDownloadCoverArtFromUrl, -1, true,
            [](QDataStream &in) {
                ZelAlbum album;
                QString address;
                in >> album >> address;
                return QStringLiteral("%1 %2").arg(album.id).arg(address);
            },
            "4 http://x.invalid/c.png" },
        { "GetCoverArt", [](ZelTaskManager &m) { m.addGetCoverArtTask(8, listener); }, ttGetCoverArt,
            listener, true,
            [](QDataStream &in) {
                qint64 id = 0;
                in >> id;
                return QString::number(id);
            },
            "8" },
        { "SetCoverArt",
            [](ZelTaskManager &m) {
                // The sides differ, so width and height cannot be mixed up unnoticed, and the
                // plain red gives every pixel a known colour.
                QImage image(4, 2, QImage::Format_RGB32);
                image.fill(Qt::red);
                m.addSetCoverArtTask(ZelArtist(6, QStringLiteral("Mira")),
                    ZelAlbum(4, 3, QStringLiteral("Blue")), image, listener);
            },
            ttSetCoverArt, listener, true,
            [](QDataStream &in) {
                // Artist, album and image are written in this order. Qt streams an image as PNG,
                // which loses nothing, so the pixel read back is exactly #ff0000.
                ZelArtist artist;
                ZelAlbum album;
                QImage image;
                in >> artist >> album >> image;
                return QStringLiteral("%1 %2 %3x%4 %5")
                    .arg(artist.Name)
                    .arg(album.id)
                    .arg(image.width())
                    .arg(image.height())
                    .arg(QColor(image.pixel(0, 0)).name());
            },
            "Mira 4 4x2 #ff0000" },
        { "GetScaledCoverArts",
            [](ZelTaskManager &m) {
                // The ids travel as a set. They are given out of order here and sorted by
                // idsText() before the comparison, as a set promises no order.
                m.addGetScaledCoverArtsTask({ 3, 1, 2 }, listener);
            },
            ttGetScaledCoverArts, listener, true,
            [](QDataStream &in) {
                QSet<qint64> ids;
                zelReadSet(in, ids);
                return idsText(ids.values());
            },
            "1,2,3" },
        { "CleanupTracks", [](ZelTaskManager &m) { m.addCleanupTracksTask(twoTracks()); }, ttCleanupTracks,
            -1, true, tracksText, "7 Track 7;9 Track 9" },
        { "GetLibrariesInfoSummary",
            [](ZelTaskManager &m) { m.addGetLibrariesInfoSummaryTask(listener, -1); },
            ttGetLibrariesInfoSummary, listener, true,
            [](QDataStream &in) {
                // Starts at 0 so that the expected -1 can only come from the payload. The -1 here
                // is the library id passed as the second argument, not a missing listener.
                qint64 id = 0;
                in >> id;
                return QString::number(id);
            },
            "-1" },
        { "GetDefaultServerSettings", [](ZelTaskManager &m) { m.addGetDefaultServerSettingsTask(listener); },
            ttGetDefaultServerSettings, listener, true, nothing, QString() },
        { "ShutdownServer", [](ZelTaskManager &m) { m.addShutdownServerTask(); }, ttShutdownServer, -1, true,
            nothing, QString() },
        { "GetServerVersion", [](ZelTaskManager &m) { m.addGetServerVersionTask(listener); },
            ttGetServerVersion, listener, true, nothing, QString() },
        { "GetFilePermissions",
            [](ZelTaskManager &m) {
                m.addGetFilePermissionsTask(
                    { { QStringLiteral("/a"), true }, { QStringLiteral("/b"), false } }, listener);
            },
            ttGetFilePermissions, listener, true,
            [](QDataStream &in) {
                // The map's stream form: count, then the pairs from the
                // greatest key down.
                quint32 count = 0;
                in >> count;
                // The map is read by hand and not into a QMap, which would sort the keys again and
                // hide the order in which they were written. "/b" comes before "/a" in the result
                // for this reason.
                QStringList texts { QString::number(count) };
                for (quint32 i = 0; i < count; ++i) {
                    QString key;
                    bool value = false;
                    in >> key >> value;
                    texts.append(QStringLiteral("%1=%2").arg(key).arg(value));
                }
                return texts.join(QLatin1Char(' '));
            },
            "2 /b=0 /a=1" },
        { "SetServerSettings",
            [](ZelTaskManager &m) {
                // Three value types on purpose: a bool, an int and a string of digits, which has
                // to arrive as a string and not as a number.
                m.addSetServerSettingsTask(
                    { { QStringLiteral("EmbedTags"), true }, { QStringLiteral("ToggleGapless"), 8 },
                        { QStringLiteral("Port"), QStringLiteral("56565") } },
                    listener);
            },
            ttSetServerSettings, listener, true,
            [](QDataStream &in) {
                QList<QPair<QString, QVariant>> pairs;
                // The values are variants, so the list reader is given a function of its own for
                // reading one pair.
                zelReadList(in, pairs, zelReadVariantPair);
                QStringList texts;
                // The type name is part of the text because toString() alone would give 56565 for
                // a number and for a string alike.
                for (const auto &pair : pairs)
                    texts.append(QStringLiteral("%1=%2:%3")
                                     .arg(pair.first, pair.second.typeName(), pair.second.toString()));
                return texts.join(QLatin1Char(' '));
            },
            "EmbedTags=bool:true ToggleGapless=int:8 Port=QString:56565" },
        { "GetServerSettings",
            [](ZelTaskManager &m) {
                // The keys are compared in the order given; unlike the id sets, this is a list.
                m.addGetServerSettingsTask(
                    { QStringLiteral("EmbedTags"), QStringLiteral("Transcoding") }, listener);
            },
            ttGetServerSettings, listener, true,
            [](QDataStream &in) {
                QStringList keys;
                zelReadList(in, keys);
                return keys.join(QLatin1Char(','));
            },
            "EmbedTags,Transcoding" },
        { "GetNowPlayingUPnP", [](ZelTaskManager &m) { m.addGetNowPlayingUPnPTask(listener); },
            ttGetNowPlayingUPnP, listener, true, nothing, QString() },
        { "GetListToEdit",
            [](ZelTaskManager &m) { m.addGetListToEditTask(listener, QStringLiteral("Genre")); },
            ttGetListToEdit, listener, true,
            [](QDataStream &in) {
                // The kind is the whole payload. The listener, passed first here, goes into the
                // task and not into the data.
                QString kind;
                in >> kind;
                return kind;
            },
            "Genre" },
        { "ApplyEditedList",
            [](ZelTaskManager &m) {
                // Each item has one of its two flags set, a different one in each, so swapped
                // flags would show: "4:Bop:1:0" is a sub item and "5:Old:0:1" one to delete.
                m.addApplyEditedListTask(QStringLiteral("Genre"),
                    { ZelEditedListItem(4, QStringLiteral("Bop"), true),
                        ZelEditedListItem(5, QStringLiteral("Old"), false, true) });
            },
            ttApplyEditedList, -1, true,
            [](QDataStream &in) {
                // The kind is written in front of the list, so it has to be read before
                // zelReadList() looks for the count.
                QString kind;
                QList<ZelEditedListItem> items;
                in >> kind;
                zelReadList(in, items);
                QStringList texts { kind };
                for (const ZelEditedListItem &item : items)
                    texts.append(QStringLiteral("%1:%2:%3:%4")
                                     .arg(item.id)
                                     .arg(item.name)
                                     .arg(item.subItem)
                                     .arg(item.toDelete));
                return texts.join(QLatin1Char(' '));
            },
            "Genre 4:Bop:1:0 5:Old:0:1" },
        { "UpdatePlaylist",
            [](ZelTaskManager &m) {
                // Two entries of different type codes, 1 with id 7 and 2 with id 1. With unequal
                // numbers in each entry, a swap of code and id would be seen in "1/7 2/1".
                ZelPlaylist playlist(2, QStringLiteral("Mix"));
                playlist.entries = { ZelPlaylistEntry(1, 7), ZelPlaylistEntry(2, 1) };
                m.addUpdatePlaylistTask(playlist, listener);
            },
            ttUpdatePlaylist, listener, true,
            [](QDataStream &in) {
                ZelPlaylist playlist;
                in >> playlist;
                // The playlist's own id and name come first, then one "type/id" text per entry in
                // playlist order.
                QStringList texts { QString::number(playlist.id), playlist.Name };
                for (const ZelPlaylistEntry &entry : playlist.entries)
                    texts.append(QStringLiteral("%1/%2").arg(entry.typeCode()).arg(entry.idEntry()));
                return texts.join(QLatin1Char(' '));
            },
            "2 Mix 1/7 2/1" },
        { "RemovePlaylist", [](ZelTaskManager &m) { m.addRemovePlaylistTask(2, true, listener); },
            ttRemovePlaylist, listener, true,
            [](QDataStream &in) {
                // Id first, then the flag that tells whether the file is to be deleted too.
                qint64 id = 0;
                bool deleteFile = false;
                in >> id >> deleteFile;
                return QStringLiteral("%1 %2").arg(id).arg(deleteFile);
            },
            "2 1" },
        { "UpdateRadio",
            [](ZelTaskManager &m) {
                // The id is not set and keeps the default of -1, which the expected text shows in
                // front of the title.
                ZelRadio radio;
                radio.Title = QStringLiteral("Harbour FM");
                radio.Url = QStringLiteral("http://radio.example.invalid/h");
                m.addUpdateRadioTask(radio, listener);
            },
            ttUpdateRadio, listener, true,
            [](QDataStream &in) {
                ZelRadio radio;
                in >> radio;
                return QStringLiteral("%1 %2 %3").arg(radio.id).arg(radio.Title, radio.Url);
            },
            "-1 Harbour FM http://radio.example.invalid/h" },
        { "RemoveRadio", [](ZelTaskManager &m) { m.addRemoveRadioTask(5, listener); }, ttRemoveRadio,
            listener, true,
            [](QDataStream &in) {
                qint64 id = 0;
                in >> id;
                return QString::number(id);
            },
            "5" },
        { "GetRadioInfos", [](ZelTaskManager &m) { m.addGetRadioInfosTask(listener); }, ttGetRadioInfos,
            listener, true, nothing, QString() },
        { "ListNetworkShare",
            [](ZelTaskManager &m) {
                // The path is sent as a list of its parts; the slash in "nas/music" is added by
                // the reader below for the comparison only.
                m.addListNetworkShareTask({ QStringLiteral("nas"), QStringLiteral("music") },
                    ZelAuthToken(QStringLiteral("ann"), QStringLiteral("s3cret")), listener);
            },
            ttListNetworkShare, listener, true,
            [](QDataStream &in) {
                // The token follows the path in the payload, and both its login and its password
                // must come back as they were given.
                QStringList path;
                ZelAuthToken auth;
                zelReadList(in, path);
                in >> auth;
                return QStringLiteral("%1 %2 %3")
                    .arg(path.join(QLatin1Char('/')), auth.login(), auth.password());
            },
            "nas/music ann s3cret" },
        { "AddNetworkShare",
            [](ZelTaskManager &m) {
                // A path of one part, with the same layout as in the listing request: the list of
                // parts and then the token.
                m.addAddNetworkShareTask({ QStringLiteral("nas") },
                    ZelAuthToken(QStringLiteral("ann"), QStringLiteral("pw")), listener);
            },
            ttAddNetworkShare, listener, true,
            [](QDataStream &in) {
                QStringList path;
                ZelAuthToken auth;
                zelReadList(in, path);
                in >> auth;
                return QStringLiteral("%1 %2 %3")
                    .arg(path.join(QLatin1Char('/')), auth.login(), auth.password());
            },
            "nas ann pw" },
        { "ForceServerUpdate", [](ZelTaskManager &m) { m.addForceServerUpdateTask(listener); },
            ttForceServerUpdate, listener, true, nothing, QString() },
        { "RemoveTracks", [](ZelTaskManager &m) { m.addRemoveTracksTask(twoTracks(), listener); },
            ttRemoveTracks, listener, true, tracksText, "7 Track 7;9 Track 9" },
        { "GetTracksForUpdate", [](ZelTaskManager &m) { m.addGetTracksForUpdateTask(jazz, listener); },
            ttGetTracksForUpdate, listener, true,
            [](QDataStream &in) {
                ZelLibrary library;
                in >> library;
                return libraryText(library);
            },
            "3:Jazz:/music/jazz:1:0" },
        { "EmbedTagsToTracks", [](ZelTaskManager &m) { m.addEmbedTagsToTracksTask(ZelLibrary(), listener); },
            ttEmbedTagsToTracks, listener, true,
            [](QDataStream &in) {
                // A default library has the id -1, and that is all the row checks; the rest of the
                // record is read so that the stream ends up empty.
                ZelLibrary library;
                in >> library;
                return QString::number(library.id);
            },
            "-1" },
        { "GetFullTrackInfos", [](ZelTaskManager &m) { m.addGetFullTrackInfosTask(listener); },
            ttGetFullTrackInfos, listener, true, nothing, QString() },
        { "GetTracksByIds",
            [](ZelTaskManager &m) {
                // Given as 9 and 7, expected as "7,9": the ids are a set, and the text is sorted.
                m.addGetTracksByIdsTask({ 9, 7 }, listener);
            },
            ttGetTracksByIds, listener, true,
            [](QDataStream &in) {
                QSet<qint64> ids;
                zelReadSet(in, ids);
                return idsText(ids.values());
            },
            "7,9" },
        { "GetAllTrackFailures", [](ZelTaskManager &m) { m.addGetAllTrackFailuresTask(listener); },
            ttGetAllTrackFailures, listener, true, nothing, QString() },
        { "EraseAllTrackFailure", [](ZelTaskManager &m) { m.addEraseAllTrackFailureTask(listener); },
            ttEraseAllTrackFailure, listener, true, nothing, QString() },
        { "GetTrackFailuresInfo", [](ZelTaskManager &m) { m.addGetTrackFailuresInfoTask(listener); },
            ttGetTrackFailuresInfo, listener, true, nothing, QString() },
    };
    return all;
}

} // namespace

// Each test that builds requests makes a manager of its own, with no link that would take tasks
// away. What a builder queued is therefore still there to be examined, and no test sees the
// requests of another.
class TestTaskBuilders : public QObject
{
    Q_OBJECT

private slots:
    // Guards the table itself. It starts from all type numbers below the count and takes out those
    // no builder sends, so a newly added type fails here until it has a row or is excluded by
    // name.
    void everyTypeTheFrontendSendsHasOneRow()
    {
        // Every type but the link's own ping and the retired ones, once.
        QSet<int> expected;
        for (int type = 0; type < ZEL_TASK_TYPE_COUNT; ++type)
            expected.insert(type);
        for (int type : { ttNoneNA, ttPing, ttMakeOrFindAlbum_deprecated, ttGetCategoryTree_deprecated,
                 ttSaveCategoryTree_deprecated })
            expected.remove(type);
        QSet<int> types;
        for (const Case &each : cases())
            types.insert(each.type);
        // Two rows with the same type would collapse into one element of the set, which would make
        // it smaller than the table.
        QCOMPARE(types.size(), int(cases().size()));
        // Comparing sets finds both a type without a row and a row for a type that should not be
        // sent.
        QCOMPARE(types, expected);
    }

    void builderFillsTheRequest_data()
    {
        // Only the index goes through Qt Test's data table, which needs types known to the
        // meta-object system; the row itself is looked up by the test.
        QTest::addColumn<int>("index");
        for (int i = 0; i < cases().size(); ++i)
            QTest::newRow(cases().at(i).name) << i;
    }

    void builderFillsTheRequest()
    {
        QFETCH(int, index);
        const Case &expected = cases().at(index);
        // A new manager for every row, so exactly one task may be in the queue after the builder
        // has run. A builder that queued a second request, or none, fails the size check.
        ZelTaskManager manager;
        expected.build(manager);

        // The copy of the list is kept because the reference to the task below points into it.
        const QList<ZelTaskPtr> queued = manager.queuedTasks();
        QCOMPARE(queued.size(), 1);
        const ZelTaskPtr &task = queued.first();
        QCOMPARE(task->taskType, expected.type);
        QCOMPARE(task->status, int(ZelTask::tsNew));
        QCOMPARE(task->listenerId, expected.listenerId);
        QCOMPARE(task->oneShot, expected.oneShot);
        // A request that has only been queued still has the sequence number 0.
        QCOMPARE(task->seqNumber, 0u);

        QDataStream in(task->payload());
        // The payload was written with this stream version. Another one could read the same bytes
        // differently.
        in.setVersion(ZEL_STREAM_VERSION);
        // Has to come before the two checks after it: the reader moves the stream, and only then
        // do its status and position say anything.
        QCOMPARE(expected.read(in), expected.expected);
        // Catches a payload that is too short: reading past its end changes the status, even if
        // the text happened to match.
        QCOMPARE(in.status(), QDataStream::Ok);
        // Everything written was read: nothing more, nothing less.
        QVERIFY(in.atEnd());
    }

    void coverBuildersLogTheirLine_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("line");
        // Qt Test compares the type of each value with its column at run time, so the enum value
        // is converted to int first.
        QTest::newRow("GetCoverArt") << int(ttGetCoverArt) << "GetCoverArt task";
        QTest::newRow("SetCoverArt") << int(ttSetCoverArt) << "SetCoverArt task";
        QTest::newRow("GetScaledCoverArts") << int(ttGetScaledCoverArts) << "GetScaledCoverArts task";
    }

    void coverBuildersLogTheirLine()
    {
        QFETCH(int, type);
        QFETCH(QString, line);
        // Created before the builder runs, since the line is logged while the request is being
        // built.
        LogCapture log;
        ZelTaskManager manager;
        for (const Case &each : cases()) {
            // Reuses the builder from the table, found by its type. As each type has one row,
            // exactly one request is made.
            if (each.type == type)
                each.build(manager);
        }
        // The count compares whole lines, so text added to the line would fail the test, and so
        // would logging it twice.
        QCOMPARE(log.texts().count(line), 1);
    }

    void requestsQueueInCallOrder()
    {
        ZelTaskManager manager;
        // The numbers are listener ids and play no part in the order, which is checked by task
        // type only.
        manager.addGetLibrariesTask(1);
        manager.addGetServerVersionTask(2);
        manager.addListenProgressTask(3);
        QList<int> types;
        for (const ZelTaskPtr &task : manager.queuedTasks())
            types.append(task->taskType);
        QCOMPARE(types, (QList<int> { ttGetLibraries, ttGetServerVersion, ttListenProgress }));
    }

    void missingStopFileQuitsWithinASecond()
    {
        QTemporaryDir store;
        // The slash is needed because file names are appended directly to this path, as in the
        // next line.
        setAppStoreDir(store.path() + QLatin1Char('/'));
        const QString stopFile = appStoreDir() + QStringLiteral("doNotStopClientFile");
        QFile file(stopFile);
        // Opening for writing creates the file. It must exist before the manager does, or the
        // first check would already report it missing.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        LogCapture log;
        ZelTaskManager manager;
        // Connected while the file is still there, so a signal sent too early would be counted as
        // well.
        QSignalSpy quit(&manager, &ZelTaskManager::quitProgram);
        // While the file is there, nothing happens.
        QVERIFY(!quit.wait(ZelTaskManager::STOP_FILE_CHECK_MS + 300));
        // Started just before the file is removed, so the time measured includes the whole wait
        // for the next check.
        QElapsedTimer timer;
        timer.start();
        QVERIFY(QFile::remove(stopFile));
        // The limit of 5 seconds only keeps the test from waiting forever; how quick the signal
        // really was is checked with the timer.
        QVERIFY(quit.wait(5000));
        // The file can vanish right after a check, so up to one full interval may pass before it
        // is missed. The second interval is slack for a busy machine.
        QVERIFY2(timer.elapsed() < 2 * ZelTaskManager::STOP_FILE_CHECK_MS,
            qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(log.texts().count(QStringLiteral("Stop file not found. Killing Corvane.")), 1);
        // Once only: the watch ends with the signal.
        QVERIFY(!quit.wait(ZelTaskManager::STOP_FILE_CHECK_MS + 300));
        // Still one after more than another interval, although the file remains missing.
        QCOMPARE(quit.count(), 1);
        // The directory is set for the whole process, and the temporary one is deleted when this
        // function ends, so the setting must not keep pointing to it.
        setAppStoreDir(QString());
    }
};

QTEST_MAIN(TestTaskBuilders)
#include "tst_taskbuilders.moc"
