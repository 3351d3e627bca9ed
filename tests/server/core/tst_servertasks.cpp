/*
 * Exercises requests about the server itself with the task manager, the link and the client all
 * inside the test process. Payloads are streamed, sent with a task type, and the replies are read
 * back field by field in stream order, then compared with ServerSettings, the database or the
 * captured log. The stored settings carry over from one test to the next, so tests set the values
 * they depend on before sending. The log is shared as well and is cleared where a test counts
 * lines or errors.
 */
#include "logcapture.h"
#include "mediadbrows.h"
#include "scratchstore.h"
#include "serversettings.h"
#include "taskrequests.h"
#include "upnpcontrol.h"
#include "zelcommunicationservercontroller.h"
#include "zelmediadb.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QFile>
#include <QMap>
#include <QNetworkInterface>
#include <QProcess>
#include <QSettings>
#include <QtTest>

using LinkTest::payloadOf;
using LinkTest::PayloadReader;
using LinkTest::Reply;
using LinkTest::TaskClient;

using SettingPair = QPair<QString, QVariant>;

// The requests about the server itself, sent over the link to the real task
// manager in a scratch store and a fresh settings file.
class TestServerTasks : public QObject
{
    Q_OBJECT

private:
    // Declared first, so the scratch store exists before the other members are built and is
    // destroyed after them.
    ScratchStore m_store;
    LogCapture m_log;
    TaskClient m_client;

    Reply request(int type, const QByteArray &payload = QByteArray()) { return m_client.ask(type, payload); }

    // A failing QVERIFY returns from this helper only; the calling test is marked as failed but
    // runs on.
    void setSettings(const QList<SettingPair> &pairs)
    {
        QList<SettingPair> list = pairs;
        const Reply reply = request(ttSetServerSettings, payloadOf(list));
        QVERIFY(reply.payload.isEmpty());
    }

private slots:
    void initTestCase()
    {
        // The order is manager, link, client. Nothing can be sent before the manager exists, and
        // cleanupTestCase takes the three down in reverse.
        ZelTaskManager::instance();
        QCOMPARE(ZelCommunicationServerController::instance()->slotStart(), 1);
        QVERIFY(m_client.connect());
    }

    void cleanupTestCase()
    {
        m_client.client().close();
        ZelCommunicationServerController::instance()->stop();
        ZelTaskManager::instance()->stop();
    }

    void versionIsThisBuilds()
    {
        PayloadReader reader(request(ttGetServerVersion).payload);
        QCOMPARE(reader.read<QString>(), QStringLiteral("0.32.03"));
        QCOMPARE(reader.read<QString>(), QStringLiteral("Linux"));
        // Reaching the end proves that the payload holds these two texts and nothing more.
        QVERIFY(reader.atEnd());
        QVERIFY(m_log.contains(QStringLiteral("Sent: 0.32.03 (Linux)")));
    }

