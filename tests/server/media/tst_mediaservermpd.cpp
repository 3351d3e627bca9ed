#include "serverprogram.h"
#include "serversettings.h"
#include "taggedaudiofile.h"
#include "taskrequests.h"
#include "upnpcontrol.h"
#include "zeltasktype.h"

#include <QLocalSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The titles of the library, one file of each format; "Quokka" is a word of
// one title only, and no album, artist or genre comes near it.
const QList<QPair<QString, QString>> library = {
    { QStringLiteral("01 Amber.flac"), QStringLiteral("Amber Quokka") },
    { QStringLiteral("02 Harbour.mp3"), QStringLiteral("Blue Harbour") },
    { QStringLiteral("03 Meadow.ogg"), QStringLiteral("Cold Meadow") },
    { QStringLiteral("04 Lantern.m4a"), QStringLiteral("Distant Lantern") },
    { QStringLiteral("05 Orchard.wav"), QStringLiteral("Early Orchard") },
};

// One exchange of mpd's protocol: the answer's lines up to "OK", or the
// "ACK" line that ends it.
struct MpdAnswer
{
    bool ok = false;
    QStringList lines;
    QString error;
    QStringList values(const QString &key) const
    {
        QStringList found;
        for (const QString &line : lines)
            if (line.startsWith(key + QStringLiteral(": ")))
                found.append(line.mid(key.size() + 2));
        return found;
    }
};

class MpdConnection
{
public:
    bool connectTo(const QString &socketPath)
    {
        m_socket.connectToServer(socketPath);
        if (!m_socket.waitForConnected(5000))
            return false;
        const QString greeting = readLine(10000);
        return greeting.startsWith(QLatin1String("OK MPD"));
    }

    MpdAnswer command(const QString &text, int timeoutMs = 60000)
    {
        MpdAnswer answer;
        m_socket.write(text.toUtf8() + '\n');
        m_socket.flush();
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const QString line = readLine(int(deadline.remainingTime()));
            if (line.isNull())
                break;
            if (line == QLatin1String("OK")) {
                answer.ok = true;
                break;
            }
            if (line.startsWith(QLatin1String("ACK "))) {
                answer.error = line;
                break;
            }
            answer.lines.append(line);
        }
        return answer;
    }

private:
    // A null text when the deadline passed or the connection ended.
    QString readLine(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_socket.canReadLine()) {
            if (deadline.hasExpired() || m_socket.state() != QLocalSocket::ConnectedState)
                return QString();
            m_socket.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        }
        return QString::fromUtf8(m_socket.readLine()).chopped(1);
    }

    QLocalSocket m_socket;
};

QString quoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
} // namespace

// The media server as a real player sees it: the server program scans a
// library of five formats, and mpd, through its UPnP database, lists the
// server's folders, reaches every track by its title and finds one track by
// a word of its title. mpd runs in a process namespace of its own inside the
// test's private network, with the preload library that lets it use "lo".
class TestMediaServerMpd : public QObject
{
    Q_OBJECT

private:
    ServerProgram m_server;
    QTemporaryDir m_music;
    QTemporaryDir m_mpdDir;
    QProcess m_mpd;
    MpdConnection m_connection;
    QString m_name; // the server's directory in mpd: its friendly name

    QString musicRoot() const { return m_music.path() + QStringLiteral("/Music"); }
    QString mpdOutput() { return QString::fromUtf8(m_mpd.readAll()); }

    // Asks for a scan of the folder until the server takes it (a request
    // while another job runs is ignored), then waits until the media
    // server lists every track.
    bool scan(LinkTest::TaskClient &client, const QString &path)
    {
        const QString taken = QStringLiteral("Add media path: ") + path;
        const bool asked = QTest::qWaitFor(
            [&] {
                client.send(ttSearchPath, LinkTest::payloadOf(path));
                (void)QTest::qWaitFor([&] { return m_server.log().contains(taken); }, 5000);
                return m_server.log().contains(taken);
            },
            30000);
        return asked
            && QTest::qWaitFor(
                [&] {
                    const UpnpTest::XmlTexts reply = UpnpTest::soapCall(ServerSettings::DEFAULT_PORT,
                        UpnpTest::contentDirectory, "Browse",
                        UpnpTest::browseArguments(
                            QStringLiteral("%20%21%21All%20Tracks"), "BrowseDirectChildren", 0, 0));
                    return reply.value("TotalMatches") == QString::number(library.size());
                },
                60000);
    }

    bool startMpd()
    {
        const QString dir = m_mpdDir.path();
        QFile config(dir + QStringLiteral("/mpd.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral("bind_to_address \"%1/socket\"\n"
                                    "playlist_directory \"%1\"\n"
                                    "zeroconf_enabled \"no\"\n"
                                    "database {\n  plugin \"upnp\"\n}\n"
                                    "audio_output {\n  type \"null\"\n  name \"none\"\n}\n")
                         .arg(dir)
                         .toUtf8());
        config.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir);
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(LOOPBACK_MULTICAST_LIBRARY));
        m_mpd.setProcessEnvironment(env);
        m_mpd.setProcessChannelMode(QProcess::MergedChannels);
        m_mpd.start(QStringLiteral("unshare"),
            { "--pid", "--fork", "--mount-proc", "--kill-child", QStandardPaths::findExecutable("mpd"),
                "--no-daemon", "--stderr", config.fileName() });
        return m_mpd.waitForStarted(5000)
            && QTest::qWaitFor(
                [&] { return m_connection.connectTo(dir + QStringLiteral("/socket")); }, 30000);
    }

