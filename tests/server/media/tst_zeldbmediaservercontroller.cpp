/*
 * Exercises the one media server of the process from outside, through HTTP and SOAP requests on
 * the loopback address, and from inside, through its controller, category tree and delegate
 * helpers. The server is started once before the tests and stopped after them, so settings, tree
 * and captured log are shared state. Changed settings reach the server through a restart, and the
 * tests that change them put them back at their end for the tests that follow. The static helpers
 * for names, ids and addresses are checked as plain functions, mostly from data tables, without a
 * request.
 */
#include "logcapture.h"
#include "scratchstore.h"
#include "serversettings.h"
#include "upnpcontrol.h"
#include "zelcategorytree.h"
#include "zeldbmediaserver.h"
#include "zeldbmediaservercontroller.h"
#include "zelfulltrackinfo.h"
#include "zelmediadb.h"
#include "zelmediaserverdelegate.h"
#include "zelradio.h"

#include <QImage>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

using UpnpTest::deviceDescription;

// The media server's device as players see it over loopback, its settings,
// and the forms of object ids and addresses.
class TestZelDbMediaServerController : public QObject
{
    Q_OBJECT

private:
    // Members are built in this order and destroyed in reverse, so the store is there before the
    // log capture and before a test opens the database or reads a setting.
    ScratchStore m_store;
    // Collects across test functions: descriptionByDefault looks up messages logged by the start
    // in initTestCase, so the capture must not be cleared between the two.
    LogCapture m_log;
    // No test here changes the port, so one value serves before and after each restart.
    quint16 m_port = ServerSettings::DEFAULT_PORT;

    // The same instance for all tests, so a restart in one test changes what the next one meets.
    ZelDbMediaServerController *controller() { return ZelDbMediaServerController::instance(); }
    // Goes through delegate(), which waits for the tree's build to end.
    ZelCategoryTree &tree() { return controller()->delegate()->tree(); }

private slots:
    // Qt Test runs this first, and a failed check here keeps the test functions from running, so
    // they can rely on a running server.
    void initTestCase()
    {
        // Comes before the start because the start's own messages are looked up later.
        installLoggerMessageHandler();
        // Opened ahead of the server, so a store without a usable database fails here and not in
        // some later request.
        ZelMediaDb db;
        QVERIFY(db.isOpen());
        controller()->start();
        QVERIFY(controller()->isRunning());
    }

