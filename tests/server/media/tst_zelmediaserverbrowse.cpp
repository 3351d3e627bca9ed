/*
 * Tests drive a running media server over loopback with SOAP Browse and Search calls and plain
 * HTTP requests, then compare the parsed DIDL-Lite answers with a small known library.
 * initTestCase fills the database, notes the ids it was given and starts the server last; the test
 * slots then share that one library and server. Replies go through parseDidl, and column picks one
 * property out of each object so that whole lists can be compared. A few tests skip the network
 * and call the delegate's static parsing, matching and client detection functions. Tests that
 * change root categories, sorting or settings set them back, because later tests use the same
 * server.
 */
#include "logcapture.h"
#include "loopbackmediaserver.h"
#include "peerprocess.h"
#include "rawhttpclient.h"
#include "scratchstore.h"
#include "serversettings.h"
#include "upnpcontrol.h"
#include "zelcategorytree.h"
#include "zelfulltrackinfo.h"
#include "zelhttprequestcontext.h"
#include "zelmediadb.h"
#include "zelmediadbcache.h"
#include "zelmediaserverdelegate.h"
#include "zelplaylist.h"
#include "zelradio.h"

#include <QFile>
#include <QtTest>

using UpnpTest::XmlTexts;

namespace {
// One object of a DIDL-Lite answer: its attributes, the texts of its
// elements by qualified name, and its res element's attributes.
struct DidlObject
{
    // Local name of the object's tag; the tests expect "container" or "item" here.
    QString element;
    QMap<QString, QString> attributes;
    // A multi map keeps every text when an element is repeated, and value() then gives the one
    // inserted last.
    QMultiMap<QString, QString> texts;
    // Also holds the key "class@name", which parseDidl fills from the name attribute of upnp:class
    // and not from res.
    QMap<QString, QString> resource;
    // An absent element and an empty one both read as an empty string, so tests that need an
    // element to be missing ask texts.contains() instead.
    QString text(const QString &name) const { return texts.value(name); }
};

// Walks the XML by nesting depth: depth 1 is the document element, depth 2 an object, depth 3 a
// property of the object opened last. Broken XML ends the loop early and returns the objects read
// so far, so a caller that cares passes ok; an empty text also counts as an error and gives an
// empty list.
QList<DidlObject> parseDidl(const QString &didl, bool *ok = nullptr)
{
    QList<DidlObject> objects;
    QXmlStreamReader reader(didl);
    int depth = 0;
    QString current;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 2) {
                DidlObject object;
                object.element = reader.name().toString();
                for (const QXmlStreamAttribute &attribute : reader.attributes())
                    object.attributes.insert(
                        attribute.qualifiedName().toString(), attribute.value().toString());
                // The object is stored as soon as it opens, so the depth 3 branch can always reach
                // it through objects.last().
                objects.append(object);
            } else if (depth == 3) {
                current = reader.qualifiedName().toString();
                // Attributes have to be read before readElementText() below, which moves the
                // reader on to the end tag.
                if (current == QLatin1String("res"))
                    for (const QXmlStreamAttribute &attribute : reader.attributes())
                        objects.last().resource.insert(
                            attribute.qualifiedName().toString(), attribute.value().toString());
                if (current == QLatin1String("upnp:class") && reader.attributes().hasAttribute("name"))
                    objects.last().resource.insert(
                        QStringLiteral("class@name"), reader.attributes().value("name").toString());
                objects.last().texts.insert(current, reader.readElementText());
                // readElementText() has already consumed the end tag, so the isEndElement branch
                // will not see it. Without this step the depth would grow by one with each
                // property, and the next object would no longer be met at depth 2.
                --depth;
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    if (ok)
        *ok = !reader.hasError();
    return objects;
}

// A name starting with '@' picks an attribute, any other name an element text: "@id" gives the
// ids, "dc:title" the titles. An object without the property adds an empty string, so the result
// keeps one value for each object and positions still line up.
QStringList column(const QList<DidlObject> &objects, const QString &name)
{
    QStringList values;
    for (const DidlObject &object : objects)
        values.append(
            name.startsWith(QLatin1Char('@')) ? object.attributes.value(name.mid(1)) : object.text(name));
    return values;
}

// Ids are compared in their percent-encoded form, as the server sends them, where %20 is a space
// and %21 an exclamation mark. When a number is put into an id, arg() is called on the literal
// part only or relies on %1 being the lowest marker, because arg() would take %20 and %21 for
// place markers too.
const QString allTracksId = QStringLiteral("%20%21%21All%20Tracks");
const QString radiosId = QStringLiteral("%20%21%21Radios");
} // namespace

// Browse, Search and the DIDL-Lite descriptions over a small library: three
// albums, a playlist and two stations, served by the real device on
// loopback.
class TestZelMediaServerBrowse : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration, so the server goes before the
    // database and the scratch directory outlives both. Keep that order when adding members.
    ScratchStore m_store;
    LogCapture m_log;
    std::unique_ptr<ZelMediaDb> m_db;
    LoopbackMediaServer m_server;
    QMap<QString, qint64> m_tracks; // by title (file name when untitled)
    // The ids stay -1 until initTestCase stores the objects and copies back the ids they were
    // given.
    qint64 m_jazz = -1;
    qint64 m_talk = -1;
    qint64 m_playlist = -1;
    qint64 m_cover = -1;
    // Requests go to this port, while the addresses expected in the descriptions spell out 56565
    // as text.
    const quint16 m_port = ServerSettings::DEFAULT_PORT;

    // Stores one track with its album, artists, genres and instruments, and returns the new track
    // id. The id is also noted in m_tracks under the title, or under the file name when the title
    // is empty, so titles have to be unique: a repeated one would replace the earlier entry and
    // make m_tracks.size() too small.
    qint64 addTrack(const QString &album, const QString &albumArtist, int year, const QString &title,
        const QString &fileName, const QStringList &artists, const QStringList &genres = {},
        const QStringList &instruments = {})
    {
        ZelFullTrackInfo info;
        info.album = m_db->findOrCreateAlbum(
            albumArtist, ZelAlbum(-1, 1, album, m_store.dir() + album), true, false);
        // Year 0 stands for no year: trackDescription expects no dc:date for "Lover", which is
        // stored this way.
        info.album.Year = year;
        info.albumArtist = ZelArtist(-1, albumArtist);
        info.track.idLibrary = 1;
        info.track.Title = title;
        info.track.FileName = fileName;
        info.track.FilePath = m_store.dir() + album;
        // In seconds: 125 is 2 * 60 + 5, which trackDescription expects as 0:02:05.000.
        info.track.Duration = 125;
        info.track.SampleRate = 44100;
        info.track.BitsPerSample = 16;
        // Taken before the insert below, so the first track gets 1 and the eighth gets 8, counted
        // over the whole library and not for each album.
        info.track.TrackNumber = uint(m_tracks.size() + 1);
        for (const QString &artist : artists)
            info.artists.append(ZelArtist(-1, artist));
        for (const QString &genre : genres)
            info.genres.append(ZelGenre(-1, -1, genre));
        for (const QString &instrument : instruments)
            info.instruments.append(ZelInstrument(-1, instrument));
        // QVERIFY returns without a value and so does not fit a method that returns an id. A
        // failed store only leaves a warning in the output, and the tests that use the track fail
        // later.
        if (!m_db->updateFullTrackInfo(info))
            qWarning("track %s not stored whole", qPrintable(title));
        m_tracks.insert(title.isEmpty() ? fileName : title, info.track.id);
        return info.track.id;
    }

    // Sends one Browse request and waits for the reply. The flag chooses between the object itself
    // (BrowseMetadata) and its children (BrowseDirectChildren); a count of 0 asks for everything
    // from start on.
    XmlTexts browse(const QString &id, const QByteArray &flag, quint32 start = 0, quint32 count = 0)
    {
        return UpnpTest::soapCall(
            m_port, UpnpTest::contentDirectory, "Browse", UpnpTest::browseArguments(id, flag, start, count));
    }
    XmlTexts children(const QString &id, quint32 start = 0, quint32 count = 0)
    {
        return browse(id, "BrowseDirectChildren", start, count);
    }
    // Helper that shares its name with the test slot search(). QtTest runs only private slots, so
    // this overload is not taken for a test. An empty agent adds no header line of its own; any
    // other is sent as a complete User-Agent line, ending in CRLF.
    XmlTexts search(const QString &container, const QString &criteria, const QByteArray &agent = {})
    {
        return UpnpTest::soapCall(m_port, UpnpTest::contentDirectory, "Search",
            UpnpTest::searchArguments(container, criteria, 0, 0),
            agent.isEmpty() ? QByteArray() : "User-Agent: " + agent + "\r\n");
    }
    // Asks for the track under All Tracks by an id ending in plain ".track"; the server answers
    // with the full id, such as ".track.mp3". An unknown title looks up as id 0, which the server
    // refuses. The result is then a default object with empty texts, since value(0) does not fail
    // on an empty list.
    DidlObject metadataOfTrack(const QString &title)
    {
        const XmlTexts reply
            = browse(allTracksId + QStringLiteral("/%1.track").arg(m_tracks.value(title)), "BrowseMetadata");
        const QList<DidlObject> objects = parseDidl(reply.value("Result"));
        return objects.value(0);
    }