private slots:
    void initTestCase()
    {
        if (!ServerProgram::canIsolate())
            QSKIP("Cannot make a process namespace here");
        if (QStandardPaths::findExecutable(QStringLiteral("mpd")).isEmpty())
            QSKIP("mpd is not installed (scripts/install-deps.sh)");
        QVERIFY(QFileInfo::exists(QStringLiteral(LOOPBACK_MULTICAST_LIBRARY)));
        QVERIFY(m_music.isValid() && m_mpdDir.isValid());
        for (const auto &[file, title] : library) {
            const QString made = makeTaggedAudioFile(
                musicRoot() + QStringLiteral("/Five Formats/") + file, [title = title](ZelTag &tag) {
                    tag.setTitle(title);
                    tag.setArtist(QStringLiteral("Test Band"));
                    tag.setAlbum(QStringLiteral("Five Formats"));
                });
            QVERIFY2(!made.isEmpty(), qPrintable(file));
        }
        // Each track offered as its own file, as most players are served.
        QVERIFY(QDir().mkpath(QFileInfo(m_server.settingsFile()).path()));
        ServerSettings::setStoreFile(m_server.settingsFile());
        ServerSettings::setToggleGapless(0);
        ServerSettings::setTranscoding(false);

        QVERIFY2(m_server.start(), qPrintable(m_server.process().errorString()));
        QVERIFY(m_server.waitUntilUp());
        // The device starts after the link: its description comes a little later.
        QVERIFY(QTest::qWaitFor(
            [&] {
                m_name = UpnpTest::deviceDescription(ServerSettings::DEFAULT_PORT).value("friendlyName");
                return !m_name.isEmpty();
            },
            15000));
        LinkTest::TaskClient client;
        QVERIFY(client.connect());
        QVERIFY2(scan(client, musicRoot()), qPrintable(m_server.log().right(3000)));
        QVERIFY2(startMpd(), qPrintable(mpdOutput()));
    }

    void cleanupTestCase()
    {
        if (m_mpd.state() != QProcess::NotRunning) {
            // unshare's child ends with it.
            m_mpd.kill();
            m_mpd.waitForFinished(10000);
        }
        m_server.stop(15000);
    }

    void listsTheServerAndItsFolders()
    {
        // mpd finds servers in the background: it lists ours once found.
        MpdAnswer top;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         top = m_connection.command(QStringLiteral("lsinfo"));
                         return top.values("directory").contains(m_name);
                     },
                     60000),
            qPrintable(top.lines.join('\n') + top.error + '\n' + mpdOutput()));
        const MpdAnswer folders = m_connection.command(QStringLiteral("lsinfo ") + quoted(m_name));
        QVERIFY2(folders.ok, qPrintable(folders.error + '\n' + mpdOutput()));
        const QStringList directories = folders.values("directory");
        for (const QString &folder : { "Albums", "All Tracks", "Artists", "Folders", "Libraries" })
            QVERIFY2(directories.contains(m_name + '/' + folder), qPrintable(directories.join('\n')));
    }

    void reachesEveryTrackByItsTitle()
    {
        const MpdAnswer tracks
            = m_connection.command(QStringLiteral("lsinfo ") + quoted(m_name + "/All Tracks"));
        QVERIFY2(tracks.ok, qPrintable(tracks.error + '\n' + mpdOutput()));
        QStringList expected;
        for (const auto &entry : library)
            expected.append(entry.second);
        QStringList titles = tracks.values("Title");
        titles.sort();
        QCOMPARE(titles, expected);
        const QStringList files = tracks.values("file");
        QCOMPARE(files.size(), library.size());
        // Queued by the name it listed: mpd finds it again folder by folder
        // and describes it afresh.
        for (const QString &file : files) {
            const MpdAnswer added = m_connection.command(QStringLiteral("addid ") + quoted(file));
            QVERIFY2(added.ok && added.values("Id").size() == 1, qPrintable(file + added.error));
            const MpdAnswer queued
                = m_connection.command(QStringLiteral("playlistid ") + added.values("Id").first());
            QVERIFY2(queued.ok, qPrintable(queued.error));
            QCOMPARE(queued.values("file"), QStringList { file });
            QCOMPARE(queued.values("Title"), tracks.values("Title").mid(files.indexOf(file), 1));
        }

        // And down a folder tree: the library, its folder, the album folder.
        const MpdAnswer libraries
            = m_connection.command(QStringLiteral("lsinfo ") + quoted(m_name + "/Folders"));
        QVERIFY2(libraries.ok && !libraries.values("directory").isEmpty(),
            qPrintable(libraries.lines.join('\n') + libraries.error));
    }

    // mpd names a track found by its object id below the server ("NAME/0/
    // ID").
    void titleSearchFindsOneTrack()
    {
        const MpdAnswer found = m_connection.command(QStringLiteral("search title \"Quokka\""));
        QVERIFY2(found.ok, qPrintable(found.error + '\n' + mpdOutput()));
        QCOMPARE(found.values("Title"), QStringList { "Amber Quokka" });
        const QStringList files = found.values("file");
        QCOMPARE(files.size(), 1);
        QVERIFY2(files.first().startsWith(m_name + QStringLiteral("/0/")), qPrintable(files.first()));
        QVERIFY2(files.first().endsWith(QLatin1String(".track.flac")), qPrintable(files.first()));

        const MpdAnswer none = m_connection.command(QStringLiteral("search title \"Walrus\""));
        QVERIFY2(none.ok, qPrintable(none.error));
        QCOMPARE(none.values("file"), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestMediaServerMpd)
#include "tst_mediaservermpd.moc"