    void descriptionByDefault()
    {
        // Qt Test calls the slots in the order of their declaration, so this sees the name before
        // restartKeepsIdentityAndTrimsName changes it.
        const UpnpTest::XmlTexts description = deviceDescription(m_port);
        QCOMPARE(description.status, 200);
        QVERIFY(description.wellFormed);
        QCOMPARE(
            description.value("deviceType"), QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"));
        QCOMPARE(description.value("friendlyName"), QStringLiteral("Corvane"));
        QCOMPARE(description.value("manufacturer"), QStringLiteral("Drovan Audio"));
        QCOMPARE(description.value("modelName"), QStringLiteral("Corvane Media Server"));
        QCOMPARE(description.value("modelDescription"), QStringLiteral("Corvane Media Server"));
        QCOMPARE(description.value("modelNumber"), QStringLiteral("1.0"));
        // Only the end of the host is compared, so a subdomain passes too.
        QVERIFY(QUrl(description.value("manufacturerURL")).host().endsWith(QLatin1String("example.com")));
        QVERIFY(QUrl(description.value("modelURL")).host().endsWith(QLatin1String("example.com")));
        const QString udn = description.value("UDN");
        // The pattern is anchored at both ends: 32 lower-case hexadecimal digits without dashes
        // must follow the name.
        QVERIFY2(QRegularExpression(QStringLiteral("^uuid:Corvane_[0-9a-f]{32}$")).match(udn).hasMatch(),
            qPrintable(udn));
        // The stored value has no "uuid:" in front; it appears only in the description.
        QCOMPARE(udn, QStringLiteral("uuid:") + ServerSettings::uuid());
        QVERIFY(m_log.contains(QStringLiteral("Vuduruze UPnP server starting with name: Corvane")));
        QVERIFY(m_log.contains(QStringLiteral("Server unique id: ") + ServerSettings::uuid()));
    }

    // The name is announced without its blanks; the identity stays across
    // the restart, and a later run reads the same stored value.
    void restartKeepsIdentityAndTrimsName()
    {
        const QString udn = deviceDescription(m_port).value("UDN");
        // Blanks at both ends, a tab among them; the single blank between the words has to
        // survive.
        ServerSettings::setName(QStringLiteral("  Living Room \t"));
        controller()->restart();
        const UpnpTest::XmlTexts description = deviceDescription(m_port);
        QCOMPARE(description.value("friendlyName"), QStringLiteral("Living Room"));
        QCOMPARE(description.value("UDN"), udn);
        // With an identity already stored the argument has no effect; a newly made one would start
        // with "x_".
        QCOMPARE(QStringLiteral("uuid:") + ZelDbMediaServer::serverUuid(QStringLiteral("x")), udn);
        QVERIFY(m_log.contains(QStringLiteral("Server is restarted")));
        // Setting the name is not enough for the later tests: the second restart makes the running
        // server announce it again.
        ServerSettings::setName(QStringLiteral("Corvane"));
        controller()->restart();
    }

    void searchCapabilities()
    {
        const UpnpTest::XmlTexts reply
            = UpnpTest::soapCall(m_port, UpnpTest::contentDirectory, "GetSearchCapabilities", {});
        QCOMPARE(reply.status, 200);
        // Compared as one text, so the order of the properties counts as well as their presence.
        QCOMPARE(reply.value("SearchCaps"),
            QStringLiteral("res@resolution,res@size,res@duration,dc:title,dc:creator,upnp:actor,upnp:artist,"
                           "upnp:genre,upnp:album,dc:date,upnp:class,@id,@refID,@protocolInfo,upnp:author,"
                           "dc:description,pv:avKeywords"));
    }

    void sourceProtocolInfo()
    {
        const UpnpTest::XmlTexts reply
            = UpnpTest::soapCall(m_port, UpnpTest::connectionManager, "GetProtocolInfo", {});
        QCOMPARE(reply.status, 200);
        // The check stops at the last colon, leaving the fourth field of the entry and the other
        // entries open.
        QVERIFY(reply.value("Source").contains(QLatin1String("http-get:*:audio/mpeg:")));
        QVERIFY(reply.value("Source").contains(QLatin1String("http-get:*:audio/flac:")));
    }

    void icons_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("size");
        QTest::newRow("png 48") << QByteArray("/images/vuduruze-48x48.png") << QByteArray("image/png") << 48;
        QTest::newRow("png 120") << QByteArray("/images/vuduruze-120x120.png") << QByteArray("image/png")
                                 << 120;
        QTest::newRow("jpeg 48") << QByteArray("/images/vuduruze-48x48.jpg") << QByteArray("image/jpeg")
                                 << 48;
        QTest::newRow("jpeg 120") << QByteArray("/images/vuduruze-120x120.jpg") << QByteArray("image/jpeg")
                                  << 120;
    }