    // An empty logLine means that the row checks the reply alone. The retired types still answer,
    // with an empty payload, so a client waiting for a reply is not left hanging.
    void simpleRepliesAndTheirLogLines_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("logLine");
        const QByteArray some("\x01\x02\x03", 3);
        QTest::newRow("ping echoes") << int(ttPing) << some << some << QString();
        QTest::newRow("album lookup retired") << int(ttMakeOrFindAlbum_deprecated) << some << QByteArray()
                                              << QStringLiteral("Deprecated task found in the queue!");
        QTest::newRow("category tree retired")
            << int(ttGetCategoryTree_deprecated) << QByteArray() << QByteArray()
            << QStringLiteral("Deprecated task found in the queue!");
        QTest::newRow("tree saving retired") << int(ttSaveCategoryTree_deprecated) << some << QByteArray()
                                             << QStringLiteral("Deprecated task found in the queue!");
        QTest::newRow("now playing") << int(ttGetNowPlayingUPnP) << some << QByteArray()
                                     << QStringLiteral("Get Now Playing UPnP task.");
        QTest::newRow("force update") << int(ttForceServerUpdate) << QByteArray() << QByteArray()
                                      << QStringLiteral("Force Server Update");
    }

    void simpleRepliesAndTheirLogLines()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, reply);
        QFETCH(QString, logLine);
        m_log.clear();
        QCOMPARE(request(type, payload).payload, reply);
        // A count of exactly one shows that the request was handled once. It holds only because
        // the log was cleared just before sending.
        if (!logLine.isEmpty())
            QCOMPARE(m_log.count(logLine), 1);
    }

    // The table above finds the text at any level; this checks that it is logged as an error.
    void deprecatedTypesLogAnError()
    {
        m_log.clear();
        request(ttSaveCategoryTree_deprecated);
        QVERIFY(m_log.errors().contains(QStringLiteral("Deprecated task found in the queue!")));
    }

    // The toggle is a request to change every album; what is stored after it
    // only says which way the albums went. The stored value is read as the
    // settings file keeps it: a text, "true" for the default.
    void gaplessToggle_data()
    {
        // A sent value equal to the stored one changes nothing. Otherwise bit 4 of the sent value
        // decides whether albums get the bit, and bit 8 decides what is stored: 0 with it, 4
        // without. So 12 while 0 is stored sets the albums' bit and stores 0, while 0 with 4
        // stored clears the bit and stores 4 again.
        QTest::addColumn<QString>("storedBefore");
        QTest::addColumn<bool>("albumsHaveBit");
        QTest::addColumn<uint>("sent");
        QTest::addColumn<bool>("updateFails");
        QTest::addColumn<bool>("albumsGetBit");
        QTest::addColumn<uint>("storedAfter");
        QTest::newRow("4 while 0 sets the bit") << "0" << false << 4u << false << true << 4u;
        // The albums lack the bit although 4 is stored, and they stay without it: the comparison
        // is with the stored value, not with the albums.
        QTest::newRow("4 while 4 repeats nothing") << "4" << false << 4u << false << false << 4u;
        QTest::newRow("8 while 4 clears it") << "4" << true << 8u << false << false << 0u;
        QTest::newRow("0 while 4 clears it, keeps 4") << "4" << true << 0u << false << false << 4u;
        QTest::newRow("12 sets it, stores 0") << "0" << false << 12u << false << true << 0u;
        // The text "true" counts as 1, so sending 1 is a repeat while 0 and 4 are changes.
        QTest::newRow("1 while true repeats nothing") << "true" << true << 1u << false << true << 1u;
        QTest::newRow("0 while true clears it") << "true" << true << 0u << false << false << 4u;
        QTest::newRow("4 while 1 sets it") << "1" << false << 4u << false << true << 4u;
        QTest::newRow("8 while 8 repeats nothing") << "8" << true << 8u << false << true << 8u;
        // The albums are updated before the setting is stored: when the update is refused, the old
        // 0 stays, and sending 4 again would still count as a change.
        QTest::newRow("a failed update stores nothing") << "0" << false << 4u << true << false << 0u;
    }

    void gaplessToggle()
    {
        QFETCH(QString, storedBefore);
        QFETCH(bool, albumsHaveBit);
        QFETCH(uint, sent);
        QFETCH(bool, updateFails);
        QFETCH(bool, albumsGetBit);
        QFETCH(uint, storedAfter);

        ZelMediaDb db;
        MediaDbRows rows(db);
        const qint64 library = rows.library(QStringLiteral("Gapless"));
        // One album with its own bit 1 and one without, which must keep their
        // own bits whatever happens to bit 4.
        const qint64 first = rows.album(library, QStringLiteral("First"));
        const qint64 second = rows.album(library, QStringLiteral("Second"));
        // With albumsHaveBit both albums start at 4 and the next statement makes the first one 5.
        // Clearing bit 4 must then leave 1 and 0, which a plain overwrite of the column would not.
        QVERIFY(rows.exec(QStringLiteral("update Album set Gapless = ?"), { albumsHaveBit ? 4 : 0 }));
        QVERIFY(rows.exec(QStringLiteral("update Album set Gapless = Gapless | 1 where id = ?"), { first }));
        ServerSettings::setValue(QStringLiteral("ToggleGapless"), storedBefore);
        // A trigger kept in the database refuses updates from other connections too, so it reaches
        // the server's own update. It is created after the set-up updates, which it would refuse
        // as well.
        if (updateFails) {
            QVERIFY(rows.exec(QStringLiteral("create trigger refuseGapless before update on Album "
                                             "begin select raise(fail, 'refused'); end")));
        }
        // Cleared after the set-up, so the single error expected below can only come from the
        // request.
        m_log.clear();

        setSettings({ { QStringLiteral("ToggleGapless"), sent } });

        if (updateFails) {
            // Dropped before anything else touches the table; a trigger left behind would break
            // the set-up of a later row.
            QVERIFY(rows.exec(QStringLiteral("drop trigger refuseGapless")));
            QCOMPARE(m_log.errors().size(), 1);
        }
        const int bit = albumsGetBit ? 4 : 0;
        // Example for a set bit: 4 | 1 gives 5 for the first album, and the second holds 4.
        QCOMPARE(
            rows.value(QStringLiteral("select Gapless from Album where id = ?"), { first }).toInt(), bit | 1);
        QCOMPARE(
            rows.value(QStringLiteral("select Gapless from Album where id = ?"), { second }).toInt(), bit);
        QCOMPARE(ServerSettings::toggleGapless(), storedAfter);
        // The set-up update has no where clause, so each row has to start with an empty album
        // table.
        QVERIFY(rows.exec(QStringLiteral("delete from Album")));
    }

    void settingsReadBackWithTheirTypes()
    {
        // A port the port rule would not use is answered as stored.
        setSettings({ { QStringLiteral("EmbedTags"), false }, { QStringLiteral("Transcoding"), true },
            { QStringLiteral("Name"), QStringLiteral("Den") }, { QStringLiteral("SomethingNew"), 7 },
            { QStringLiteral("Port"), QStringLiteral("80") } });
        // Written directly, not through a request, because a sent ToggleGapless is treated as a
        // change to the albums and not simply stored.
        ServerSettings::setToggleGapless(4);

        // The reply has no key names: values come back in the order of this list, and the checks
        // below go by position.
        const QStringList keys { QStringLiteral("EmbedTags"), QStringLiteral("Transcoding"),
            QStringLiteral("Name"), QStringLiteral("ToggleGapless"), QStringLiteral("NeverStored"),
            QStringLiteral("SomethingNew"), QStringLiteral("Port") };
        PayloadReader reader(request(ttGetServerSettings, payloadOf(keys)).payload);
        const QVariantList values = reader.read<QVariantList>();
        QVERIFY(reader.atEnd());
        QCOMPARE(values.size(), keys.size());
        // The settings file hands back texts; the reply carries the types.
        QCOMPARE(values.at(0).typeId(), QMetaType::Bool);
        QCOMPARE(values.at(0).toBool(), false);
        QCOMPARE(values.at(1).typeId(), QMetaType::Bool);
        QCOMPARE(values.at(1).toBool(), true);
        QCOMPARE(values.at(2), QVariant(QStringLiteral("Den")));
        QCOMPARE(values.at(3).typeId(), QMetaType::UInt);
        QCOMPARE(values.at(3).toUInt(), 4u);
        // A key that was never stored keeps its place as an invalid value; leaving it out would
        // shift the values after it.
        QVERIFY(!values.at(4).isValid());
        // No type is checked for this key, only that its content converts back to 7.
        QCOMPARE(values.at(5).toInt(), 7);
        QCOMPARE(values.at(6), QVariant(QStringLiteral("80")));
    }

    // The web service's key is this installation's: a peer on another
    // address reads it as an empty text and cannot clear it by sending that
    // back, while a frontend on this machine reads and sets it as stored.
    void theApiKeyStaysWithThisMachine()
    {
        // An address of this test's private network that is not loopback;
        // added only where the network is the test's own (lo alone).
        const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
        if (interfaces.size() != 1 || !(interfaces.first().flags() & QNetworkInterface::IsLoopBack))
            QSKIP("Needs a network of its own (scripts/isolated.sh)");
        const QString address = QStringLiteral("192.0.2.7");
        if (QProcess::execute(QStringLiteral("ip"), { "addr", "add", address + "/32", "dev", "lo" }) != 0)
            QSKIP("Cannot add an address to this test's network");
        TaskClient remote;
        QVERIFY(remote.connect(QHostAddress(address)));
        ServerSettings::setLastFmApiKey(QStringLiteral("stored-key"));
        ServerSettings::setName(QStringLiteral("Den"));
        const QStringList keys { QStringLiteral("LastFmApiKey"), QStringLiteral("Name") };
        const auto read = [&keys](TaskClient &client) {
            PayloadReader reader(client.ask(ttGetServerSettings, payloadOf(keys)).payload);
            return reader.read<QVariantList>();
        };

        // Only the key differs between the two readers; the name is the same for both.
        QCOMPARE(read(remote), (QVariantList { QString(), QStringLiteral("Den") }));
        QCOMPARE(read(m_client), (QVariantList { QStringLiteral("stored-key"), QStringLiteral("Den") }));

        // The remote settings dialog sends back what it was shown.
        QList<SettingPair> back { { QStringLiteral("LastFmApiKey"), QString() },
            { QStringLiteral("Name"), QStringLiteral("Study") } };
        // The empty key is skipped but the rest of the list is still applied, as the changed name
        // shows.
        QVERIFY(remote.ask(ttSetServerSettings, payloadOf(back)).payload.isEmpty());
        QCOMPARE(ServerSettings::lastFmApiKey(), QStringLiteral("stored-key"));
        QCOMPARE(ServerSettings::name(), QStringLiteral("Study"));

        // A key typed in there is stored; this machine may clear it.
        QList<SettingPair> typed { { QStringLiteral("LastFmApiKey"), QStringLiteral("typed-key") } };
        QVERIFY(remote.ask(ttSetServerSettings, payloadOf(typed)).payload.isEmpty());
        QCOMPARE(ServerSettings::lastFmApiKey(), QStringLiteral("typed-key"));
        // setSettings goes through m_client, the local connection, where an empty key does clear
        // the stored one.
        setSettings({ { QStringLiteral("LastFmApiKey"), QString() } });
        QCOMPARE(ServerSettings::lastFmApiKey(), QString());

        remote.client().close();
        // Taken off again so that the network has its loopback address alone, as the check at the
        // top of this test found it.
        QProcess::execute(QStringLiteral("ip"), { "addr", "del", address + "/32", "dev", "lo" });
    }

    void aPortNeverStoredIsAnsweredInvalid()
    {
        // The entry is removed from the settings store itself, because an earlier test has stored
        // a port. QSettings objects on the same store share their state within a process, so the
        // removal is seen at once.
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"))
            .remove(QStringLiteral("Server/Port"));
        PayloadReader reader(
            request(ttGetServerSettings, payloadOf(QStringList { QStringLiteral("Port") })).payload);
        const QVariantList values = reader.read<QVariantList>();
        QCOMPARE(values.size(), 1);
        QVERIFY(!values.first().isValid());
    }

    void noKeysGiveAnEmptyList()
    {
        const Reply reply = request(ttGetServerSettings, payloadOf(QStringList()));
        // An empty list streams as a 32-bit count of zero, hence four zero bytes.
        QCOMPARE(reply.payload, QByteArray(4, '\0'));
    }

    // A peer's count is not an allocation size: a request announcing two
    // billion keys and carrying none is answered like a short one.
    void anAnnouncedCountIsNotReserved()
    {
        // The payload is just the count, 2147483647, with no key after it. The reply may hold no
        // value or one, but it must be a complete list with nothing behind it.
        const Reply reply = request(ttGetServerSettings, QByteArray::fromHex("7fffffff"));
        PayloadReader reader(reply.payload);
        const QVariantList values = reader.read<QVariantList>();
        QVERIFY(values.size() <= 1);
        QVERIFY(reader.atEnd());
    }

    // The values are set first because earlier tests have changed them. The reads follow the
    // reply's field order: name, sorting, transcoding, categories; another order would misread the
    // stream.
    void defaultSettingsAreTheStoredOnes()
    {
        ServerSettings::setName(QStringLiteral("Corvane"));
        ServerSettings::setDefaultSorting(QStringLiteral("Classic"));
        ServerSettings::setTranscoding(false);
        ServerSettings::setServerCategories(ServerSettings::defaultCategories());

        PayloadReader reader(request(ttGetDefaultServerSettings).payload);
        QCOMPARE(reader.read<QString>(), QStringLiteral("Corvane"));
        QCOMPARE(reader.read<QString>(), QStringLiteral("Classic"));
        QCOMPARE(reader.read<bool>(), false);
        QCOMPARE(reader.read<ServerSettings::CategoryList>(), ServerSettings::defaultCategories());
        QVERIFY(reader.atEnd());
    }

    void reactivateStoresTranscodingOnlyWithAName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sorting");
        QTest::addColumn<QString>("nameAfter");
        QTest::addColumn<bool>("transcodingAfter");
        QTest::addColumn<QString>("sortingAfter");
        QTest::newRow("with a name") << QStringLiteral("Lounge") << QStringLiteral("Modern")
                                     << QStringLiteral("Lounge") << true << QStringLiteral("Modern");
        // Transcoding is sent as true in this row too, yet it stays false because the name is
        // empty. The name and sorting keep their starting values.
        QTest::newRow("without a name")
            << QString() << QString() << QStringLiteral("Corvane") << false << QStringLiteral("Classic");
    }

    void reactivateStoresTranscodingOnlyWithAName()
    {
        QFETCH(QString, name);
        QFETCH(QString, sorting);
        QFETCH(QString, nameAfter);
        QFETCH(bool, transcodingAfter);
        QFETCH(QString, sortingAfter);
        // These starting values differ from what the named row sends, so a value that was not
        // stored shows up as a mismatch.
        ServerSettings::setName(QStringLiteral("Corvane"));
        ServerSettings::setTranscoding(false);
        ServerSettings::setDefaultSorting(QStringLiteral("Classic"));
        ServerSettings::setServerCategories(ServerSettings::defaultCategories());

        const ServerSettings::CategoryList categories { { QStringLiteral("album"), true },
            { QStringLiteral("genre"), false } };
        const Reply reply = request(ttReactivateServer, payloadOf(name, sorting, true, categories));
        QVERIFY(reply.payload.isEmpty());
        QCOMPARE(ServerSettings::name(), nameAfter);
        QCOMPARE(ServerSettings::transcoding(), transcodingAfter);
        QCOMPARE(ServerSettings::defaultSorting(), sortingAfter);
        // The categories are stored in both rows, with or without a name.
        QCOMPARE(ServerSettings::serverCategories(), categories);
    }

    // The media server's device takes the new name at once and keeps its
    // identity.
    void reactivateRenamesTheDevice()
    {
        const ServerSettings::CategoryList categories = ServerSettings::defaultCategories();
        request(ttReactivateServer,
            payloadOf(QStringLiteral("Kitchen"), QStringLiteral("Classic"), false, categories));
        const UpnpTest::XmlTexts first = UpnpTest::deviceDescription(ServerSettings::port());
        QCOMPARE(first.value("friendlyName"), QStringLiteral("Kitchen"));

        // The blanks around the name are deliberate: the device must appear as "Hall", trimmed.
        request(ttReactivateServer,
            payloadOf(QStringLiteral(" Hall "), QStringLiteral("Classic"), false, categories));
        const UpnpTest::XmlTexts second = UpnpTest::deviceDescription(ServerSettings::port());
        QCOMPARE(second.value("friendlyName"), QStringLiteral("Hall"));
        // Without this check two missing identifiers would compare as equal below.
        QVERIFY(!first.value("UDN").isEmpty());
        QCOMPARE(second.value("UDN"), first.value("UDN"));
        // Puts back the name that other tests start from.
        ServerSettings::setName(QStringLiteral("Corvane"));
    }

    void filePermissions()
    {
        const QString writable = m_store.filePath(QStringLiteral("writable.flac"));
        QFile file(writable);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString missing = m_store.filePath(QStringLiteral("missing.flac"));

        // The flags sent are the opposite of the right answers, so a handler that merely echoed
        // the map would fail.
        QMap<QString, bool> asked { { writable, false }, { missing, true } };
        const Reply reply = request(ttGetFilePermissions, payloadOf(asked));

        PayloadReader reader(reply.payload);
        QCOMPARE(reader.read<quint32>(), 2u);
        // The map form of this stream version: greatest key first.
        QCOMPARE(reader.read<QString>(), qMax(writable, missing));
        // The first reader has already consumed the count and one key, so the map is read by a new
        // one from the start of the payload.
        PayloadReader whole(reply.payload);
        const QMap<QString, bool> answer = whole.read<QMap<QString, bool>>();
        QCOMPARE(answer.value(writable), true);
        // The fallback is true, so a file left out of the answer fails here instead of passing as
        // not writable.
        QCOMPARE(answer.value(missing, true), false);
        QCOMPARE(answer.size(), 2);
    }

    void cancelIsNotAnswered()
    {
        m_log.clear();
        // Sent without waiting for a reply, since none may come. The half second of silence also
        // gives the handler time to log before the next check.
        m_client.send(ttCancelCurrentProcess, QByteArray());
        QVERIFY(m_client.staysQuiet(500));
        QVERIFY(m_log.contains(QStringLiteral("Cancel process.")));
    }
};

QTEST_GUILESS_MAIN(TestServerTasks)
#include "tst_servertasks.moc"
