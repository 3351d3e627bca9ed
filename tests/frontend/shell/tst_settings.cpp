// The frontend's settings store: defaults, the server address rules, the
// list of known servers and the autostart entry.

#include "logcapture.h"
#include "zelsettings.h"
#include "zelstream.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Fields that are not passed stay empty strings, and the online flag keeps its default of false.
// The tests also use this record as the expected value, so comparing it with a list read back
// relies on that default.
ZelMediaServerInfo server(const QString &address, const QString &name = QString(),
    const QString &platform = QString(), const QString &version = QString())
{
    ZelMediaServerInfo info;
    info.address = address;
    info.name = name;
    info.platform = platform;
    info.version = version;
    return info;
}

// Asks a short-lived QSettings for its path, so the file is found by the same organisation and
// application pair that the store uses and no path is written out here.
QString settingsFile()
{
    return QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).fileName();
}

// The store file is replaced as a whole at every write: its inode tells
// whether a call wrote it.
quint64 settingsInode()
{
    struct stat status;
    // Zero stands for "no file". A caller comparing two inodes must first rule it out, or two
    // failed calls would count as an unchanged file.
    if (::stat(QFile::encodeName(settingsFile()).constData(), &status) != 0)
        return 0;
    return quint64(status.st_ino);
}

} // namespace

