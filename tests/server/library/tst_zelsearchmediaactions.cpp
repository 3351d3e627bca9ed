/*
 * Drives the ZelSearchMedia worker through its library and file actions on generated audio files,
 * then checks what it left in the database, on disk, in the log and in its progress messages.
 * init() gives a test its own database fixture, music folder and empty message list, and cleanup()
 * drops the first two again. A test makes files with audioFile(), registers folders with library()
 * and hands an action to runAction(), which starts the worker's thread and blocks until it ends.
 * The messages gather in m_states, where lastReport() finds and decodes the closing one. Row
 * counts and the Deleted flag are read by SQL through the fixture, since the worker writes through
 * another connection; two tests call the scan directly instead, on the test's own thread.
 */
#include "filetreefixture.h"
#include "logcapture.h"
#include "mediadbfixture.h"
#include "publishedtracks.h"
#include "serversettings.h"
#include "taggedaudiofile.h"
#include "zelcoverfiles.h"
#include "zelfiletree.h"
#include "zelitunesdataminer.h"
#include "zelnativemediawatcher.h"
#include "zelsearchmedia.h"
#include "zelstream.h"
#include "zeltag.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// A file that cannot be opened gives an empty array, just as an empty file does. That is why
// addFileDestination() makes sure the target is a file before it compares contents.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// For files only, as it has to open them; folders get their time from
// FileTreeFixture::setModified().
bool setModified(const QString &path, const QDateTime &time)
{
    // ReadWrite keeps the audio data: Qt truncates a file opened with WriteOnly alone, and
    // setFileTime() needs the file open.
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

// The decoded payload of a state 4 message. A QDataStream carries no type information here, so the
// field types and the order in which lastReport() reads them have to match what the worker writes.
struct Report
{
    // Tells which kind of action ended, for example "AddTracks" or "UndeleteLibrary".
    QString kind;
    QSet<qint64> affected;
    // Filled both for a library that is only marked deleted, as when its folder vanished, and for
    // one erased after a cancelled first scan.
    QSet<qint64> removedLibraries;
    QList<ZelLibrary> libraries;
    // Holds two entries after the first scan of a folder with two audio files.
    QSet<qint64> updated;
    QSet<qint64> removedTracks;
};

} // namespace

// The worker's library actions, run on its own thread as the scan queue runs
// them, on folders of real audio files outside the scratch store.
class TestZelSearchMediaActions : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MediaDbFixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_musicDir;
    // Ends with a slash, so relative names are appended directly. A test that wants the folder
    // itself as a library cuts the slash off with chopped(1).
    QString m_music;
    // Appended to on the worker's thread without a lock. Tests read it only after runAction() has
    // waited for that thread to end. It keeps the messages of earlier runs within the same test
    // until it is cleared.
    QList<sProgressState> m_states;

    // The reference is good only until cleanup() resets the fixture.
    ZelMediaDb &db() { return m_fixture->db(); }

    // The path is taken below m_music. Tests check the result with isEmpty(), since an empty path
    // means that the file could not be made.
    QString audioFile(const QString &relative, const TagSetter &setter = TagSetter())
    {
        return makeTaggedAudioFile(m_music + relative, setter);
    }

    // Registers a folder without scanning it; the folder need not exist. The id starts as -1 and
    // tests use the one that updateLibrary() fills in. Pass the path without a trailing slash:
    // QFileInfo("/m/a/").fileName() is empty, and so would be the library's name.
    ZelLibrary library(const QString &path, bool deleted = false)
    {
        ZelLibrary made(-1, QFileInfo(path).fileName(), path, true, deleted);
        db().updateLibrary(made);
        return made;
    }

    // Runs one action to its end; the worker's messages go to m_states.
    void runAction(ZelSearchMedia &worker, int action, const QString &path, qint64 libraryId = -1)
    {
        // Everything the run depends on is set before start(), because the thread may begin at
        // once.
        worker.setAction(action);
        worker.setPath(path, true);
        worker.setLibraryId(libraryId);
        // The lambda must run directly on the emitting thread. A queued call would need this
        // thread's event loop, which stands still in wait(), so m_states would still be empty when
        // the test looks at it. The connection is made anew per call: running the same worker
        // twice through here would record its messages twice, so tests take a new worker for a
        // second run.
        connect(
            &worker, &ZelSearchMedia::changeProgressState, this,
            [this](const sProgressState &state) { m_states.append(state); }, Qt::DirectConnection);
        worker.start();
        QVERIFY(worker.wait(120000));
    }

    // Searches from the end, so after several runs the newest report wins. Returns false when no
    // state 4 message was sent or when its data is too short or damaged.
    bool lastReport(Report &report)
    {
        for (int i = int(m_states.size()) - 1; i >= 0; --i) {
            if (m_states.at(i).state != 4)
                continue;
            QDataStream stream(m_states.at(i).data);
            // Has to be set before the first read, as the version decides how Qt types are laid
            // out in the stream.
            stream.setVersion(ZEL_STREAM_VERSION);
            stream >> report.kind >> report.affected >> report.removedLibraries >> report.libraries
                >> report.updated >> report.removedTracks;
            // One check after the last field is enough: QDataStream keeps its first error, so a
            // field cut off early still shows here.
            return stream.status() == QDataStream::Ok;
        }
        return false;
    }

    // Read from the file: the worker wrote through its own connection, past
    // the fixture's cache.
    bool isDeleted(qint64 libraryId)
    {
        return m_fixture->value(QStringLiteral("select Deleted from Library where id = ?"), { libraryId })
            .toBool();
    }

    // Counts rows in the database itself, so tracks the worker stored or removed are seen whatever
    // the fixture's cache holds.
    qint64 tracksIn(qint64 libraryId)
    {
        return m_fixture->count(QStringLiteral("Track"), QStringLiteral("idLibrary = ?"), { libraryId });
    }