    // Ties three things together for one path: the type sent with it, the real size of the
    // picture, and its listing in the device description.
    void icons()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, type);
        QFETCH(int, size);
        const RawHttpReply reply = UpnpTest::httpGet(m_port, path);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Type"), type);
        // Bytes that cannot be decoded give a null image of size 0x0, so the size check below also
        // catches a damaged body.
        const QImage image = QImage::fromData(reply.body);
        QCOMPARE(image.size(), QSize(size, size));
        // Searches the raw XML, so the path must stand there exactly as it is requested.
        QVERIFY(deviceDescription(m_port).body.contains("<url>" + path + "</url>"));
    }

    void missingIconIsLeftOut()
    {
        // A separate device on the shared delegate, never started here, so the icons of the
        // running server are not touched.
        ZelDbMediaServer device(controller()->delegate(), QStringLiteral("x"));
        QVERIFY(
            !device.addIcon(QStringLiteral(":/pic/missing.png"), "image/png", 48, 48, "/images/missing.png"));
        QVERIFY(m_log.errors().contains(QStringLiteral("Unable to open icon file :/pic/missing.png")));
        // The failed icon must not stay in the list, where players would be offered an address
        // with nothing behind it.
        QVERIFY(device.icons().isEmpty());
    }

    void uuidMadeOnce()
    {
        const QString kept = ServerSettings::uuid();
        // An empty stored value is what makes the next call generate an identity.
        ServerSettings::setUuid(QString());
        const QString made = ZelDbMediaServer::serverUuid(QStringLiteral("Corvane"));
        QVERIFY(QRegularExpression(QStringLiteral("^Corvane_[0-9a-f]{32}$")).match(made).hasMatch());
        QVERIFY(made != kept);
        QCOMPARE(ServerSettings::uuid(), made);
        // The second call finds the value stored by the first, so the prefix stays "Corvane"
        // although another name is passed.
        QCOMPARE(ZelDbMediaServer::serverUuid(QStringLiteral("Other")), made);
        QVERIFY(m_log.contains(QStringLiteral("Generating new UUID")));
        // Puts back the identity the running server has announced, since the store now holds the
        // one made above.
        ServerSettings::setUuid(kept);
    }

    void rootCategories_data()
    {
        // The sorting set before the row's own settings; it shows whether an unknown value keeps
        // the mode or resets it.
        QTest::addColumn<QString>("sortingBefore");
        QTest::addColumn<ServerSettings::CategoryList>("categories");
        QTest::addColumn<QString>("sorting");
        QTest::addColumn<QList<int>>("roots");
        QTest::addColumn<int>("mode");
        const QString classic = QStringLiteral("Classic");
        const QString genre = QStringLiteral("Genre");
        // What the root showed before each row.
        const QList<int> before { ctLibraries, ctAlbums, ctRadios };
        // Libraries come first although no entry asks for them; the enabled entries follow in list
        // order, here radio before album, and genre is dropped.
        QTest::newRow("enabled in order, disabled skipped")
            << classic
            << ServerSettings::CategoryList { { "radio", true }, { "album", true }, { "genre", false } }
            << classic << QList<int> { ctLibraries, ctRadios, ctAlbums } << 0;
        QTest::newRow("every entry off keeps the roots")
            << classic << ServerSettings::CategoryList { { "radio", false }, { "album", false } } << classic
            << before << 0;
        // None of these keys yields a root category, so the list counts as empty and the earlier
        // roots stay, as with all entries off.
        QTest::newRow("play queue and unknown keys keep the roots")
            << classic
            << ServerSettings::CategoryList { { "playingquery", true }, { "library", true },
                   { "bogus", true } }
            << classic << before << 0;
        // One usable entry is enough to replace the roots: all_tracks is shown and the play queue
        // beside it is dropped.
        QTest::newRow("play queue never shown")
            << classic << ServerSettings::CategoryList { { "playingquery", true }, { "all_tracks", true } }
            << classic << QList<int> { ctLibraries, ctAllTracks } << 0;
        QTest::newRow("genre sorting") << classic << ServerSettings::CategoryList { { "album", true } }
                                       << genre << QList<int> { ctLibraries, ctAlbums } << 1;
        // Starts from genre sorting, mode 1, because from mode 0 a kept mode could not be told
        // from a reset one.
        QTest::newRow("unknown sorting keeps the mode")
            << genre << ServerSettings::CategoryList { { "album", true } } << QStringLiteral("Alphabet")
            << QList<int> { ctLibraries, ctAlbums } << 1;
    }

    void rootCategories()
    {
        QFETCH(QString, sortingBefore);
        QFETCH(ServerSettings::CategoryList, categories);
        QFETCH(QString, sorting);
        QFETCH(QList<int>, roots);
        QFETCH(int, mode);
        // The first restart brings the tree to the known state that the rows call "before";
        // without it, rows that keep the roots would depend on the preceding row.
        ServerSettings::setServerCategories({ { "album", true }, { "radio", true } });
        ServerSettings::setDefaultSorting(sortingBefore);
        controller()->restart();

        ServerSettings::setServerCategories(categories);
        ServerSettings::setDefaultSorting(sorting);
        controller()->restart();
        // Copied into plain ints to match the type of the "roots" column.
        QList<int> shown;
        for (ZelCategoryType type : tree().rootCategoryTypes())
            shown.append(type);
        QCOMPARE(shown, roots);
        QCOMPARE(tree().sortingMode(), mode);
        QVERIFY(controller()->isRunning());

        ServerSettings::setServerCategories(ServerSettings::defaultCategories());
        ServerSettings::setDefaultSorting(QStringLiteral("Classic"));
        controller()->restart();
    }

    // The worker reads the stations through a connection of its own, which
    // closes when the thread ends.
    void updateCategoryFromWorkerThread()
    {
        ZelMediaDb db;
        ZelRadio radio;
        radio.Title = QStringLiteral("Night Jazz");
        radio.Url = QStringLiteral("http://127.0.0.1:9/jazz");
        radio.genre.Name = QStringLiteral("Jazz");
        QVERIFY(db.updateRadio(radio));
        // Storing the station does not change the tree by itself; the genre's node may appear only
        // after updateCategory.
        QVERIFY(!tree().nodeRefByPath({ QStringLiteral(" !!Radios"), QStringLiteral("Jazz") }).isValid());

        ZelThreadMediaDb &connections = controller()->delegate()->database();
        const int before = connections.openCount();
        int during = 0;
        QThread *worker = QThread::create([&] {
            controller()->updateCategory(ctRadios);
            // Counted inside the thread, while its connection is still open; after the thread's
            // end it would be gone from the count.
            during = connections.openCount();
        });
        worker->start();
        // The wait has to succeed before the thread object is deleted, as destroying a running
        // QThread aborts the program. It also makes "during" readable from this thread.
        QVERIFY(worker->wait(10000));
        delete worker;

        const ZelCategoryNodeRef jazz
            = tree().nodeRefByPath({ QStringLiteral(" !!Radios"), QStringLiteral("Jazz") });
        QVERIFY(jazz.isValid());
        QCOMPARE(jazz.itemIds(), QList<qint64> { radio.id });
        // Exactly one more: the worker neither borrows this thread's connection nor opens several.
        QCOMPARE(during, before + 1);
        QCOMPARE(connections.openCount(), before);
        // Part of the warning Qt SQL logs when a connection is used from a thread other than its
        // own.
        QVERIFY(!m_log.anyContains(QStringLiteral("does not belong to the calling thread")));
    }

    void codecEncode_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("element");
        // A slash inside a key must be encoded, since a bare one separates the keys of an object
        // id.
        QTest::newRow("slash") << QStringLiteral("Artists/Albums") << QStringLiteral("Artists%2FAlbums");
        QTest::newRow("blank") << QStringLiteral("All Tracks") << QStringLiteral("All%20Tracks");
        QTest::newRow("group key") << QStringLiteral(" !!All Tracks")
                                   << QStringLiteral("%20%21%21All%20Tracks");
        // Encoding works on the UTF-8 bytes, so the one character U+00E9 becomes two escapes, C3
        // and A9.
        QTest::newRow("utf-8") << QStringLiteral("Caf\u00e9") << QStringLiteral("Caf%C3%A9");
        QTest::newRow("percent") << QStringLiteral("100%") << QStringLiteral("100%25");
        QTest::newRow("reserved") << QStringLiteral("\"<>\\^`{|}?#[]:'&+")
                                  << QStringLiteral("%22%3C%3E%5C%5E%60%7B%7C%7D%3F%23%5B%5D%3A%27%26%2B");
        // The dollar sign is among the characters left alone, so the "$id$7$" part of a record's
        // key reads the same in an object id.
        QTest::newRow("kept") << QStringLiteral("a$id$-1$_.()*,;=@~") << QStringLiteral("a$id$-1$_.()*,;=@~");
        QTest::newRow("control") << QStringLiteral("a\tb") << QStringLiteral("a%09b");
    }

    // Each row is checked both ways, so encoding must lose nothing.
    void codecEncode()
    {
        QFETCH(QString, key);
        QFETCH(QString, element);
        QCOMPARE(ZelMediaServerDelegate::encodeNodeName(key), element);
        QCOMPARE(ZelMediaServerDelegate::decodeNodeName(element), key);
    }

    void codecDecode_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("key");
        // An escape needs two hexadecimal digits after the percent sign; anything less is kept as
        // literal text.
        QTest::newRow("stray percent") << QStringLiteral("a%2") << QStringLiteral("a%2");
        QTest::newRow("percent at end") << QStringLiteral("50%") << QStringLiteral("50%");
        QTest::newRow("either case") << QStringLiteral("%41%4a") << QStringLiteral("AJ");
        QTest::newRow("not hexadecimal") << QStringLiteral("%zz") << QStringLiteral("%zz");
        // Decodes to the right key, but encoding that key gives "%20%21%21All%20Tracks", so this
        // row could not pass the two-way check of codecEncode.
        QTest::newRow("player's form")
            << QStringLiteral("%20!!All%20Tracks") << QStringLiteral(" !!All Tracks");
    }

    void codecDecode()
    {
        QFETCH(QString, element);
        QFETCH(QString, key);
        QCOMPARE(ZelMediaServerDelegate::decodeNodeName(element), key);
    }

    void objectIds_data()
    {
        QTest::addColumn<QString>("objectId");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("empty") << QString() << QStringList();
        // Empty parts between slashes are dropped, so no empty key comes out.
        QTest::newRow("doubled slashes") << QStringLiteral("//Albums//x") << QStringList { "Albums", "x" };
        // The id is split first and each part decoded afterwards; the other order would cut the
        // first key in two.
        QTest::newRow("encoded slash inside a key") << QStringLiteral("%20%21%21Artists%2FAlbums/Abba")
                                                    << QStringList { " !!Artists/Albums", "Abba" };
    }

    void objectIds()
    {
        QFETCH(QString, objectId);
        QFETCH(QStringList, keys);
        QCOMPARE(ZelMediaServerDelegate::splitObjectId(objectId), keys);
        // The round trip compares keys, not texts, because an id with doubled slashes is not
        // joined back to the same text.
        QCOMPARE(ZelMediaServerDelegate::splitObjectId(ZelMediaServerDelegate::joinObjectId(keys)), keys);
    }

    void nodeKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("id");
        QTest::newRow("group") << QStringLiteral(" !!Unknown") << QStringLiteral("Unknown") << qint64(-1);
        QTest::newRow("record") << QStringLiteral("Best of$id$7$") << QStringLiteral("Best of") << qint64(7);
        // Only the last "$id$" is taken as the marker: the name keeps "$id$1$b" and the id is 2.
        QTest::newRow("last id counts")
            << QStringLiteral("a$id$1$b$id$2$") << QStringLiteral("a$id$1$b") << qint64(2);
        QTest::newRow("plain") << QStringLiteral("Rock") << QStringLiteral("Rock") << qint64(-1);
        QTest::newRow("negative") << QStringLiteral("x$id$-3$") << QStringLiteral("x") << qint64(-3);
        // The marker is still cut off the name, but "--3" is no number and gives 0, unlike the -1
        // of a key without a marker.
        QTest::newRow("two minus signs") << QStringLiteral("x$id$--3$") << QStringLiteral("x") << qint64(0);
        // Without the closing dollar sign the key counts as plain text: whole name, id -1.
        QTest::newRow("no closing dollar")
            << QStringLiteral("x$id$3") << QStringLiteral("x$id$3") << qint64(-1);
    }

    void nodeKeys()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(qint64, id);
        // A value no row expects, so an id left unset by the call is noticed.
        qint64 parsed = 99;
        QCOMPARE(ZelMediaServerDelegate::parseNodeKey(key, &parsed), name);
        QCOMPARE(parsed, id);
    }

    void baseUrl()
    {
        // The path is already encoded and goes in unchanged; encoding it again would turn "%20"
        // into "%2520".
        QCOMPARE(ZelMediaServerDelegate::baseUrl(
                     QStringLiteral("10.0.0.5"), 56565, QStringLiteral("All%20Tracks/5.track.flac")),
            QStringLiteral("http://10.0.0.5:56565/All%20Tracks/5.track.flac"));
        // An item without container keeps its leading slash.
        QCOMPARE(
            ZelMediaServerDelegate::baseUrl(QStringLiteral("10.0.0.5"), 56565, QStringLiteral("/5.track")),
            QStringLiteral("http://10.0.0.5:56565//5.track"));
    }

    void needsTranscoding_data()
    {
        QTest::addColumn<int>("gapless");
        QTest::addColumn<uint>("toggleGapless");
        QTest::addColumn<bool>("transcoding");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("wav");
        QTest::newRow("plain flac") << 0 << 0u << false << QStringLiteral("a.flac") << false;
        // A gapless album is served as WAV even from a .wav file, while transcoding alone leaves
        // such a file as it is.
        QTest::newRow("gapless album") << 2 << 0u << false << QStringLiteral("a.wav") << true;
        QTest::newRow("every album gapless") << 0 << 1u << false << QStringLiteral("a.wav") << true;
        // Not every nonzero value makes all albums gapless: 1 does in the row above, 8 does not.
        QTest::newRow("switch off") << 0 << 8u << false << QStringLiteral("a.mp3") << false;
        QTest::newRow("transcoding flac") << 0 << 0u << true << QStringLiteral("a.flac") << true;
        QTest::newRow("transcoding upper case") << 0 << 0u << true << QStringLiteral("song.FLAC") << true;
        // The text after the last dot decides, here "mp3" and not "y.mp3".
        QTest::newRow("transcoding mp3") << 0 << 0u << true << QStringLiteral("x.y.mp3") << true;
        QTest::newRow("transcoding aiff") << 0 << 0u << true << QStringLiteral("a.aiff") << true;
        QTest::newRow("transcoding wav") << 0 << 0u << true << QStringLiteral("a.wav") << false;
        // Only the longer spelling "aiff" of the row before last is transcoded; "aif" is not.
        QTest::newRow("transcoding aif") << 0 << 0u << true << QStringLiteral("a.aif") << false;
    }

    void needsTranscoding()
    {
        QFETCH(int, gapless);
        QFETCH(uint, toggleGapless);
        QFETCH(bool, transcoding);
        QFETCH(QString, fileName);
        QFETCH(bool, wav);
        ServerSettings::setToggleGapless(toggleGapless);
        ServerSettings::setTranscoding(transcoding);
        ZelFullTrackInfo info;
        info.album.Gapless = gapless;
        info.track.FileName = fileName;
        QCOMPARE(ZelMediaServerDelegate::needsTranscoding(info), wav);
        // Each row leaves the same two settings behind, so the order of the rows does not matter.
        ServerSettings::setToggleGapless(1);
        ServerSettings::setTranscoding(false);
    }

    void categoryNumbers()
    {
        // The numbers are positions in this alphabetical list counted from 1: "album" is 1 and
        // "radio" is 13.
        const QStringList keys { "album", "all_tracks", "artist", "artist_album", "composer", "conductor",
            "folder", "genre", "grouping", "instrument", "orchestra", "playlist", "radio" };
        for (int i = 0; i < keys.size(); ++i)
            QCOMPARE(ZelMediaServerDelegate::categoryNumber(keys.at(i)), i + 1);
        // Does not continue the list, which would give 14.
        QCOMPARE(ZelMediaServerDelegate::categoryNumber(QStringLiteral("playingquery")), 15);
        // Zero stands for a key without a number; the next check shows that case matters, as
        // "Album" is not "album".
        QCOMPARE(ZelMediaServerDelegate::categoryNumber(QStringLiteral("library")), 0);
        QCOMPARE(ZelMediaServerDelegate::categoryNumber(QStringLiteral("Album")), 0);
    }

    void cleanupTestCase()
    {
        // Qt Test runs this after the last test, so the stop message checked below can come from
        // this call.
        controller()->stop();
        QVERIFY(!controller()->isRunning());
        QVERIFY(m_log.contains(QStringLiteral("Vuduruze UPnP server is stopped")));
    }
};

// Creates a QCoreApplication, so the test needs no display; decoding a QImage works without a GUI
// application.
QTEST_GUILESS_MAIN(TestZelDbMediaServerController)
#include "tst_zeldbmediaservercontroller.moc"