// The functions work on one shared settings store and one autostart entry, so each relies on
// init() having wiped both before it runs. Nothing may depend on values left by an earlier
// function.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and before every row of a data-driven one, so
    // each address rule row also starts from an empty store.
    void init()
    {
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).clear();
        // The autostart entry is a file of its own which clearing the store does not touch. When
        // there is none, remove() just returns false, and that result is ignored.
        QFile::remove(ZelSettings::autostartEntryPath());
    }

    void freshStoreGivesTheDefaults()
    {
        QCOMPARE(ZelSettings::showQuickStart(), true);
        QCOMPARE(ZelSettings::mediaServerAddress(), QStringLiteral("localhost"));
        QCOMPARE(ZelSettings::isMediaServerHostLocal(), true);
        QVERIFY(ZelSettings::mediaServersList().isEmpty());
        QCOMPARE(ZelSettings::stopLocalServerOnExit(), false);
        // On by default although init() has just removed the entry file: the getter does not
        // derive its answer from the file being there.
        QCOMPARE(ZelSettings::autostart(), true);
        QCOMPARE(ZelSettings::coverArtSizeWarning(), true);
        QCOMPARE(ZelSettings::showFrontendDebugLogs(), true);
        QCOMPARE(ZelSettings::playSelectedSongOnly(), true);
        QCOMPARE(ZelSettings::embedTagWarning(), true);
        QVERIFY(ZelSettings::currentRenderer().isEmpty());
        QCOMPARE(ZelSettings::volumeValue(), 25);
        QCOMPARE(ZelSettings::emailReply(), QStringLiteral("none"));
        QCOMPARE(ZelSettings::rendererSearchAddress(), QString());
        QVERIFY(ZelSettings::coverSearchAddress().isEmpty());
        QVERIFY(ZelSettings::coverSearchHostStem().isEmpty());
    }

    // Every value written differs from its default, so a setter that did nothing would fail here.
    // The second half looks at the raw keys as well: a setter and getter that agreed on a wrong
    // key would pass the first half, but would lose the settings users already have.
    void writtenValuesReadBack()
    {
        ZelSettings::setShowQuickStart(false);
        ZelSettings::setStopLocalServerOnExit(true);
        ZelSettings::setCoverArtSizeWarning(false);
        ZelSettings::setShowFrontendDebugLogs(false);
        ZelSettings::setPlaySelectedSongOnly(false);
        ZelSettings::setEmbedTagWarning(false);
        // The length is given because these are raw bytes and not text; they must come back
        // unchanged.
        ZelSettings::setCurrentRenderer(QByteArray("\x01\x02", 2));
        ZelSettings::setVolumeValue(70);
        ZelSettings::setEmailReply(QStringLiteral("me@example.invalid"));
        ZelSettings::setRendererSearchAddress(QStringLiteral("192.168.1.20:1901"));
        ZelSettings::setCoverSearchAddress(QStringLiteral("http://search.invalid"));
        ZelSettings::setCoverSearchHostStem(QStringLiteral("search"));
        QCOMPARE(ZelSettings::showQuickStart(), false);
        QCOMPARE(ZelSettings::stopLocalServerOnExit(), true);
        QCOMPARE(ZelSettings::coverArtSizeWarning(), false);
        QCOMPARE(ZelSettings::showFrontendDebugLogs(), false);
        QCOMPARE(ZelSettings::playSelectedSongOnly(), false);
        QCOMPARE(ZelSettings::embedTagWarning(), false);
        QCOMPARE(ZelSettings::currentRenderer(), QByteArray("\x01\x02", 2));
        QCOMPARE(ZelSettings::volumeValue(), 70);
        QCOMPARE(ZelSettings::emailReply(), QStringLiteral("me@example.invalid"));
        QCOMPARE(ZelSettings::rendererSearchAddress(), QStringLiteral("192.168.1.20:1901"));
        // QSettings objects on the same file in one process share their data, so this one sees the
        // values just set without a sync in between.
        QSettings store(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
        QCOMPARE(store.value(QStringLiteral("General/volumeValue")).toInt(), 70);
        QCOMPARE(store.value(QStringLiteral("General/RendererSearchAddress")).toString(),
            QStringLiteral("192.168.1.20:1901"));
        QCOMPARE(store.value(QStringLiteral("Help/ShowQuickStart")).toBool(), false);
        QCOMPARE(store.value(QStringLiteral("General/CoverSearchAddress")).toString(),
            QStringLiteral("http://search.invalid"));
        QCOMPARE(
            store.value(QStringLiteral("General/CoverSearchHostStem")).toString(), QStringLiteral("search"));
    }

    // Each row gives the local flag and the address to set, then what the getter must return, and
    // last the raw address and flag the store must hold afterwards. Getter and store are separate
    // columns because they can differ.
    void serverAddressRules_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("storedAfter");
        QTest::addColumn<bool>("localAfter");
        // An empty address means this machine: "localhost" is stored in its place and the flag
        // turns true although false was set.
        QTest::newRow("empty address") << false << ""
                                       << "localhost"
                                       << "localhost" << true;
        QTest::newRow("loopback address") << false << "127.0.0.1"
                                          << "localhost"
                                          << "localhost" << true;
        QTest::newRow("local flag over a remote name") << true << "10.0.0.5"
                                                       << "localhost"
                                                       << "10.0.0.5" << true;
        QTest::newRow("remote name") << false << "nas.example.invalid"
                                     << "nas.example.invalid"
                                     << "nas.example.invalid" << false;
        // This spelling is kept as typed and leaves the flag false, unlike the loopback address,
        // which is rewritten to "localhost".
        QTest::newRow("localhost written by hand") << false << "LocalHost"
                                                   << "LocalHost"
                                                   << "LocalHost" << false;
    }

    void serverAddressRules()
    {
        QFETCH(bool, local);
        QFETCH(QString, stored);
        QFETCH(QString, read);
        QFETCH(QString, storedAfter);
        QFETCH(bool, localAfter);
        // The flag goes first. In the first two rows it ends up true after false was set, and
        // setting it after the address could overwrite that result.
        ZelSettings::setMediaServerHostLocal(local);
        ZelSettings::setMediaServerAddress(stored);
        QCOMPARE(ZelSettings::mediaServerAddress(), read);
        // Reads the keys directly, since the getter hides a stored remote address while the local
        // flag is on.
        QSettings store(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
        QCOMPARE(store.value(QStringLiteral("Server/MediaServerAddress")).toString(), storedAfter);
        QCOMPARE(store.value(QStringLiteral("Server/MediaServerHostLocal")).toBool(), localAfter);
    }

    void serversSortWithLocalhostFirst()
    {
        QList<ZelMediaServerInfo> servers { server("10.0.0.2"), server("localhost"), server("10.0.0.10") };
        std::sort(servers.begin(), servers.end());
        QStringList addresses;
        for (const ZelMediaServerInfo &each : servers)
            addresses.append(each.address);
        QCOMPARE(addresses, (QStringList { "localhost", "10.0.0.10", "10.0.0.2" }));

        // Two records that differ in the online flag alone. The offline one sorts first, the
        // reverse comparison must be false as std::sort needs a strict order, and the flag counts
        // for inequality too.
        ZelMediaServerInfo offline = server("a", "n");
        ZelMediaServerInfo online = offline;
        online.online = true;
        QVERIFY(offline < online);
        QVERIFY(!(online < offline));
        QVERIFY(offline != online);
    }

    void serverListRoundTripsOffline()
    {
        ZelMediaServerInfo first = server("localhost", "Den", "Linux", "0.32.03");
        // Set so that the test can show it is lost: whether a server is online is not kept in the
        // stored list.
        first.online = true;
        ZelSettings::setMediaServersList({ first, server("10.0.0.2", "Attic") });
        const QList<ZelMediaServerInfo> read = ZelSettings::mediaServersList();
        QCOMPARE(read.size(), 2);
        // The expected record is changed to match what reading gives, offline, while all its other
        // fields must survive. The order of the list survives as well.
        first.online = false;
        QCOMPARE(read.at(0), first);
        QCOMPARE(read.at(1), server("10.0.0.2", "Attic"));
    }

    void cutListReadsAsFarAsItGoes()
    {
        ZelSettings::setMediaServersList({ server("a", "one"), server("b", "two"), server("c", "three") });
        QSettings store(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
        // The list is stored as one binary value: a 4-byte count followed by the entries in
        // QDataStream form. Cutting this value imitates a damaged store.
        const QByteArray whole = store.value(QStringLiteral("Server/MediaServersList")).toByteArray();
        // Count, the first entry whole, the second cut inside its name.
        QByteArray first;
        {
            // The first entry is streamed alone just to learn its size in bytes. The stream
            // version must be the one the store uses, or the size could differ.
            QDataStream out(&first, QIODevice::WriteOnly);
            out.setVersion(ZEL_STREAM_VERSION);
            out << server("a", "one");
        }
        // 4 bytes of count, the first entry, then of the second entry a 4-byte length and the 2
        // bytes of "b", another 4-byte length and 3 of the 6 bytes of "two". Strings are streamed
        // as UTF-16, so the cut falls in the middle of the letter "w".
        const qsizetype cutAt = 4 + first.size() + 4 + 2 + 4 + 3;
        store.setValue(QStringLiteral("Server/MediaServersList"), whole.left(cutAt));
        store.sync();
        const QList<ZelMediaServerInfo> read = ZelSettings::mediaServersList();
        // The reader may keep or drop the entry that was cut, but must not invent a third one.
        QVERIFY(read.size() <= 2);
        QCOMPARE(read.first(), server("a", "one"));
        // If the cut entry is kept, its address was complete in the data and has to be right;
        // nothing is asked of its name.
        if (read.size() == 2)
            QCOMPARE(read.at(1).address, QStringLiteral("b"));

        // A count far beyond the data reads what is there.
        QByteArray huge;
        {
            QDataStream out(&huge, QIODevice::WriteOnly);
            out.setVersion(ZEL_STREAM_VERSION);
            // The count promises 4294967295 entries and one follows. The reader has to stop at the
            // end of the data and must not trust the count for its loop or for the size of the
            // list.
            out << quint32(0xFFFFFFFFu) << server("z");
        }
        store.setValue(QStringLiteral("Server/MediaServersList"), huge);
        store.sync();
        // Here the data ends exactly after an entry, so the result is fixed: one server and no
        // empty ones behind it.
        QCOMPARE(ZelSettings::mediaServersList(), QList<ZelMediaServerInfo> { server("z") });
    }

    // The address is the key: an unknown one adds an entry, a known one updates it in place, and
    // empty fields in the update leave the stored values alone.
    void mergingUpdatesOnlyWhatChanged()
    {
        ZelSettings::addOrUpdateMediaServer(server("10.0.0.2", "Attic", "Linux", "0.32.02"));
        ZelSettings::addOrUpdateMediaServer(server("localhost", "Den"));
        QCOMPARE(ZelSettings::mediaServersList().size(), 2);

        ZelSettings::addOrUpdateMediaServer(server("10.0.0.2", QString(), QString(), "0.32.03"));
        // The version changed while the name and platform, passed empty, were kept. The entry is
        // still first although "localhost" would sort before it, so the list keeps the order in
        // which servers were added.
        QCOMPARE(ZelSettings::mediaServersList().first(), server("10.0.0.2", "Attic", "Linux", "0.32.03"));

        // Discovery reports the same server again and again: one write.
        const quint64 before = settingsInode();
        // Without this, a store file that cannot be found would give 0 both times and the
        // comparisons below would pass without proving anything.
        QVERIFY(before != 0);
        ZelSettings::addOrUpdateMediaServer(server("10.0.0.2", "Attic", "Linux", "0.32.03"));
        // A report with the address alone carries nothing new, so it must neither blank the other
        // fields nor write the file.
        ZelSettings::addOrUpdateMediaServer(server("10.0.0.2"));
        QCOMPARE(settingsInode(), before);
        QCOMPARE(ZelSettings::mediaServersList().size(), 2);

        // Removing an unknown address writes nothing; a known one goes.
        ZelSettings::removeMediaServer(QStringLiteral("10.9.9.9"));
        QCOMPARE(settingsInode(), before);
        ZelSettings::removeMediaServer(QStringLiteral("10.0.0.2"));
        QCOMPARE(ZelSettings::mediaServersList(), QList<ZelMediaServerInfo> { server("localhost", "Den") });
    }

    void autostartCommandEscapesTheProgramPath_data()
    {
        // As a desktop entry is written: the value is string-escaped after
        // the command line's own quoting.
        QTest::addColumn<QString>("program");
        // The exec column is a raw string: the double quotes inside its parentheses are part of
        // the expected value, and the backslashes are counted as they stand in the file.
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/opt/corvane/Corvane"
                               << R"("/opt/corvane/Corvane" -silent)";
        // A space needs no escape because the whole path is in double quotes.
        QTest::newRow("space") << "/opt/My Apps/Corvane"
                               << R"("/opt/My Apps/Corvane" -silent)";
        // A percent sign starts a field code in a desktop entry's command line, so a literal one
        // is doubled. This happens in any position, as the next row shows with %f becoming %%f.
        QTest::newRow("percent") << "/opt/100%/Corvane"
                                 << R"("/opt/100%%/Corvane" -silent)";
        QTest::newRow("field code") << "/opt/%f/Corvane"
                                    << R"("/opt/%%f/Corvane" -silent)";
        // Quoting turns $ into \$, then the string escape doubles that backslash, which gives \\$.
        // The double quote and backquote rows below go the same way.
        QTest::newRow("dollar") << "/opt/$HOME/Corvane"
                                << R"("/opt/\\$HOME/Corvane" -silent)";
        // One backslash becomes two by quoting, and each of these becomes two by the string
        // escape: four in the file.
        QTest::newRow("backslash") << R"(/opt/a\b/Corvane)"
                                   << R"("/opt/a\\\\b/Corvane" -silent)";
        QTest::newRow("double quote") << R"(/opt/"x"/Corvane)"
                                      << R"("/opt/\\"x\\"/Corvane" -silent)";
        QTest::newRow("backquote") << "/opt/`x`/Corvane"
                                   << R"("/opt/\\`x\\`/Corvane" -silent)";
    }

    void autostartCommandEscapesTheProgramPath()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(ZelSettings::autostartCommand(program), exec);
    }

    void autostartWritesAndRemovesTheSessionEntry()
    {
        LogCapture log;
        const QString entry = ZelSettings::autostartEntryPath();
        // The entry must lie below XDG_CONFIG_HOME, so the variable has to be set for this test.
        // The check stands before setAutostart(), and a failure leaves the function before that
        // call writes anything.
        QVERIFY(entry.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/")));
        ZelSettings::setAutostart(true);
        QCOMPARE(ZelSettings::autostart(), true);
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // The newline belongs to the pattern, so nothing may follow -silent on the line. The path
        // is inserted as it is, which matches as long as the test program's own path holds no
        // character that needs escaping.
        QVERIFY2(text.contains(
                     QStringLiteral("Exec=\"%1\" -silent\n").arg(QCoreApplication::applicationFilePath())),
            qPrintable(text));
        file.close();

        ZelSettings::setAutostart(false);
        QCOMPARE(ZelSettings::autostart(), false);
        QVERIFY(!QFileInfo::exists(entry));
        // The filter keeps unrelated log lines out of the comparison, which checks the number of
        // lines and their order.
        QCOMPARE(log.texts().filter(QStringLiteral("Setting autostart")),
            (QStringList { "Setting autostart on", "Setting autostart off" }));

        // The page's sync stores nothing.
        ZelSettings::syncAutostart(true);
        QVERIFY(QFileInfo::exists(entry));
        QCOMPARE(ZelSettings::autostart(), false);
    }
};

// A QCoreApplication is enough, as nothing here needs a window. It has to exist, though, for
// applicationFilePath() to work.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