private slots:
    void initTestCase()
    {
        // Made on this thread, whose event loop its notices need.
        ZelNativeMediaWatcher::instance();
    }

    void init()
    {
        // Comes first, because db() and the paths taken from the store need the fixture.
        m_fixture = std::make_unique<MediaDbFixture>();
        // The worker's connections share the process's cache: a record of
        // an earlier test's file must not answer for this one.
        ZelMediaDbCache::instance().clear();
        QVERIFY(QDir().mkpath(appCoversDir()));
        m_musicDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_musicDir->isValid());
        m_music = m_musicDir->path() + QStringLiteral("/");
        m_states.clear();
        ServerSettings::setAutoDownloadCovers(true);
    }

    // Runs after a failed test too. The database fixture goes before the music folder, which
    // QTemporaryDir deletes with its contents.
    void cleanup()
    {
        m_fixture.reset();
        m_musicDir.reset();
    }

    void cleanupTestCase() { QVERIFY(ZelITunesDataMiner::shutdown(60000)); }

    // The rows refer to two libraries that the test itself registers: /m/a, and /m/a/b, which is
    // marked deleted.
    void findLibrariesForPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("create");
        QTest::addColumn<QStringList>("expected"); // paths, in order
        // Without creating, a deleted library is found as well: /m/a/b/c lies inside both, and
        // /m/a/b is listed although it is hidden.
        QTest::newRow("inside two, in path order") << "/m/a/b/c" << false << QStringList { "/m/a", "/m/a/b" };
        // "/m/ab" begins with the characters of "/m/a" but not with "/m/a/", so the comparison has
        // to end at a folder boundary.
        QTest::newRow("a sibling with the same start is not inside") << "/m/ab" << false << QStringList {};
        // When creating, the enclosing /m/a is left out and only the library with this very path
        // is returned, no longer deleted.
        QTest::newRow("exact only when creating") << "/m/a/b" << true << QStringList { "/m/a/b" };
        // The path keeps its trailing slash in the new library, while the name is still taken from
        // the last folder, "Jazz".
        QTest::newRow("new library") << "/m/new/Jazz/" << true << QStringList { "/m/new/Jazz/" };
        QTest::newRow("root") << "/" << true << QStringList { "/" };
    }

    void findLibrariesForPath()
    {
        QFETCH(QString, path);
        QFETCH(bool, create);
        QFETCH(QStringList, expected);
        // The inner library is stored first, so the expected order, /m/a before /m/a/b, cannot
        // come from the order of insertion.
        library(QStringLiteral("/m/a/b"), true);
        library(QStringLiteral("/m/a"));
        const QList<ZelLibrary> found = ZelSearchMedia::findLibrariesForPath(db(), path, create, QString());
        QStringList paths;
        for (const ZelLibrary &match : found) {
            paths.append(match.Path);
            // A lookup that creates must also have cleared Deleted in the stored record. A plain
            // lookup has to return the flag just as it is stored, so there the two are merely
            // compared.
            QCOMPARE(db().getLibrary(match.id).Deleted, create ? false : match.Deleted);
        }
        QCOMPARE(paths, expected);
        // The root has no last folder to take a name from, hence the fixed name.
        if (path == QLatin1String("/"))
            QCOMPARE(found.first().Name, QStringLiteral("ROOT"));
        if (path.contains(QLatin1String("Jazz")))
            QCOMPARE(found.first().Name, QStringLiteral("Jazz"));
    }

    void addLibraryScansAndReports()
    {
        QVERIFY(!audioFile(QStringLiteral("Lib/x/a.mp3")).isEmpty());
        QVERIFY(!audioFile(QStringLiteral("Lib/x/b.flac")).isEmpty());
        ZelSearchMedia worker;
        runAction(worker, ZelSearchMedia::AddLibrary, m_music + QStringLiteral("Lib"));
        // Looked up with create off, so that the lookup cannot itself make the library whose
        // existence is being checked.
        const ZelLibrary made
            = ZelSearchMedia::findLibraryForPath(db(), m_music + QStringLiteral("Lib"), false, {});
        QVERIFY(made.id >= 0);
        QCOMPARE(made.Name, QStringLiteral("Lib"));
        QCOMPARE(tracksIn(made.id), qint64(2));
        Report report;
        QVERIFY(lastReport(report));
        QCOMPARE(report.kind, QStringLiteral("RefreshLibrary(es)"));
        QCOMPARE(report.affected, QSet<qint64> { made.id });
        QCOMPARE(report.libraries.size(), 1);
        QCOMPARE(report.libraries.first().Path, made.Path);
        QCOMPARE(report.updated.size(), 2);
        QVERIFY(!worker.isBusy());
    }

    // A new library's folders are watched only once its first scan is done:
    // those that changed after the walk (a file copied into an album it had
    // passed, an album made after it) are taken as changed then, so that
    // the watcher has them scanned again; an untouched one is not.
    void firstScanHandsItsChangedFoldersToTheWatcher()
    {
        const QString source = audioFile(QStringLiteral("Lib/x/a.mp3"));
        QVERIFY(!source.isEmpty());
        QVERIFY(!audioFile(QStringLiteral("Lib/z/b.mp3")).isEmpty());
        const QString root = m_music + QStringLiteral("Lib");
        // Made well before the scan: a folder changed in the moment before
        // it began counts as changed during it.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-3600);
        // Done after the files are made, since creating an entry in a folder renews the folder's
        // own modification time.
        for (const QString &folder : { root, root + QStringLiteral("/x"), root + QStringLiteral("/z") })
            QVERIFY(FileTreeFixture::setModified(folder, before));
        // State 3 may be reported more than once; the flag limits the copying to the first time
        // and afterwards tells the test whether all of it worked.
        bool copied = false;
        ZelSearchMedia worker;
        connect(
            &worker, &ZelSearchMedia::changeProgressState, &worker,
            [&](const sProgressState &state) {
                // The walk is over when the progress bar starts.
                if (state.state != 3 || copied)
                    return;
                // Runs on the scanning thread, so the scan stands still until the copies are done.
                // /x has been walked by then and /y was not there to be walked, so neither c.mp3
                // nor d.mp3 can be known from the walk.
                copied = QFile::copy(source, root + QStringLiteral("/x/c.mp3"))
                    && QDir().mkpath(root + QStringLiteral("/y"))
                    && QFile::copy(source, root + QStringLiteral("/y/d.mp3"));
            },
            Qt::DirectConnection);
        LogCapture log;
        runAction(worker, ZelSearchMedia::AddLibrary, root);
        QVERIFY(copied);
        const QString changed = QStringLiteral("ZelNativeMediaWatcher: changed while scanned: ");
        // The watcher lives on the test's thread and does its work from the event loop. The QTRY
        // macros keep that loop running while they wait; a plain QVERIFY would look too early.
        for (const QString &folder : { QStringLiteral("/x"), QStringLiteral("/y") })
            QTRY_VERIFY_WITH_TIMEOUT(log.contains(changed + root + folder), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            ZelNativeMediaWatcher::instance()->watchedDirectories().contains(root + QStringLiteral("/z")),
            20000);
        QVERIFY(!log.contains(changed + root + QStringLiteral("/z")));
    }

    // A deleted library with tracks comes back as it was, without a scan.
    void addLibraryRevivesDeleted()
    {
        const QString folder = m_music + QStringLiteral("Old");
        QVERIFY(!audioFile(QStringLiteral("Old/a.mp3")).isEmpty());
        ZelLibrary old = library(folder);
        ZelTrack track;
        track.idLibrary = old.id;
        // Database and disk differ on purpose: the row names gone.mp3, which is not on disk, while
        // a.mp3 on disk has no row. A revival leaves both as they are.
        track.FilePath = folder;
        track.FileName = QStringLiteral("gone.mp3");
        track.Title = QStringLiteral("Gone");
        QVERIFY(db().updateTrack(track));
        // Hidden by a second update of the same record, so the id stays and the track still
        // belongs to the library.
        old.Deleted = true;
        QVERIFY(db().updateLibrary(old));

        ZelSearchMedia worker;
        runAction(worker, ZelSearchMedia::AddLibrary, folder);
        QCOMPARE(isDeleted(old.id), false);
        QCOMPARE(tracksIn(old.id), qint64(1));
        Report report;
        QVERIFY(lastReport(report));
        // This kind sets a revival apart from a scan of a new library, which reports
        // "RefreshLibrary(es)".
        QCOMPARE(report.kind, QStringLiteral("UndeleteLibrary"));
        QCOMPARE(m_states.first().state, 1);
        QCOMPARE(m_states.first().text, QStringLiteral("Updating UPnP"));
        // Watched again, as it was before it was hidden.
        QTRY_VERIFY_WITH_TIMEOUT(
            ZelNativeMediaWatcher::instance()->watchedDirectories().contains(folder), 20000);
    }

    // A scan cancelled before its end leaves no library behind.
    void failedFirstScanErasesTheLibrary()
    {
        QVERIFY(!audioFile(QStringLiteral("Cut/a.mp3")).isEmpty());
        QVERIFY(!audioFile(QStringLiteral("Cut/b.mp3")).isEmpty());
        ZelSearchMedia worker;
        // Connected before runAction() adds its recorder. The slot runs on the worker's thread, so
        // the cancel request arrives in the middle of the scan, at its first state 5 message, and
        // not after it.
        connect(
            &worker, &ZelSearchMedia::changeProgressState, &worker,
            [&worker](const sProgressState &state) {
                if (state.state == 5)
                    worker.cancelProcess();
            },
            Qt::DirectConnection);
        runAction(worker, ZelSearchMedia::AddLibrary, m_music + QStringLiteral("Cut"));
        // The row is gone altogether, not just marked deleted as for a vanished folder.
        QCOMPARE(m_fixture->count(QStringLiteral("Library")), qint64(0));
        Report report;
        QVERIFY(lastReport(report));
        // Listeners still have to learn that the library is gone, so the cancelled run sends a
        // report too.
        QCOMPARE(report.removedLibraries.size(), 1);
        QVERIFY(!worker.isBusy());
    }

    // The playlists a cancelled first scan read from the library's folders
    // go with the library: left behind, each listed its tracks, erased with
    // the library, as rows without a name or length.
    void failedFirstScanLeavesNoPlaylists()
    {
        // The sub-folder with the playlist is scanned whole before the
        // folder's own file, where the scan is cancelled.
        QVERIFY(!audioFile(QStringLiteral("Listed/A/a.mp3")).isEmpty());
        QVERIFY(!audioFile(QStringLiteral("Listed/A/b.mp3")).isEmpty());
        QVERIFY(!audioFile(QStringLiteral("Listed/c.mp3")).isEmpty());
        QFile list(m_music + QStringLiteral("Listed/A/list.m3u"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("a.mp3\nb.mp3\n");
        list.close();
        // Has no entries, so any row found in PlaylistEntry afterwards must come from the scanned
        // list.m3u.
        ZelPlaylist kept(-1, QStringLiteral("The user's own"));
        QVERIFY(db().updatePlaylist(kept));
        // Built before the scan, so that the comparison at the end covers what the worker itself
        // changed in the tree.
        rebuildPublishedTree();
        ZelSearchMedia worker;
        connect(
            &worker, &ZelSearchMedia::changeProgressState, &worker,
            [&worker](const sProgressState &state) {
                if (state.state != 5)
                    return;
                // Takes the first number from a text that ends like "(4 of 4)", which gives 4.
                // Without a match the captured text is empty and toInt() gives 0, which counts as
                // not far enough.
                static const QRegularExpression count(QStringLiteral("\\((\\d+) of \\d+\\)$"));
                const int done = count.match(state.text).captured(1).toInt();
                // Folder A holds three files: a.mp3, b.mp3 and list.m3u. With a count of 1 to 3
                // the scan goes on; at 4 it has left A, its playlist is read, and the cancel has
                // something to undo.
                if (done > 3) {
                    worker.cancelProcess();
                } else {
                    // The scan reports its progress once a second at most:
                    // after this, it reports at its next file again.
                    QThread::msleep(1001);
                }
            },
            Qt::DirectConnection);
        runAction(worker, ZelSearchMedia::AddLibrary, m_music + QStringLiteral("Listed"));
        QCOMPARE(m_fixture->count(QStringLiteral("Library")), qint64(0));
        QCOMPARE(m_fixture->count(QStringLiteral("PlaylistEntry")), qint64(0));
        // group_concat joins the names of all playlists, so a single one left over from the scan
        // would already change the string.
        QCOMPARE(m_fixture->value(QStringLiteral("select group_concat(Name) from Playlist")).toString(),
            kept.Name);
        const QString difference = publishedTreeDifference({ QStringLiteral("cancelled first scan") });
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void storeFolderIsNoLibrary()
    {
        LogCapture log;
        ZelSearchMedia worker;
        // The folder lies below the store folder and is not created here: the refusal covers paths
        // inside the store, not just the store folder itself.
        runAction(worker, ZelSearchMedia::AddLibrary, m_fixture->store().dir() + QStringLiteral("sub"));
        QCOMPARE(m_fixture->count(QStringLiteral("Library")), qint64(0));
        QVERIFY(log.anyContains(QStringLiteral("store folder cannot be a library")));
    }

    void refreshInsideTwoLibraries()
    {
        const QString outer = m_music + QStringLiteral("A");
        const QString inner = outer + QStringLiteral("/B");
        QVERIFY(!audioFile(QStringLiteral("A/B/C/a.mp3")).isEmpty());
        // Registered before the outer one, so the order checked in the log below does not simply
        // follow the ids.
        const ZelLibrary second = library(inner);
        const ZelLibrary first = library(outer);
        LogCapture log;
        ZelSearchMedia worker;
        runAction(worker, ZelSearchMedia::RefreshPath, inner + QStringLiteral("/C"));
        // The one file ends up with two tracks, one in each library that encloses the refreshed
        // folder.
        QCOMPARE(tracksIn(first.id), qint64(1));
        QCOMPARE(tracksIn(second.id), qint64(1));
        const QStringList texts = log.texts();
        const qsizetype outerAt = texts.indexOf(QStringLiteral("Refresh library path: ") + outer);
        const qsizetype innerAt = texts.indexOf(QStringLiteral("Refresh library path: ") + inner);
        // indexOf() gives -1 for a missing line. With outerAt at 0 or more, innerAt can only be
        // greater if the inner line was logged as well, so this checks presence and order
        // together.
        QVERIFY(outerAt >= 0 && innerAt > outerAt);
    }

    void refreshOfAVanishedLibraryFolder()
    {
        // The folder is never created, so for the worker it has vanished. The library is then
        // marked deleted and its row stays.
        const ZelLibrary gone = library(m_music + QStringLiteral("Gone"));
        ZelSearchMedia worker;
        runAction(worker, ZelSearchMedia::RefreshPath, gone.Path);
        QCOMPARE(isDeleted(gone.id), true);
        Report report;
        QVERIFY(lastReport(report));
        QCOMPARE(report.kind, QStringLiteral("Refresh all Libraries"));
        QCOMPARE(report.removedLibraries, QSet<qint64> { gone.id });
    }

    void refreshWithoutLibrarySendsNothing()
    {
        ZelSearchMedia worker;
        runAction(worker, ZelSearchMedia::RefreshPath, m_music + QStringLiteral("Nowhere"));
        // Not even an empty report is sent, and so listeners have nothing to refresh.
        QVERIFY(m_states.isEmpty());
    }

    // Removing the vanished tracks of "Rock" leaves "Rockabilly" alone.
    void rescanRemovesOnlyUnderThePath()
    {
        const QString rock = audioFile(QStringLiteral("Rock/a.mp3"));
        const QString billy = audioFile(QStringLiteral("Rockabilly/b.mp3"));
        QVERIFY(!rock.isEmpty() && !billy.isEmpty());
        // Turns a path like "/tmp/x/" into "/tmp/x", so that a single library holds both Rock and
        // Rockabilly.
        const ZelLibrary lib = library(m_music.chopped(1));
        {
            ZelSearchMedia worker;
            runAction(worker, ZelSearchMedia::RescanLibrary, lib.Path);
        }
        QCOMPARE(tracksIn(lib.id), qint64(2));
        QVERIFY(QFile::remove(rock) && QFile::remove(billy));
        // Keeps the Rock folder present with a file in it, so the refresh meets a folder with one
        // vanished track and not an empty one.
        QVERIFY(!audioFile(QStringLiteral("Rock/keep.mp3")).isEmpty());
        // Without this, lastReport() could fall back to the report of the first scan if the second
        // sent none.
        m_states.clear();
        ZelSearchMedia worker;
        runAction(worker, ZelSearchMedia::RefreshPath, m_music + QStringLiteral("Rock"));
        // Of the two tracks a.mp3 leaves and keep.mp3 arrives, which makes two again. The row of
        // b.mp3 still counts although its file is gone, because its folder was not refreshed.
        QCOMPARE(tracksIn(lib.id), qint64(2));
        QVERIFY(
            db().getTrackByFile(QStringLiteral("b.mp3"), m_music + QStringLiteral("Rockabilly"), lib.id).id
            >= 0);
        QVERIFY(
            db().getTrackByFile(QStringLiteral("a.mp3"), m_music + QStringLiteral("Rock"), lib.id).id < 0);
        Report report;
        QVERIFY(lastReport(report));
        QCOMPARE(report.removedTracks.size(), 1);
    }

    // A rescan that takes out the tracks of vanished files takes them out of
    // the playlists as well, as a removal by the user does: left behind,
    // each showed in its playlist as a row with no name, title or length.
    // The playlists themselves stay, also one left without entries.
    void vanishedTracksLeaveThePlaylists()
    {
        const QString gone = audioFile(QStringLiteral("P/gone.mp3"));
        const QString kept = audioFile(QStringLiteral("P/kept.mp3"));
        QVERIFY(!gone.isEmpty() && !kept.isEmpty());
        const ZelLibrary lib = library(m_music + QStringLiteral("P"));
        {
            ZelSearchMedia worker;
            runAction(worker, ZelSearchMedia::RescanLibrary, lib.Path);
        }
        const qint64 goneId = db().getTrackByFile(QStringLiteral("gone.mp3"), lib.Path, lib.id).id;
        const qint64 keptId = db().getTrackByFile(QStringLiteral("kept.mp3"), lib.Path, lib.id).id;
        QVERIFY(goneId > 0 && keptId > 0);
        ZelPlaylist both(-1, QStringLiteral("Both"));
        // The vanished track stands in the list twice, around the kept one, so three entries have
        // to shrink to one.
        both.entries
            = { ZelPlaylistEntry(1, goneId), ZelPlaylistEntry(3, keptId), ZelPlaylistEntry(3, goneId) };
        QVERIFY(db().updatePlaylist(both));
        ZelPlaylist only(-1, QStringLiteral("Only the gone one"));
        only.entries = { ZelPlaylistEntry(1, goneId) };
        QVERIFY(db().updatePlaylist(only));
        // The tree is built while both files exist, so the rescan itself has to take the vanished
        // track out of the published playlists.
        rebuildPublishedTree();

        QVERIFY(QFile::remove(gone));
        ZelSearchMedia worker;
        runAction(worker, ZelSearchMedia::RescanLibrary, lib.Path);
        // The media server's playlists lose them too.
        const QString difference = publishedTreeDifference({ QStringLiteral("rescan") });
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(tracksIn(lib.id), qint64(1));
        QCOMPARE(m_fixture->count(QStringLiteral("PlaylistEntry"), QStringLiteral("idEntry = ?"), { goneId }),
            qint64(0));
        QCOMPARE(
            m_fixture->count(QStringLiteral("PlaylistEntry"), QStringLiteral("idPlaylist = ?"), { both.id }),
            qint64(1));
        // "Only the gone one" has lost its sole entry but still counts here.
        QCOMPARE(m_fixture->count(QStringLiteral("Playlist")), qint64(2));
    }

    void rescanAllWithAMissingFolderRemovesNothing()
    {
        const QString kept = audioFile(QStringLiteral("One/a.mp3"));
        QVERIFY(!kept.isEmpty());
        QVERIFY(!audioFile(QStringLiteral("Two/b.mp3")).isEmpty());
        const ZelLibrary one = library(m_music + QStringLiteral("One"));
        const ZelLibrary two = library(m_music + QStringLiteral("Two"));
        {
            ZelSearchMedia worker;
            // The path stays empty because this action takes its folders from the registered
            // libraries.
            runAction(worker, ZelSearchMedia::RescanAllLocations, QString());
        }
        QCOMPARE(tracksIn(one.id) + tracksIn(two.id), qint64(2));
        QVERIFY(QFile::remove(kept));
        // The two losses differ: One still has its folder but lost its file, while Two lost the
        // folder itself.
        QVERIFY(QDir(m_music + QStringLiteral("Two")).removeRecursively());
        ZelSearchMedia worker;
        runAction(worker, ZelSearchMedia::RescanAllLocations, QString());
        // Even the track of One stays, whose folder could be read: a single missing library folder
        // holds back removal for the whole run.
        QCOMPARE(tracksIn(one.id) + tracksIn(two.id), qint64(2));
        QVERIFY(!worker.isBusy());
    }

    void albumWithoutNumbersIsNumberedByModified()
    {
        // Sets the album but no track number, which leaves the numbering to the scan.
        const TagSetter tags = [](ZelTag &tag) { tag.setAlbum(QStringLiteral("Loose")); };
        // Neither in alphabetical nor in reverse order. The times rise by ten seconds in this
        // order, so c.mp3 must become 1, a.mp3 2 and b.mp3 3; numbering by name would give a.mp3
        // the 1.
        const QStringList names { "c.mp3", "a.mp3", "b.mp3" };
        // Whole seconds an hour back: the last file, at 20 seconds after the base, still lies well
        // in the past.
        const QDateTime base = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600);
        for (int i = 0; i < names.size(); ++i) {
            const QString path = audioFile(QStringLiteral("N/") + names.at(i), tags);
            QVERIFY(!path.isEmpty());
            QVERIFY(setModified(path, base.addSecs(i * 10)));
        }
        const ZelLibrary lib = library(m_music + QStringLiteral("N"));
        ZelSearchMedia worker;
        runAction(worker, ZelSearchMedia::RescanLibrary, lib.Path);
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(db().getTrackByFile(names.at(i), lib.Path, lib.id).TrackNumber, quint32(i + 1));
    }

    // An exception in the middle of a scan (thrown here by a progress
    // listener) ends that scan with -1 and its log line: what was stored
    // stays, nothing is removed, the program goes on and the worker can scan
    // again.
    void anExceptionEndsOnlyTheScan()
    {
        QVERIFY(!audioFile(QStringLiteral("Throw/a.mp3")).isEmpty());
        QVERIFY(!audioFile(QStringLiteral("Throw/b.mp3")).isEmpty());
        const ZelLibrary lib = library(m_music + QStringLiteral("Throw"));
        ZelSearchMedia worker;
        // The scan is called directly here, without runAction(), so the library has to be set by
        // hand.
        worker.setLibraryId(lib.id);
        // The listener stays connected for both scans; this switch lets the second one pass.
        bool armed = true;
        connect(
            &worker, &ZelSearchMedia::changeProgressState, &worker,
            [&armed](const sProgressState &state) {
                // The direct connection makes the exception rise through the signal into the scan
                // that sent it, on the same thread, where the scan has to catch it.
                if (armed && state.state == 5)
                    throw std::runtime_error("a listener failed");
            },
            Qt::DirectConnection);
        LogCapture log;
        QCOMPARE(worker.searchAndUpdateRetrieveInfo(lib.Path, true, true, false), -1);
        QVERIFY(log.contains(QStringLiteral("!! WTF in searchAndUpdateRetrieveInfo() !!")));
        QVERIFY(!worker.isBusy());

        armed = false;
        // The same worker is used again on purpose: a busy mark left behind by the failed scan
        // would show here.
        QCOMPARE(worker.searchAndUpdateRetrieveInfo(lib.Path, true, true, false), 0);
        QCOMPARE(tracksIn(lib.id), qint64(2));
    }

    void singleFileScanLeavesTheWorkerFree()
    {
        const QString file = audioFile(QStringLiteral("S/a.mp3"));
        QVERIFY(!audioFile(QStringLiteral("S/b.mp3")).isEmpty());
        const ZelLibrary lib = library(m_music + QStringLiteral("S"));
        ZelSearchMedia worker;
        worker.setLibraryId(lib.id);
        // A path to one file instead of a folder. The worker must be free again afterwards, as the
        // next call uses it too.
        QCOMPARE(worker.searchAndUpdateRetrieveInfo(file, true, true, true), 0);
        QVERIFY(!worker.isBusy());
        // The doubled slash names the same folder. The file a.mp3 is scanned for the second time
        // here, so a total of two tracks also shows that it was not stored twice under another
        // spelling.
        QCOMPARE(worker.searchAndUpdateRetrieveInfo(lib.Path + QStringLiteral("//"), true, true, true), 0);
        QCOMPARE(tracksIn(lib.id), qint64(2));
    }

    // Expected paths are album artist, album and file name. In the long case the folder name is
    // 242 letters, a tilde and a digest of 12 characters, which comes to exactly 255 bytes.
    void addFileDestination_data()
    {
        QTest::addColumn<QString>("albumArtist");
        QTest::addColumn<QString>("album");
        QTest::addColumn<QString>("expected"); // below the library folder
        QTest::newRow("slash removed") << "A/B"
                                       << "X"
                                       << "AB/X/song.mp3";
        // A tag of ".." used as a folder name would lead out of the library, so both levels fall
        // back to "Unknown".
        QTest::newRow("dots only") << ".."
                                   << ".."
                                   << "Unknown/Unknown/song.mp3";
        // Without an album the artist level is dropped as well: the result is Incoming/song.mp3,
        // not Band/Incoming/song.mp3.
        QTest::newRow("no album: the source folder's name") << "Band" << QString() << "Incoming/song.mp3";
        // A folder name may hold 255 bytes: the name is cut, marked with a
        // digest of the whole.
        QTest::newRow("album of 300 letters")
            << "Band" << QString(300, QLatin1Char('a'))
            << QStringLiteral("Band/%1~003ef1ba9ea9/song.mp3").arg(QString(242, QLatin1Char('a')));
    }

    void addFileDestination()
    {
        LogCapture log;
        QFETCH(QString, albumArtist);
        QFETCH(QString, album);
        QFETCH(QString, expected);
        const QString source = audioFile(QStringLiteral("Incoming/song.mp3"), [&](ZelTag &tag) {
            tag.setArtist(albumArtist);
            tag.setAlbumArtist(albumArtist);
            tag.setAlbum(album);
        });
        QVERIFY(!source.isEmpty());
        QVERIFY(QDir().mkpath(m_music + QStringLiteral("Lib")));
        const ZelLibrary lib = library(m_music + QStringLiteral("Lib"));
        ZelSearchMedia worker;
        worker.setFiles({ source }, true);
        // Adding files takes its target from the library id, so the path stays empty.
        runAction(worker, ZelSearchMedia::AddFiles, QString(), lib.id);
        const QString target = lib.Path + QLatin1Char('/') + expected;
        // On failure the worker's log is printed, as the missing file alone would not tell where
        // the copy went or why it was not made.
        QVERIFY2(QFileInfo(target).isFile(), qPrintable(log.texts().join("\n")));
        // Without setMoveFiles() this is a copy, so the source still has to be there to compare
        // with.
        QCOMPARE(readAll(target), readAll(source));
        const ZelTrack track
            = db().getTrackByFile(QStringLiteral("song.mp3"), QFileInfo(target).absolutePath(), lib.id);
        QVERIFY(track.id >= 0);
        Report report;
        QVERIFY(lastReport(report));
        QCOMPARE(report.kind, QStringLiteral("AddTracks"));
    }

    // Moving a file onto itself keeps it, and its track.
    void addFileAlreadyInPlace()
    {
        // Carries no album from this test, so the target folder is named after the source folder.
        // Lib/Incoming/song.mp3 therefore maps to itself, and a move that deleted its source after
        // copying would lose the only file.
        const QString path = audioFile(QStringLiteral("Lib/Incoming/song.mp3"));
        QVERIFY(!path.isEmpty());
        const QByteArray before = readAll(path);
        const ZelLibrary lib = library(m_music + QStringLiteral("Lib"));
        ZelSearchMedia worker;
        worker.setMoveFiles(true);
        worker.setFiles({ path }, true);
        runAction(worker, ZelSearchMedia::AddFiles, QString(), lib.id);
        QCOMPARE(readAll(path), before);
        QVERIFY(
            db().getTrackByFile(QStringLiteral("song.mp3"), QFileInfo(path).absolutePath(), lib.id).id >= 0);
    }

    // A file moved into a library takes the tracks of its old place out of
    // the database and out of the published tree: Browse lists no nameless
    // item for them, and the file's new track is listed.
    void movedFileLeavesThePublishedTree()
    {
        rebuildPublishedTree();
        const QString source = audioFile(QStringLiteral("Away/song.mp3"));
        QVERIFY(!source.isEmpty());
        const ZelLibrary away = library(m_music + QStringLiteral("Away"));
        {
            ZelSearchMedia scan;
            runAction(scan, ZelSearchMedia::RescanLibrary, away.Path);
        }
        const qint64 old = db().getTrackByFile(QStringLiteral("song.mp3"), away.Path, away.id).id;
        QVERIFY(old > 0);
        // Makes sure that the old track was published before the move; otherwise its absence at
        // the end would prove nothing.
        QVERIFY(publishedTrackIds().contains(old));

        QVERIFY(QDir().mkpath(m_music + QStringLiteral("Lib")));
        const ZelLibrary lib = library(m_music + QStringLiteral("Lib"));
        ZelSearchMedia worker;
        worker.setMoveFiles(true);
        worker.setFiles({ source }, true);
        runAction(worker, ZelSearchMedia::AddFiles, QString(), lib.id);
        QVERIFY(!QFileInfo::exists(source));
        QCOMPARE(tracksIn(away.id), qint64(0));
        QVERIFY(!publishedTrackIds().contains(old));
        // The file has a new track in the target library, so its id is looked up there before the
        // tree is checked for it.
        const QList<ZelTrack> moved = db().getTracks(lib.id).toList();
        QCOMPARE(moved.size(), 1);
        QVERIFY(publishedTrackIds().contains(moved.first().id));
    }

    // A folder standing at the target's name: the copy fails, and the move
    // keeps its source file and the source's track.
    void failedMoveKeepsTheSource()
    {
        const QString source = audioFile(QStringLiteral("In/song.mp3"));
        QVERIFY(!source.isEmpty());
        const ZelLibrary inLibrary = library(m_music + QStringLiteral("In"));
        {
            ZelSearchMedia scan;
            runAction(scan, ZelSearchMedia::RescanLibrary, inLibrary.Path);
        }
        QCOMPARE(tracksIn(inLibrary.id), qint64(1));
        // mkpath() makes song.mp3 itself a folder, at the very place where the file from In, which
        // has no album set, has to go.
        QVERIFY(QDir().mkpath(m_music + QStringLiteral("Lib/In/song.mp3")));
        const ZelLibrary lib = library(m_music + QStringLiteral("Lib"));
        ZelSearchMedia worker;
        worker.setMoveFiles(true);
        worker.setFiles({ source }, true);
        runAction(worker, ZelSearchMedia::AddFiles, QString(), lib.id);
        QVERIFY(QFileInfo(source).isFile());
        QCOMPARE(tracksIn(inLibrary.id), qint64(1));
        QVERIFY(QFileInfo(m_music + QStringLiteral("Lib/In/song.mp3")).isDir());
        // Lists files only, hidden ones included: the folder named song.mp3 does not count, but a
        // partial copy left by the failed attempt would.
        QCOMPARE(QDir(m_music + QStringLiteral("Lib/In")).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }

    void refusedEntries_data()
    {
        // Qt Test calls this function before init() runs for the rows, so the scratch paths do not
        // exist yet. The names beginning with "@" stand in for them and the test replaces them.
        QTest::addColumn<QString>("entry"); // "@store", "@parent" or a path
        QTest::newRow("root") << "/";
        QTest::newRow("store folder") << "@store";
        QTest::newRow("the library's parent") << "@parent";
        QTest::newRow("relative") << "Incoming";
        QTest::newRow("missing") << "@missing";
    }

    void refusedEntries()
    {
        QFETCH(QString, entry);
        QVERIFY(!audioFile(QStringLiteral("Incoming/a.mp3")).isEmpty());
        QVERIFY(QDir().mkpath(m_music + QStringLiteral("Lib")));
        const ZelLibrary lib = library(m_music + QStringLiteral("Lib"));
        // QFETCH gives a local copy, so it can be overwritten. "/" and "Incoming" match none of
        // the names and go to the worker as they are.
        if (entry == QLatin1String("@store"))
            entry = m_fixture->store().dir();
        else if (entry == QLatin1String("@parent"))
            entry = m_music;
        else if (entry == QLatin1String("@missing"))
            entry = m_music + QStringLiteral("missing");
        LogCapture log;
        ZelSearchMedia worker;
        worker.setFiles({ entry }, true);
        runAction(worker, ZelSearchMedia::AddFiles, QString(), lib.id);
        // Hidden entries are listed too, so a folder or temporary file made before the refusal
        // would also fail the test.
        QCOMPARE(
            QDir(lib.Path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QVERIFY(log.anyContains(QStringLiteral("refused")));
    }

    void folderWithALinkToItsParentIsCopiedOnce()
    {
        QVERIFY(!audioFile(QStringLiteral("Src/Album/a.mp3")).isEmpty());
        // The link "up" inside Album points to Src, which contains Album. Following it would lead
        // to Album/up/Album/up and on without end.
        QVERIFY(QFile::link(m_music + QStringLiteral("Src"), m_music + QStringLiteral("Src/Album/up")));
        QVERIFY(QDir().mkpath(m_music + QStringLiteral("Lib")));
        const ZelLibrary lib = library(m_music + QStringLiteral("Lib"));
        ZelSearchMedia worker;
        worker.setFiles({ m_music + QStringLiteral("Src/Album") }, true);
        runAction(worker, ZelSearchMedia::AddFiles, QString(), lib.id);
        QVERIFY(QFileInfo(lib.Path + QStringLiteral("/Album/a.mp3")).isFile());
        // Neither the link nor a folder in its place may arrive in the library.
        QVERIFY(!QFileInfo::exists(lib.Path + QStringLiteral("/Album/up")));
        QCOMPARE(tracksIn(lib.id), qint64(1));
    }
};

// Sets up a QCoreApplication without a GUI. The event loop it provides is what the watcher's
// notices and the QTRY macros rely on.
QTEST_GUILESS_MAIN(TestZelSearchMediaActions)
#include "tst_zelsearchmediaactions.moc"