private slots:
    void initTestCase()
    {
        // Both settings change what a track is announced as. With them off, ids end in the suffix
        // of the file itself, which the expected ids rely on; trackOfferedAsWav turns them on for
        // its own rows.
        ServerSettings::setToggleGapless(0);
        ServerSettings::setTranscoding(false);
        m_db = std::make_unique<ZelMediaDb>();
        ZelLibrary library(-1, QStringLiteral("Music"), m_store.dir(), true, false);
        QVERIFY(m_db->updateLibrary(library));
        // addTrack writes library id 1 into its albums and tracks, so the id given here has to be
        // 1.
        QCOMPARE(library.id, qint64(1));

        // The tests count on eight tracks: adding or removing one means changing the literal 8 in
        // the root, paging, search and third-party tests. The titles are chosen for the matching
        // rules: "AB" and "abc" for short keywords, "Lover", "Live Wire" and "Loving You" for
        // words near "love".
        addTrack("Abbey Road", "The Beatles", 1969, "Come Together", "01 Come Together.flac",
            { "The Beatles" }, { "Rock" });
        addTrack("Abbey Road", "The Beatles", 1969, "Something", "02 Something.mp3", { "The Beatles" },
            { "Rock" });
        // The album artist X is not among the track's artists, and there are two genres and two
        // instruments. This one track therefore shows how names are joined, and it is listed under
        // both Guitar and Bass.
        addTrack("Night Songs", "X", 0, "Lover", "lover.mp3", { "Y", "Z" }, { "Rock", "Hard Rock" },
            { "Guitar", "Bass" });
        addTrack("Night Songs", "X", 0, "Live Wire", "live.mp3", { "X" });
        addTrack("Night Songs", "X", 0, QString(), "untitled.mp3", { "X" });
        addTrack("Letters", "Solo", 2001, "AB", "ab.mp3", { "Solo" });
        addTrack("Letters", "Solo", 2001, "abc", "abc.mp3", { "Solo" });
        addTrack("Letters", "Solo", 2001, "Loving You", "loving.mp3", { "Solo" });
        // Files on disk for the size of the resource and for serving.
        QVERIFY(QDir().mkpath(m_store.dir() + "Abbey Road"));
        QFile file(m_store.dir() + "Abbey Road/02 Something.mp3");
        QVERIFY(file.open(QIODevice::WriteOnly));
        // trackDescription expects these 1234 bytes as the size of the resource.
        file.write(QByteArray(1234, 'x'));
        file.close();
        QVERIFY(QDir().mkpath(m_store.dir() + "Letters"));
        QFile ab(m_store.dir() + "Letters/ab.mp3");
        QVERIFY(ab.open(QIODevice::WriteOnly));
        // These two bytes are the body that trackAddressesUnderAnArtist expects when it fetches
        // the track.
        ab.write("ab");
        ab.close();

        // Tied to the album of "Something", so tracks of the other albums have no cover. No image
        // is written here: the tests only compare the address built from the cover's id.
        ZelCoverArt cover(-1, m_store.dir() + "front.png");
        cover.idAlbum = m_db->getTrack(m_tracks.value("Something")).idAlbum;
        QVERIFY(m_db->insertCoverArt(cover));
        m_cover = cover.id;

        // One station has a genre and the other has none, so that radioDescriptions finds one
        // under "Jazz" and the other under "Unknown".
        ZelRadio jazz;
        jazz.Title = QStringLiteral("Night Jazz");
        jazz.Url = QStringLiteral("http://127.0.0.1:9/jazz");
        jazz.genre.Name = QStringLiteral("Jazz");
        QVERIFY(m_db->updateRadio(jazz));
        m_jazz = jazz.id;
        ZelRadio talk;
        talk.Title = QStringLiteral("Talk");
        talk.Url = QStringLiteral("http://127.0.0.1:9/talk");
        QVERIFY(m_db->updateRadio(talk));
        m_talk = talk.id;

        ZelPlaylist playlist(-1, QStringLiteral("Mix"));
        // The first number of an entry tells what the id after it belongs to: 1 goes with a track,
        // 2 with a station. The two tracks stand in the reverse of the order they were stored in,
        // so a listing sorted by id would not pass playlistKeepsItsOrder.
        playlist.entries = { ZelPlaylistEntry(1, m_tracks.value("Something")), ZelPlaylistEntry(2, m_jazz),
            ZelPlaylistEntry(1, m_tracks.value("Come Together")) };
        QVERIFY(m_db->updatePlaylist(playlist));
        m_playlist = playlist.id;

        QVERIFY(m_server.start());
    }

    void cleanupTestCase() { m_server.stop(); }

    void rootListsTheCategoriesInOrder()
    {
        // Four categories are set but five containers are expected, since Libraries comes first
        // without being in the list.
        m_server.delegate->setRootCategories({ ctAlbums, ctAllTracks, ctPlaylists, ctRadios });
        const XmlTexts reply = children(QStringLiteral("0"));
        QCOMPARE(reply.status, 200);
        bool ok = false;
        const QList<DidlObject> objects = parseDidl(reply.value("Result"), &ok);
        QVERIFY(ok);
        QCOMPARE(column(objects, "dc:title"),
            QStringList({ "Libraries", "Albums", "All Tracks", "Playlists", "Radios" }));
        QCOMPARE(column(objects, "@id"),
            QStringList(
                { "%20%21%21Libraries", "%20%21%21Albums", allTracksId, "%20%21%21Playlists", radiosId }));
        QCOMPARE(column(objects, "@parentID"), QStringList(5, QStringLiteral("0")));
        QCOMPARE(objects.at(2).attributes.value("childCount"), QStringLiteral("8"));
        QCOMPARE(objects.at(2).text("upnp:class"), QStringLiteral("object.container.storageFolder"));
        QCOMPARE(objects.at(2).attributes.value("searchable"), QStringLiteral("1"));
        QCOMPARE(reply.value("NumberReturned"), QStringLiteral("5"));
        QCOMPARE(reply.value("TotalMatches"), QStringLiteral("5"));
        QCOMPARE(reply.value("UpdateID"), QStringLiteral("1"));
        // The delegate is shared with the following tests, so the list set above is cleared before
        // they browse the root.
        m_server.delegate->setRootCategories({});
    }

    void paging_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::addColumn<quint32>("count");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("returned");
        // The library has 8 tracks, at positions 0 to 7. "first" and "returned" say which slice of
        // the full list has to come back: start 6 with count 5 reaches only positions 6 and 7, so
        // 2 are returned.
        QTest::newRow("count 0 is everything") << 0u << 0u << 0 << 8;
        QTest::newRow("window inside") << 2u << 3u << 2 << 3;
        QTest::newRow("window over the end") << 6u << 5u << 6 << 2;
        QTest::newRow("count 0 from the middle") << 5u << 0u << 5 << 3;
        QTest::newRow("start at the end") << 8u << 10u << 8 << 0;
        QTest::newRow("start past the end") << 20u << 0u << 20 << 0;
        // The start is the largest 32-bit value. Adding the count of 10 in 32 bits would wrap
        // round to 9, which looks like an ordinary window, yet nothing may be returned. "first" is
        // 0 only because the start does not fit an int; with 0 returned it makes no difference.
        QTest::newRow("no wrap-around") << 4294967295u << 10u << 0 << 0;
    }

    void paging()
    {
        QFETCH(quint32, start);
        QFETCH(quint32, count);
        QFETCH(int, first);
        QFETCH(int, returned);
        // The expected ids come from the server's own full answer, so the test checks how a window
        // is cut out of the list and does not fix the order of the tracks.
        const QStringList all = column(parseDidl(children(allTracksId).value("Result")), "@id");
        QCOMPARE(all.size(), 8);
        const XmlTexts reply = children(allTracksId, start, count);
        QCOMPARE(reply.status, 200);
        const QStringList ids = column(parseDidl(reply.value("Result")), "@id");
        QCOMPARE(ids, all.mid(first, returned));
        QCOMPARE(reply.value("NumberReturned"), QString::number(returned));
        // The real total, also for a page past the end.
        QCOMPARE(reply.value("TotalMatches"), QStringLiteral("8"));
        QVERIFY(m_log.contains(QStringLiteral("Returning %1 elements of 8").arg(returned)));
    }

    void playlistKeepsItsOrder()
    {
        // A playlist's id holds its name and, between "$id$" and "$", its database id. arg()
        // replaces the lowest numbered marker, so it fills %1 and leaves %20 and %21 in the prefix
        // alone.
        const QString playlistId = QStringLiteral("%20%21%21Playlists/Mix$id$%1$").arg(m_playlist);
        const XmlTexts reply = children(playlistId);
        const QList<DidlObject> objects = parseDidl(reply.value("Result"));
        // Entries carry the ids they have under All Tracks and Radios, not ids below the playlist.
        // The ending follows the stored file name, hence .mp3 for one track and .flac for the
        // other.
        QCOMPARE(column(objects, "@id"),
            QStringList({ allTracksId + QStringLiteral("/%1.track.mp3").arg(m_tracks.value("Something")),
                radiosId + QStringLiteral("/%1.radio").arg(m_jazz),
                allTracksId + QStringLiteral("/%1.track.flac").arg(m_tracks.value("Come Together")) }));
        QCOMPARE(column(objects, "@parentID"), QStringList({ allTracksId, radiosId, allTracksId }));
        QCOMPARE(column(objects, "dc:title"), QStringList({ "Something", "Night Jazz", "Come Together" }));
    }

    // The artist's tracks are its own children: a player walking up from a
    // track meets the artist it browsed, not an album it never saw.
    void artistWithOneAlbumListsItsTracks()
    {
        // The slash in the category name is encoded as %2F, so that it is not taken for a
        // separator between the parts of the id. "Solo" has the single album "Letters", which is
        // the case tested here.
        const QString soloId = QStringLiteral("%20%21%21Artists%2FAlbums/Solo");
        const QList<DidlObject> objects = parseDidl(children(soloId).value("Result"));
        QCOMPARE(objects.size(), 3);
        for (const DidlObject &object : objects) {
            QCOMPARE(object.element, QStringLiteral("item"));
            QCOMPARE(object.attributes.value("parentID"), soloId);
            QVERIFY2(object.attributes.value("id").startsWith(soloId + QLatin1Char('/')),
                qPrintable(object.attributes.value("id")));
        }
    }

    // Addresses of a track under the one-album artist and, as listed before,
    // under the album node: both describe and serve the track; a track the
    // artist does not have is refused.
    void trackAddressesUnderAnArtist_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("status");
        const QString solo = QStringLiteral("%20%21%21Artists%2FAlbums/Solo");
        QTest::newRow("under the artist") << solo << "AB" << 200;
        // The album id is not known when the row is written, so %1 holds its place until the test
        // fills it in.
        QTest::newRow("under the album node") << solo + "/Letters$id$%1$"
                                              << "AB" << 200;
        QTest::newRow("another artist's track") << solo << "Something" << 404;
    }

    void trackAddressesUnderAnArtist()
    {
        QFETCH(QString, container);
        QFETCH(QString, title);
        QFETCH(int, status);
        const ZelTrack track = m_db->getTrack(m_tracks.value(title));
        // replace() is needed here and arg() would not do: in the rows without %1, arg() would
        // take the "%2" of "%2F" for the lowest marker and damage the id. In those rows replace()
        // changes nothing.
        container.replace(QLatin1String("%1"), QString::number(track.idAlbum));
        const QString id = container + QStringLiteral("/%1.track.mp3").arg(track.id);
        // An id is already percent-encoded, so with a slash in front it serves as the request path
        // unchanged.
        const RawHttpReply reply = UpnpTest::httpGet(m_port, '/' + id.toUtf8());
        QCOMPARE(reply.status, status);
        if (status != 200)
            return;
        // Only ab.mp3 has this content, so a new row that expects 200 needs the title "AB" or its
        // own expected body.
        QCOMPARE(reply.body, QByteArray("ab"));
        const QList<DidlObject> described = parseDidl(browse(id, "BrowseMetadata").value("Result"));
        QCOMPARE(described.size(), 1);
        QCOMPARE(described.at(0).attributes.value("id"), id);
        // The parent is the container the track was asked under, so each of the two addresses
        // leads back to its own container.
        QCOMPARE(described.at(0).attributes.value("parentID"), container);
    }

    // Every container from the root down, one row for each top container:
    // what a Browse lists names the browsed container as its parent, and
    // BrowseMetadata of each object answers the same id, parentID and
    // childCount. Playlist entries are the exception the ids carry: they are
    // listed under All Tracks and Radios, which their ids name.
    void parentIdsFromTheRootDown_data()
    {
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("sorting");
        QTest::newRow("root") << QStringLiteral("0") << "Classic";
        // In genre sorting the top genres stand in the root.
        QTest::newRow("root in genre sorting") << QStringLiteral("0") << "Genre";
        QList<int> every;
        // Covers the enum values from ctAlbums to ctPlaybackQueue, both included. A category
        // numbered outside this range gets no row.
        for (int type = ctAlbums; type <= ctPlaybackQueue; ++type)
            every.append(type);
        m_server.delegate->setRootCategories(every);
        // QtTest calls a data function after initTestCase, so the server is already running and
        // can supply the rows itself. Each container it lists becomes a row named after its title.
        const QList<DidlObject> top = parseDidl(children(QStringLiteral("0")).value("Result"));
        m_server.delegate->setRootCategories({});
        for (const DidlObject &object : top)
            QTest::newRow(qPrintable(object.text("dc:title"))) << object.attributes.value("id") << "Classic";
    }

    void parentIdsFromTheRootDown()
    {
        QFETCH(QString, top);
        QFETCH(QString, sorting);
        m_server.delegate->setSorting(sorting);
        // A failing QCOMPARE returns from the middle of the function; the guard puts the sorting
        // back on that way out too, so that later tests find it as "Classic".
        const auto classic
            = qScopeGuard([this] { m_server.delegate->setSorting(QStringLiteral("Classic")); });
        const QList<DidlObject> described = parseDidl(browse(top, "BrowseMetadata").value("Result"));
        QCOMPARE(described.size(), 1);
        QCOMPARE(described.at(0).attributes.value("childCount"), children(top).value("TotalMatches"));
        // Queue of containers still to browse: they are taken from the front and children are
        // added at the back, so the tree is walked level by level.
        QStringList pending { top };
        int listed = 0;
        while (!pending.isEmpty()) {
            const QString id = pending.takeFirst();
            const XmlTexts reply = children(id);
            QCOMPARE(reply.status, 200);
            // With its trailing slash the prefix matches single playlists only. The Playlists
            // container itself lists playlists as its own children and follows the normal rule.
            const bool playlist = id.startsWith(QLatin1String("%20%21%21Playlists/"));
            for (const DidlObject &object : parseDidl(reply.value("Result"))) {
                ++listed;
                const QString objectId = object.attributes.value("id");
                const QString parentId = object.attributes.value("parentID");
                QVERIFY2(!objectId.isEmpty() && !object.text("dc:title").isEmpty(), qPrintable(objectId));
                if (playlist)
                    QCOMPARE(parentId, objectId.section(QLatin1Char('/'), 0, -2));
                else
                    QCOMPARE(parentId, id);
                if (object.element == QLatin1String("container")) {
                    // The count a container is listed with is what browsing
                    // it lists: players size their lists and pages by it.
                    QCOMPARE(object.attributes.value("childCount"), children(objectId).value("TotalMatches"));
                    // From the root the walk stops after one level, since each top container has a
                    // row of its own and would otherwise be walked twice.
                    if (top != QLatin1String("0"))
                        pending.append(objectId);
                } else if (objectId.endsWith(QLatin1String(".radio"))) {
                    // Stations have no description of their own.
                    continue;
                }
                const QList<DidlObject> described
                    = parseDidl(browse(objectId, "BrowseMetadata").value("Result"));
                QCOMPARE(described.size(), 1);
                QCOMPARE(described.at(0).attributes.value("id"), objectId);
                QCOMPARE(described.at(0).attributes.value("parentID"), parentId);
                // Where neither answer has a childCount, both sides are empty strings, so the
                // comparison holds for items as well.
                QCOMPARE(
                    described.at(0).attributes.value("childCount"), object.attributes.value("childCount"));
            }
        }
        // A container with nothing below it passes with a count of 0, so the number shows how much
        // a row really checked.
        qInfo("%d objects listed", listed);
    }

    void unknownObjects_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("code");
        // In the ContentDirectory service 701 means that there is no such object and 710 that
        // there is no such container, so Browse and Search answer an unknown id with different
        // codes.
        QTest::newRow("children of an unknown node") << "children"
                                                     << "%20%21%21Nothing/Here" << 701;
        QTest::newRow("metadata of an unknown node") << "metadata"
                                                     << "Nowhere" << 701;
        QTest::newRow("metadata of a radio item") << "metadata" << radiosId + "/1.radio" << 701;
        QTest::newRow("metadata of an unknown track") << "metadata" << allTracksId + "/999.track.mp3" << 701;
        QTest::newRow("metadata of track id 0") << "metadata" << allTracksId + "/0.track" << 701;
        QTest::newRow("search in an unknown container") << "search"
                                                        << "%20%21%21Nothing" << 710;
    }

    void unknownObjects()
    {
        QFETCH(QString, action);
        QFETCH(QString, id);
        QFETCH(int, code);
        XmlTexts reply;
        if (action == QLatin1String("children"))
            reply = children(id);
        else if (action == QLatin1String("metadata"))
            reply = browse(id, "BrowseMetadata");
        else
            reply = search(id, QStringLiteral("(dc:title contains \"x\")"));
        // A UPnP error arrives as a SOAP fault with HTTP status 500; the code that tells the cases
        // apart is in the body.
        QCOMPARE(reply.status, 500);
        QCOMPARE(reply.value("errorCode"), QString::number(code));
    }

    void metadataOfTheRootAndContainers()
    {
        const QList<DidlObject> root
            = parseDidl(browse(QStringLiteral("0"), "BrowseMetadata").value("Result"));
        QCOMPARE(root.size(), 1);
        QCOMPARE(root.at(0).attributes.value("id"), QStringLiteral("0"));
        // The root has no container above it, and DIDL-Lite marks that with the parent id -1.
        QCOMPARE(root.at(0).attributes.value("parentID"), QStringLiteral("-1"));
        QCOMPARE(root.at(0).text("dc:title"), QStringLiteral("Corvane"));
        QCOMPARE(root.at(0).attributes.value("childCount"),
            QString::number(parseDidl(children(QStringLiteral("0")).value("Result")).size()));
        // The empty id is the root too.
        QCOMPARE(column(parseDidl(browse(QString(), "BrowseMetadata").value("Result")), "@id"),
            QStringList { "0" });
        const QList<DidlObject> radios = parseDidl(browse(radiosId, "BrowseMetadata").value("Result"));
        QCOMPARE(radios.at(0).text("dc:title"), QStringLiteral("Radios"));
        QCOMPARE(radios.at(0).attributes.value("parentID"), QStringLiteral("0"));
        const QList<DidlObject> jazz
            = parseDidl(browse(radiosId + QStringLiteral("/Jazz"), "BrowseMetadata").value("Result"));
        QCOMPARE(jazz.at(0).attributes.value("parentID"), radiosId);
        // With fewer categories in the root, its count is what it lists.
        m_server.delegate->setRootCategories({ ctAlbums, ctRadios });
        const QList<DidlObject> fewer
            = parseDidl(browse(QStringLiteral("0"), "BrowseMetadata").value("Result"));
        const qsizetype listed = parseDidl(children(QStringLiteral("0")).value("Result")).size();
        // Both replies are fetched first and the category list is cleared before comparing, since
        // a failing QCOMPARE would return at once and leave the short list in place.
        m_server.delegate->setRootCategories({});
        QCOMPARE(fewer.at(0).attributes.value("childCount"), QString::number(listed));
        // A track under a container that does not exist is still described.
        const XmlTexts track
            = browse(QStringLiteral("Gone/%1.track.mp3").arg(m_tracks.value("Lover")), "BrowseMetadata");
        QCOMPARE(track.value("NumberReturned"), QStringLiteral("1"));
        QCOMPARE(parseDidl(track.value("Result")).at(0).attributes.value("parentID"), QStringLiteral("Gone"));
    }

    void trackDescription()
    {
        const DidlObject something = metadataOfTrack("Something");
        const qint64 id = m_tracks.value("Something");
        // metadataOfTrack asked with an id ending in ".track"; the answer has to give the complete
        // id with the file's suffix.
        QCOMPARE(something.attributes.value("id"), allTracksId + QStringLiteral("/%1.track.mp3").arg(id));
        QCOMPARE(something.attributes.value("parentID"), allTracksId);
        QCOMPARE(something.text("dc:title"), QStringLiteral("Something"));
        QCOMPARE(something.text("dc:date"), QStringLiteral("1969"));
        QCOMPARE(something.text("upnp:album"), QStringLiteral("Abbey Road"));
        QCOMPARE(something.text("upnp:artist"), QStringLiteral("The Beatles"));
        QCOMPARE(something.text("upnp:genre"), QStringLiteral("Rock"));
        QCOMPARE(something.text("upnp:class"), QStringLiteral("object.item.audioItem.musicTrack"));
        // The cover is addressed by its own id directly below the server's address, not below the
        // container of the track.
        QCOMPARE(something.text("upnp:albumArtURI"),
            QStringLiteral("http://127.0.0.1:56565/%1.cover").arg(m_cover));
        // This element appears only for a gapless track; see the last row of trackOfferedAsWav.
        QVERIFY(!something.texts.contains("dc:creator"));
        QCOMPARE(something.text("res"),
            QStringLiteral("http://127.0.0.1:56565/") + allTracksId
                + QStringLiteral("/%1.track.mp3").arg(id));
        QCOMPARE(something.resource.value("size"), QStringLiteral("1234"));
        QCOMPARE(something.resource.value("duration"), QStringLiteral("0:02:05.000"));
        QCOMPARE(something.resource.value("bitsPerSample"), QStringLiteral("16"));
        QCOMPARE(something.resource.value("sampleFrequency"), QStringLiteral("44100"));
        // Only the first three of the four protocolInfo fields are fixed here; what follows the
        // last colon is left open.
        QVERIFY(something.resource.value("protocolInfo").startsWith(QLatin1String("http-get:*:audio/mpeg:")));

        const DidlObject lover = metadataOfTrack("Lover");
        // The album artist comes first, then after a semicolon the track's own artists, joined
        // with commas. Where the only artist is also the album artist, as for "Something", the
        // name stands once.
        QCOMPARE(lover.text("upnp:artist"), QStringLiteral("X; Y, Z"));
        QCOMPARE(lover.text("upnp:genre"), QStringLiteral("Rock - Hard Rock"));
        QVERIFY(!lover.texts.contains("dc:date"));
        QVERIFY(!lover.texts.contains("upnp:albumArtURI"));

        // Stored without a title, so m_tracks knows it by its file name, and the server has to
        // show the file name as the title too.
        const DidlObject untitled = metadataOfTrack("untitled.mp3");
        QCOMPARE(untitled.text("dc:title"), QStringLiteral("untitled.mp3"));
        QCOMPARE(untitled.text("upnp:artist"), QStringLiteral("X"));
        QVERIFY(!untitled.texts.contains("upnp:genre"));
    }

    // A track offered as WAV is announced as what is served: a WAV stream,
    // sized only when one transcoded file of known size is served.
    void trackOfferedAsWav_data()
    {
        QTest::addColumn<uint>("toggleGapless");
        QTest::addColumn<qint64>("cachedSize");
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("creator");
        QTest::newRow("transcoded, size unknown") << 0u << qint64(0) << QString() << false;
        // The announced size is the stored size plus 44 bytes, the length of a plain WAV header:
        // 1000 + 44 = 1044.
        QTest::newRow("transcoded, size known") << 0u << qint64(1000) << QStringLiteral("1044") << false;
        // With gapless on, the known size of 1000 must not be announced; a link to a gapless
        // description appears in dc:creator instead.
        QTest::newRow("gapless") << 1u << qint64(1000) << QString() << true;
    }

    void trackOfferedAsWav()
    {
        QFETCH(uint, toggleGapless);
        QFETCH(qint64, cachedSize);
        QFETCH(QString, size);
        QFETCH(bool, creator);
        ZelTrack track = m_db->getTrack(m_tracks.value("Come Together"));
        // initTestCase writes no file for this track, so the size announced has to come from this
        // stored value.
        track.Size = cachedSize;
        QVERIFY(m_db->updateTrack(track));
        ServerSettings::setTranscoding(true);
        ServerSettings::setToggleGapless(toggleGapless);
        const DidlObject object = metadataOfTrack("Come Together");
        // The settings go back before the first check, because a check that fails returns and
        // would leave them on for the tests that follow.
        ServerSettings::setTranscoding(false);
        ServerSettings::setToggleGapless(0);
        QVERIFY(object.attributes.value("id").endsWith(QStringLiteral("/%1.track.wav").arg(track.id)));
        QVERIFY2(object.resource.value("protocolInfo").startsWith(QLatin1String("http-get:*:audio/x-wav:")),
            qPrintable(object.resource.value("protocolInfo")));
        // A missing size attribute reads as an empty string, which equals the QString() of the
        // rows that expect no size.
        QCOMPARE(object.resource.value("size"), size);
        QCOMPARE(object.texts.contains("dc:creator"), creator);
        if (creator)
            QCOMPARE(object.text("dc:creator"),
                QStringLiteral("http://127.0.0.1:56565/") + allTracksId
                    + QStringLiteral("/%1.gapless.xml").arg(track.id));
    }

    void radioDescriptions()
    {
        const QList<DidlObject> jazz
            = parseDidl(children(radiosId + QStringLiteral("/Jazz")).value("Result"));
        QCOMPARE(jazz.size(), 1);
        const DidlObject &station = jazz.at(0);
        // Browsed through its genre the station has the genre in its id, while a playlist lists
        // the same station directly below Radios.
        QCOMPARE(station.attributes.value("id"), radiosId + QStringLiteral("/Jazz/%1.radio").arg(m_jazz));
        QCOMPARE(station.text("dc:title"), QStringLiteral("Night Jazz"));
        QCOMPARE(station.text("upnp:artist"), QStringLiteral("(radio)"));
        QCOMPARE(station.text("upnp:album"), QStringLiteral("(radio)"));
        QCOMPARE(station.text("upnp:genre"), QStringLiteral("Jazz"));
        QCOMPARE(station.text("upnp:class"), QStringLiteral("object.item.audioItem.musicTrack"));
        QCOMPARE(station.resource.value("class@name"), QStringLiteral("Radio URL"));
        // The resource is the station's own address and not one on this server, and its
        // protocolInfo has all four fields empty.
        QCOMPARE(station.text("res"), QStringLiteral("http://127.0.0.1:9/jazz"));
        QCOMPARE(station.resource.value("protocolInfo"), QStringLiteral(":::"));
        // The address is the station's id with ".cover" in place of ".radio", so it keeps the
        // container it was browsed in.
        QCOMPARE(station.text("upnp:albumArtURI"),
            QStringLiteral("http://127.0.0.1:56565/") + radiosId
                + QStringLiteral("/Jazz/%1.cover").arg(m_jazz));

        const QString unknown = radiosId + QStringLiteral("/Unknown");
        const QList<DidlObject> talk = parseDidl(children(unknown).value("Result"));
        QCOMPARE(column(talk, "dc:title"), QStringList({ "Talk" }));
        QVERIFY(!talk.at(0).texts.contains("upnp:genre"));
    }

    // "titles" are the results in the order expected. An empty "parent" means that the place of
    // the result is not checked. The row name matters: search() treats each row whose name
    // contains "matches all" as one that returns the whole library and ignores its titles.
    void search_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("criteria");
        QTest::addColumn<QByteArray>("agent");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("parent");
        const QString title = QStringLiteral("(dc:title contains \"%1\")");
        const QByteArray generic = "Generic/1.0";
        // Keywords of up to three letters have to equal a whole word, ignoring case, so "ab" finds
        // "AB" but neither "abc" nor "Abbey".
        QTest::newRow("short keyword is exact")
            << "0" << title.arg("ab") << generic << QStringList { "AB" } << allTracksId;
        // "Lover" needs one added letter and "Live" one changed letter. "Loving" is three edits
        // from "love", so "Loving You" stays out.
        QTest::newRow("one edit away")
            << "0" << title.arg("love") << generic << QStringList { "Lover", "Live Wire" } << allTracksId;
        // Both keywords are in the same title, and "togetherr" is one letter away from "Together".
        QTest::newRow("every keyword in one text") << "0" << title.arg("come togetherr") << generic
                                                   << QStringList { "Come Together" } << allTracksId;
        // "abbey" is in the album name and "something" in the title. No single text holds both, so
        // nothing is found.
        QTest::newRow("keywords of two texts")
            << "0" << title.arg("abbey something") << generic << QStringList() << allTracksId;
        // The criteria name the title, but the match is in the artist's name: for this client the
        // other texts of a track are searched as well.
        QTest::newRow("any text matches") << "0" << title.arg("beatls") << generic
                                          << QStringList { "Come Together", "Something" } << allTracksId;
        QTest::newRow("genre text") << "0" << title.arg("hard") << generic << QStringList { "Lover" }
                                    << allTracksId;
        QTest::newRow("empty keyword matches all")
            << "0" << title.arg("") << generic << QStringList() << allTracksId;
        QTest::newRow("no marker matches all") << "0" << QStringLiteral("upnp:class derivedfrom \"x\"")
                                               << generic << QStringList() << allTracksId;
        QTest::newRow("inside a container") << "%20%21%21Artists%2FAlbums/Solo" << title.arg("loving")
                                            << generic << QStringList { "Loving You" } << QString();
        // "Lover" is listed under Guitar and under Bass, but has to come back once, with its
        // address under Guitar.
        QTest::newRow("track under two containers once")
            << "%20%21%21Instruments" << title.arg("lover") << generic << QStringList { "Lover" }
            << QStringLiteral("%20%21%21Instruments/Guitar");
        QTest::newRow("stations below Radios")
            << radiosId << title.arg("jazz") << generic << QStringList { "Night Jazz" } << radiosId;
        QTest::newRow("playlist entries under All Tracks")
            << "%20%21%21Playlists" << title.arg("something") << generic << QStringList { "Something" }
            << allTracksId;
        // This client gets albums instead of tracks: "Lover" and "Live Wire" both match and are on
        // "Night Songs", which is listed once.
        QTest::newRow("iPhone groups in albums") << "0" << title.arg("love") << QByteArray("Mozilla (iPhone)")
                                                 << QStringList { "Night Songs" } << QString();
        QTest::newRow("iPad artist search answers nothing")
            << "0" << QStringLiteral("(upnp:artist contains \"x\")") << QByteArray("Mozilla (iPad)")
            << QStringList() << QString();
    }

    void search()
    {
        QFETCH(QString, container);
        QFETCH(QString, criteria);
        QFETCH(QByteArray, agent);
        QFETCH(QStringList, titles);
        QFETCH(QString, parent);
        const XmlTexts reply = this->search(container, criteria, agent);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.value("UpdateID"), QStringLiteral("1"));
        bool ok = false;
        const QList<DidlObject> objects = parseDidl(reply.value("Result"), &ok);
        QVERIFY(ok);
        const QString tag = QTest::currentDataTag();
        if (tag.contains(QLatin1String("matches all"))) {
            QCOMPARE(objects.size(), 8);
            QCOMPARE(reply.value("TotalMatches"), QStringLiteral("8"));
            return;
        }
        QStringList found = column(objects, "dc:title");
        QCOMPARE(found, titles);
        QCOMPARE(reply.value("NumberReturned"), QString::number(titles.size()));
        QCOMPARE(reply.value("TotalMatches"), QString::number(titles.size()));
        if (titles.isEmpty())
            return;
        if (objects.first().element == QLatin1String("container")) {
            // An album found is its own parent, as the players expect.
            QCOMPARE(objects.first().attributes.value("parentID"), objects.first().attributes.value("id"));
            return;
        }
        // Only the first result is checked for its place. Its parentID need only start with the
        // expected container, so a deeper container passes too.
        if (!parent.isEmpty()) {
            const QString id = objects.first().attributes.value("id");
            QVERIFY2(id.startsWith(parent + QLatin1Char('/')), qPrintable(id));
            QVERIFY2(objects.first().attributes.value("parentID").startsWith(parent), qPrintable(id));
        }
    }

    // The flags are bits for the fields named in the criteria: the title alone gives 0x4, and
    // title with genre gives 0x14, so genre adds 0x10. In 0x12 the other 0x2 comes from the
    // musicArtist class, while the audioItem class adds nothing.
    void searchCriteria_data()
    {
        QTest::addColumn<QString>("criteria");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("keywords");
        QTest::newRow("title") << "dc:title contains \"Let it\")" << 0x4 << "Let it";
        // Just one keyword text is returned, and the description's wins although the title stands
        // before it.
        QTest::newRow("description first")
            << "(dc:title contains \"a\") or (dc:description contains \"b\")" << 0x4 << "b";
        QTest::newRow("artist and album")
            << "(upnp:artist contains \"x\") and (upnp:album contains \"y\")" << 0x3 << "x";
        QTest::newRow("classes") << "upnp:class derivedfrom \"object.container.person.musicArtist\" and "
                                    "upnp:genre contains \"pop\")"
                                 << 0x12 << "pop";
        // A quote that is never closed gives no flags and no text, the same result as criteria
        // without any known field.
        QTest::newRow("no end") << "dc:title contains \"open" << 0 << "";
        QTest::newRow("no marker") << "upnp:class = \"object.item\"" << 0 << "";
        QTest::newRow("without parentheses")
            << "upnp:class derivedfrom \"object.item.audioItem\" and dc:title contains \"a\"" << 0x4 << "a";
        QTest::newRow("escaped quote and backslash")
            << "dc:title contains \"say \\\"hi\\\" \\\\ bye\"" << 0x4 << "say \"hi\" \\ bye";
        QTest::newRow("other backslashes kept") << "dc:title contains \"a\\b\"" << 0x4 << "a\\b";
        QTest::newRow("quote then parenthesis inside")
            << "(dc:title contains \"x\") and (upnp:genre contains \"y\")" << 0x14 << "x";
    }

    void searchCriteria()
    {
        QFETCH(QString, criteria);
        QFETCH(int, flags);
        QFETCH(QString, keywords);
        // Filled beforehand, so the rows that expect an empty text prove that the parser clears it
        // and does not just leave it alone.
        QString text = QStringLiteral("left over");
        QCOMPARE(ZelMediaServerDelegate::parseSearchCriteria(criteria, &text), flags);
        QCOMPARE(text, keywords);
    }

    // Criteria as control points send them, answered by the device: the
    // tracks found, or 708 for criteria cut short.
    void criteriaAsSent_data()
    {
        QTest::addColumn<QString>("criteria");
        QTest::addColumn<QByteArray>("agent");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("error");
        const QByteArray generic = "Generic/1.0";
        const QString audio = QStringLiteral("upnp:class derivedfrom \"object.item.audioItem\"");
        QTest::newRow("title alone") << "dc:title contains \"Wire\"" << generic << QStringList { "Live Wire" }
                                     << 0;
        QTest::newRow("class and title")
            << audio + " and dc:title contains \"Wire\"" << generic << QStringList { "Live Wire" } << 0;
        QTest::newRow("class and title in parentheses")
            << audio + " and (dc:title contains \"Wire\")" << generic << QStringList { "Live Wire" } << 0;
        QTest::newRow("several fields")
            << "(dc:title contains \"Wire\" or upnp:artist contains \"Wire\" or upnp:album contains \"Wire\")"
            << generic << QStringList { "Live Wire" } << 0;
        // The keyword text is "Wire" with its quotes. Splitting into words drops them, so the
        // title still matches.
        QTest::newRow("escaped quotes")
            << "dc:title contains \"\\\"Wire\\\"\"" << generic << QStringList { "Live Wire" } << 0;
        QTest::newRow("escaped backslash")
            << "dc:title contains \"AB\\\\\"" << generic << QStringList { "AB" } << 0;
        // A closing parenthesis too many is accepted, while one that is missing, further down, is
        // answered with 708.
        QTest::newRow("a parenthesis too many")
            << "dc:title contains \"Wire\")" << generic << QStringList { "Live Wire" } << 0;
        // The title "*" is a mark for criteriaAsSent: it stands for all tracks, of which only the
        // number is compared.
        QTest::newRow("class alone lists every track") << audio << generic << QStringList { "*" } << 0;
        QTest::newRow("title search from an iPhone without parentheses")
            << "dc:title contains \"love\"" << QByteArray("Mozilla (iPhone)") << QStringList { "Night Songs" }
            << 0;
        QTest::newRow("quote not closed") << "dc:title contains \"Wire" << generic << QStringList() << 708;
        // The last quote is escaped and so belongs to the text, which leaves the string without an
        // end.
        QTest::newRow("escaped quote at the end")
            << "dc:title contains \"Wire\\\"" << generic << QStringList() << 708;
        QTest::newRow("parenthesis not closed")
            << audio + " and (dc:title contains \"Wire\"" << generic << QStringList() << 708;
        // The open parenthesis is part of the quoted text and needs no partner. The keywords are
        // then "Wire" and "live", both found in "Live Wire".
        QTest::newRow("parenthesis in quotes does not count")
            << "dc:title contains \"Wire (live\"" << generic << QStringList { "Live Wire" } << 0;
        QTest::newRow("one keyword many times")
            << "dc:title contains \"" + QStringLiteral("wire ").repeated(1000) + '"' << generic
            << QStringList { "Live Wire" } << 0;
        QStringList manyKeywords;
        // Runs up to and including the limit, which gives one keyword more than allowed. The
        // number added to each makes them all different.
        for (int i = 0; i <= ZelMediaServerDelegate::maxSearchKeywords; ++i)
            manyKeywords.append(QStringLiteral("wire%1").arg(i));
        QTest::newRow("more keywords than a search holds")
            << "dc:title contains \"" + manyKeywords.join(QLatin1Char(' ')) + '"' << generic << QStringList()
            << 708;
    }

    void criteriaAsSent()
    {
        QFETCH(QString, criteria);
        QFETCH(QByteArray, agent);
        QFETCH(QStringList, titles);
        QFETCH(int, error);
        const XmlTexts reply = search(QStringLiteral("0"), criteria, agent);
        if (error) {
            QCOMPARE(reply.status, 500);
            QCOMPARE(reply.value("errorCode"), QString::number(error));
            return;
        }
        QCOMPARE(reply.status, 200);
        QStringList found = column(parseDidl(reply.value("Result")), "dc:title");
        if (titles == QStringList { "*" }) {
            QCOMPARE(found.size(), m_tracks.size());
            return;
        }
        QCOMPARE(found, titles);
    }

    void keywordMatching_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::newRow("short equal ignoring case") << "ab"
                                                   << "The AB Side" << true;
        QTest::newRow("short not a prefix") << "ab"
                                            << "abc" << false;
        // One letter differs, which a longer keyword would be allowed; at three letters the word
        // has to be equal.
        QTest::newRow("three letters exact") << "abc"
                                             << "abd" << false;
        QTest::newRow("insertion") << "love"
                                   << "Lover" << true;
        QTest::newRow("substitution") << "love"
                                      << "live" << true;
        QTest::newRow("two edits") << "love"
                                   << "loving" << false;
        QTest::newRow("deletion") << "lover"
                                  << "love" << true;
        // Swapping two neighbouring letters counts as two substitutions and not as one edit, so it
        // is too far.
        QTest::newRow("transposition is two") << "abcd"
                                              << "bacd" << false;
        // The title splits into "Rock", "n" and "Roll", and the first of them matches. In the next
        // row the underscore keeps "hard_rock" one word.
        QTest::newRow("punctuation splits") << "rock"
                                            << "Rock'n'Roll" << true;
        QTest::newRow("underscore joins") << "rock"
                                          << "hard_rock" << false;
        QTest::newRow("non-Latin") << "\u00e9t\u00e9"
                                   << "\u00c9T\u00c9" << true;
        // The lengths differ by 2, so one edit can never be enough. Working out the full distance
        // would take a table of about 25 million cells for this one word.
        QTest::newRow("long keyword stays cheap") << QString(5000, 'a') << QString(5000, 'a') + "bb" << false;
    }

    void keywordMatching()
    {
        QFETCH(QString, keyword);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        QCOMPARE(ZelMediaServerDelegate::textMatchesKeywords({ keyword }, text), matches);
        // Checks the matcher against its definition: a keyword of more than three letters matches
        // when some word of the text is at most one edit away. Shorter keywords follow the exact
        // rule instead, and the row with 5000 letters is left out because editDistance would be
        // run on it in full.
        if (keyword.size() > 3 && keyword.size() < 100) {
            bool close = false;
            for (const QString &word : ZelMediaServerDelegate::splitWords(text))
                close = close || ZelMediaServerDelegate::editDistance(keyword, word) <= 1;
            QCOMPARE(close, matches);
        }
    }

    // Tags may hold accents decomposed (a letter and a combining mark) and
    // players send them composed, or the other way round: both are one word
    // and match alike.
    void composedAndDecomposedTextsMatch_data()
    {
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::newRow("composed keyword, decomposed title") << "\u00e9t\u00e9"
                                                            << "E\u0301te\u0301 indien" << true;
        QTest::newRow("decomposed keyword, composed title") << "e\u0301te\u0301"
                                                            << "\u00c9t\u00e9 indien" << true;
        // The keyword is "cafés" and the word "Café": one edit apart once both are in the same
        // form. If the combining mark counted as a letter of its own, the distance would be
        // larger.
        QTest::newRow("loose match across forms") << "cafe\u0301s"
                                                  << "Caf\u00e9 Society" << true;
        QTest::newRow("the accent still counts") << "ete"
                                                 << "E\u0301te\u0301" << false;
        // If the combining mark ended a word, the title would contain the word "te" and match. No
        // match shows that the word stays whole.
        QTest::newRow("a mark does not cut a word") << "te"
                                                    << "E\u0301te\u0301" << false;
    }

    void composedAndDecomposedTextsMatch()
    {
        QFETCH(QString, keywords);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        const QStringList words = ZelMediaServerDelegate::splitWords(keywords);
        // The keyword has to stay one word in both forms; a split at the mark would already fail
        // here.
        QCOMPARE(words.size(), 1);
        QCOMPARE(ZelMediaServerDelegate::textMatchesKeywords(words, text), matches);
    }

    void editDistance()
    {
        // Two substitutions (k to s, e to i) and one added g. The rows below show that case is
        // ignored and that the distance from an empty word is the length of the other.
        QCOMPARE(ZelMediaServerDelegate::editDistance("kitten", "sitting"), 3);
        QCOMPARE(ZelMediaServerDelegate::editDistance("Beatles", "beatls"), 1);
        QCOMPARE(ZelMediaServerDelegate::editDistance("", "abc"), 3);
        QCOMPARE(ZelMediaServerDelegate::editDistance("same", "SAME"), 0);
    }

    void clientKinds_data()
    {
        QTest::addColumn<QByteArray>("agent");
        QTest::addColumn<int>("kind");
        QTest::newRow("none") << QByteArray() << 0;
        QTest::newRow("foobar2000") << QByteArray("foobar2000/1.6") << 1;
        QTest::newRow("Wget") << QByteArray("Wget/1.21") << 2;
        QTest::newRow("J. River") << QByteArray("J. River Internet Reader/2.0") << 5;
        QTest::newRow("controller") << QByteArray("Drovan%20Audio%20Controller/3 CFNetwork") << 3;
        // The agent contains both "PlugPlayer" and "iPad", and has to get 3 and not the 4 of a
        // plain iPad.
        QTest::newRow("PlugPlayer on an iPad") << QByteArray("PlugPlayer/4 iPad") << 3;
        QTest::newRow("iPad") << QByteArray("Mozilla/5.0 (iPad)") << 4;
        QTest::newRow("iPhone") << QByteArray("Mozilla/5.0 (iPhone)") << 3;
        QTest::newRow("VLC in capitals") << QByteArray("VLC/3.0.18 LibVLC/3.0.18") << 6;
        // A header that is present but empty gives 6, while the missing header of the first row
        // gives 0.
        QTest::newRow("empty") << QByteArray("") << 6;
        QTest::newRow("browser") << QByteArray("Mozilla/5.0 (X11)") << 0;
    }

    void clientKinds()
    {
        QFETCH(QByteArray, agent);
        QFETCH(int, kind);
        ZelHttpRequestContext context;
        // The row name decides whether the header is added at all; an empty agent value alone
        // could not tell a missing header from an empty one.
        if (!QByteArray(QTest::currentDataTag()).startsWith("none"))
            context.headers.add("User-Agent", agent);
        // The check below also requires the message to be absent, so lines logged by earlier rows
        // and tests have to go first.
        m_log.clear();
        QCOMPARE(ZelMediaServerDelegate::clientType(context), kind);
        // Kind 0 comes with the log message only for an agent that was sent but not recognised:
        // the missing header also gives 0, yet must not log it.
        QCOMPARE(m_log.contains(QStringLiteral("Unknown client type. Request dump follows:")),
            QByteArray(QTest::currentDataTag()) == "browser");
    }

    // A real control point from Debian's packages browses and searches, and
    // reads the answers with its own DIDL-Lite parser.
    void thirdPartyControlPoint()
    {
        const QString script = QFINDTESTDATA("peers/gupnp_browse_search.py");
        QVERIFY(!script.isEmpty());
        // The script runs as a separate process and finds the device by its UDN. It gets the
        // container to browse and the keyword "love", which has to find the same two tracks as in
        // search_data.
        const PeerResult peer = runPeer(debianPython(),
            { script, QString::fromUtf8(m_server.device->udn()), allTracksId, QStringLiteral("love"), "20" },
            40000);
        QVERIFY2(peer.finished && peer.exitCode == 0, qPrintable(peer.output));
        const QStringList lines = peer.output.split(QLatin1Char('\n'));
        // The output is split into lines and compared line by line, so "browse-returned=8" cannot
        // be satisfied by a longer number such as 80.
        QVERIFY2(lines.contains(QStringLiteral("container=All Tracks")), qPrintable(peer.output));
        QVERIFY(lines.contains(QStringLiteral("browse-item=Something")));
        QVERIFY(lines.contains(QStringLiteral("browse-returned=8")));
        QVERIFY(lines.contains(QStringLiteral("search-item=Lover")));
        QVERIFY(lines.contains(QStringLiteral("search-item=Live Wire")));
        QVERIFY(lines.contains(QStringLiteral("search-returned=2")));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in this source file, which is why its .moc file is included after it.
QTEST_GUILESS_MAIN(TestZelMediaServerBrowse)
#include "tst_zelmediaserverbrowse.moc"
