#include "audiofiles.h"
#include "filesizelimit.h"
#include "filetreefixture.h"
#include "imagebytes.h"
#include "libraryprogramfixture.h"
#include "readonlydatabase.h"
#include "taggedaudiofile.h"
#include "wavfixture.h"
#include "zellibrary.h"
#include "zelplaylist.h"
#include "zeltasktype.h"
#include "zeltrack.h"

#include <QRegularExpression>
#include <QtTest>

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/xiphcomment.h>

#include <cerrno>
#include <cstring>

using LinkTest::payloadOf;

namespace {

// The program may not write files larger than this; the one larger music
// file of the fixture therefore cannot be rewritten, as on a full disk.
constexpr rlim_t programFileLimit = 16 << 20;
constexpr int bigFileFrames = 5 << 20; // 20 MB of 16-bit stereo

// Copies in the batch library: enough that a cancel or a shut-down sent at
// the batch's first progress message finds tracks still waiting.
constexpr int batchTracks = 40;
constexpr int batchFileFrames = 750000; // 3 MB each

// The folder watcher ignores every change in its first five minutes and
// reports a change a quarter of a minute after the last one. The program's
// wall clock is moved on instead of waiting: this library adds an offset,
// read from a file at every look at the clock, to the wall clock only.
const QString fakeTimeLibrary = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1");

} // namespace

// The library flow as a frontend meets it: the real server program, asked
// over its link, scans generated music folders, rescans and removes them,
// writes edited tags back into the files, and is cancelled or shut down
// while it writes. Save Changes on files of every kind and shape is
// tst_librarysaveprogram's.
class TestLibraryProgram : public LibraryProgramFixture
{
    Q_OBJECT

private:
    bool m_clockMovable = false;
    int m_clockOffset = 0;

    QString clockFile() const { return m_music.path() + QStringLiteral("/clock.rc"); }
    bool moveClock(int seconds)
    {
        m_clockOffset += seconds;
        QFile file(clockFile());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(QByteArray("+") + QByteArray::number(m_clockOffset) + "\n") > 0;
    }

    QString root() const { return m_music.path() + QStringLiteral("/Music"); }
    QString inner() const { return root() + QStringLiteral("/Inner"); }
    QString bigFile() const { return root() + QStringLiteral("/Big/Big.wav"); }
    QString batchRoot() const { return m_music.path() + QStringLiteral("/Batch"); }
    QString comeback() const { return m_music.path() + QStringLiteral("/Comeback"); }
    QString comebackAway() const { return m_music.path() + QStringLiteral("/Comeback moved"); }
    QString batchFile(int number) const
    {
        return batchRoot() + QStringLiteral("/Album C/%1 Batch.wav").arg(number, 2, 10, QLatin1Char('0'));
    }

    // Edits every track of the batch library, starts writing them back and,
    // at the write-back's first progress message, sends the request.
    void interruptBatch(const ZelLibrary &batch, const QString &prefix, int request)
    {
        const QList<ZelTrack> all = tracks(batch.id);
        QCOMPARE(all.size(), batchTracks);
        QVERIFY(editTitles(all, prefix));
        m_progress.clear();
        Reply reply;
        QVERIFY(m_client.request(ttEmbedTagsToTracks, payloadOf(batch), &reply));
        QCOMPARE(m_progress.waitForState(5).state, 5);
        m_client.send(request, QByteArray());
    }

    // Every file of the batch is whole: either written, with the prefix's
    // title and no longer due, or as it was (no title, or one of an earlier
    // prefix) and still due. Some, not all, were written.
    void checkBatch(const QString &prefix, const QStringList &earlier, const QSet<QString> &due)
    {
        int written = 0;
        for (int number = 1; number <= batchTracks; ++number) {
            const QString path = batchFile(number);
            const QString title = titleOf(path);
            const bool rewritten = title.startsWith(prefix);
            const bool old = title.isEmpty()
                || std::any_of(
                    earlier.begin(), earlier.end(), [&](const QString &e) { return title.startsWith(e); });
            QVERIFY2(rewritten || old, qPrintable(path + QStringLiteral(": ") + title));
            QVERIFY2(rewritten != due.contains(path), qPrintable(path));
            written += rewritten ? 1 : 0;
        }
        qInfo("%d of %d tracks written before the request", written, batchTracks);
        QVERIFY2(written >= 1 && written < batchTracks, qPrintable(QString::number(written)));
        QCOMPARE(hiddenFiles(batchRoot()), QStringList());
    }

private slots:
    void initTestCase()
    {
        if (!ServerProgram::canIsolate())
            QSKIP("Cannot make a process namespace here");
        QVERIFY(m_music.isValid());
        const auto tagged = [](const QString &title, const QString &album, int number) {
            return [=](ZelTag &tag) {
                tag.setTitle(title);
                tag.setArtist(QStringLiteral("Artist ") + album);
                tag.setAlbum(album);
                tag.setTrack(number);
            };
        };
        const QString albumA = root() + QStringLiteral("/Album A/");
        QVERIFY(!makeTaggedAudioFile(albumA + "01 First.mp3", tagged("First", "Album A", 1)).isEmpty());
        QVERIFY(!makeTaggedAudioFile(albumA + "02 Second.flac", tagged("Second", "Album A", 2)).isEmpty());
        QVERIFY(!makeTaggedAudioFile(albumA + "03 Third.m4a", tagged("Third", "Album A", 3)).isEmpty());
        QVERIFY(
            !makeTaggedAudioFile(inner() + "/Album B/01 Deep.mp3", tagged("Deep", "Album B", 1)).isEmpty());
        QVERIFY(QDir().mkpath(QFileInfo(bigFile()).path()));
        QVERIFY(writeWavFile(bigFile(), bigFileFrames));
        QVERIFY(QDir().mkpath(QFileInfo(batchFile(1)).path()));
        for (int number = 1; number <= batchTracks; ++number)
            QVERIFY(writeWavFile(batchFile(number), batchFileFrames));

        m_clockMovable = QFileInfo::exists(fakeTimeLibrary);
        if (m_clockMovable) {
            QVERIFY(moveClock(0));
            m_server.setEnvironment(QStringLiteral("LD_PRELOAD"), fakeTimeLibrary);
            m_server.setEnvironment(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), clockFile());
            m_server.setEnvironment(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
            m_server.setEnvironment(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
            m_server.setEnvironment(QStringLiteral("NO_FAKE_STAT"), QStringLiteral("1"));
        }
        {
            // Inherited by the program: its writes past the limit fail
            // instead of ending it.
            FileSizeLimit limit(programFileLimit);
            QVERIFY(limit.isActive());
            QVERIFY2(m_server.start(), qPrintable(m_server.process().errorString()));
        }
        connectToProgram();
    }

    void cleanupTestCase() { m_server.stop(10000); }

    // The folder becomes a library; the listener follows the scan to its
    // closing report, and the tracks come back in the full dump.
    void scanningAFolderMakesALibrary()
    {
        m_progress.clear();
        QVERIFY(searchPath(root()));
        const sProgressState report = waitForScanReport();
        QCOMPARE(report.state, 4);
        const ZelLibrary library = libraryAt(root());
        QVERIFY(library.id > 0);
        QCOMPARE(library.Name, QStringLiteral("Music"));
        QCOMPARE(
            scanReport(report), qMakePair(QStringLiteral("RefreshLibrary(es)"), QSet<qint64> { library.id }));

        QList<int> states;
        bool percentages = false;
        for (const sProgressState &state : m_progress.states()) {
            if (states.isEmpty() || states.constLast() != state.state)
                states.append(state.state);
            if (state.state == 5)
                percentages
                    = percentages || (state.progress > 0 && state.text.contains(QStringLiteral(" of 5)")));
        }
        QVERIFY2(states.indexOf(3) >= 0 && states.indexOf(3) < states.indexOf(5)
                && states.indexOf(5) < states.lastIndexOf(4),
            qPrintable(QDebug::toString(states)));
        QVERIFY(percentages);

        const QList<ZelTrack> stored = tracks(library.id);
        QMap<QString, QString> titles;
        for (const ZelTrack &track : stored)
            titles.insert(track.FileName, track.Title);
        const QMap<QString, QString> expected { { "01 First.mp3", "First" }, { "02 Second.flac", "Second" },
            { "03 Third.m4a", "Third" }, { "01 Deep.mp3", "Deep" }, { "Big.wav", "Big" } };
        QCOMPARE(titles, expected);

        // The library inside it gets a library of its own.
        m_progress.clear();
        QVERIFY(searchPath(inner()));
        QCOMPARE(waitForScanReport().state, 4);
        const ZelLibrary nested = libraryAt(inner());
        QVERIFY(nested.id > library.id);
        QCOMPARE(fileNames(nested.id), QStringList { "01 Deep.mp3" });
        // Both folders are watched once their scans are done.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.watchedInodes().contains(inodeOf(root())), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.watchedInodes().contains(inodeOf(inner() + QStringLiteral("/Album B"))), waitMs);
    }

    void aPathThatIsNoNewFolderAddsNoLibrary_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("trailing slash") << root() + QStringLiteral("/");
        QTest::newRow("doubled slash") << m_music.path() + QStringLiteral("//Music");
        QTest::newRow("dot segment") << root() + QStringLiteral("/./Inner/.");
        QTest::newRow("parent segment") << inner() + QStringLiteral("/Album B/..");
        QTest::newRow("no such folder") << m_music.path() + QStringLiteral("/Nowhere");
        QTest::newRow("a music file") << root() + QStringLiteral("/Album A/01 First.mp3");
        QTest::newRow("relative") << QStringLiteral("Music");
    }

    // A folder that already is a library, written another way, and a path
    // that names no folder: the libraries stay as they were.
    void aPathThatIsNoNewFolderAddsNoLibrary()
    {
        QFETCH(QString, path);
        for (const QString &folder : { root(), inner() }) {
            if (libraryAt(folder).id < 0) {
                m_progress.clear();
                QVERIFY(searchPath(folder));
                QCOMPARE(waitForScanReport().state, 4);
            }
        }
        const auto listed = [this] {
            QStringList rows;
            for (const ZelLibrary &library : libraries())
                rows.append(QStringLiteral("%1 %2").arg(library.id).arg(library.Path));
            return rows;
        };
        const QStringList before = listed();
        const qsizetype tracksBefore = tracks(libraryAt(root()).id).size();

        QVERIFY(searchPath(path));
        // The scan asked for next ends after anything the path started.
        m_progress.clear();
        QVERIFY(searchPath(root()));
        QCOMPARE(waitForScanReport().state, 4);
        QCOMPARE(listed(), before);
        QCOMPARE(tracks(libraryAt(root()).id).size(), tracksBefore);
    }

    void rescanPicksUpAddedAndRemovedFiles()
    {
        const ZelLibrary library = libraryAt(root());
        QVERIFY(QFile::remove(root() + QStringLiteral("/Album A/03 Third.m4a")));
        QVERIFY(!makeTaggedAudioFile(root() + QStringLiteral("/Album A/04 Fourth.ogg"), [](ZelTag &tag) {
            tag.setTitle(QStringLiteral("Fourth"));
        }).isEmpty());
        m_progress.clear();
        m_client.send(ttRescanLibrary, payloadOf(library));
        QCOMPARE(waitForScanReport().state, 4);
        QCOMPARE(fileNames(library.id),
            (QStringList { "01 Deep.mp3", "01 First.mp3", "02 Second.flac", "04 Fourth.ogg", "Big.wav" }));
    }

    // Edited tags go into the files: the write-back's progress, its report
    // without problems, the titles read back from the files, no track left
    // due.
    void editedTagsAreWrittenIntoTheFiles()
    {
        const ZelLibrary library = libraryAt(root());
        QList<ZelTrack> edited;
        for (const ZelTrack &track : tracks(library.id)) {
            if (track.FilePath.endsWith(QStringLiteral("/Album A")))
                edited.append(track);
        }
        QCOMPARE(edited.size(), 3);
        QVERIFY(editTitles(edited, QStringLiteral("Edited")));
        QCOMPARE(tracksToUpdate(library).size(), 3);

        m_progress.clear();
        Reply reply;
        QVERIFY(m_client.request(ttEmbedTagsToTracks, payloadOf(library), &reply));
        const sProgressState report = waitForUpdaterReport();
        QCOMPARE(report.state, 4);
        QCOMPARE(updaterReport(report), qMakePair(QStringLiteral("TrackUpdater"), QStringList()));
        QList<sProgressState> written;
        for (const sProgressState &state : m_progress.states()) {
            if (state.state == 3 || state.state == 5)
                written.append(state);
        }
        QCOMPARE(written.size(), 4);
        QCOMPARE(written.at(0).text, embedding);
        for (int done = 1; done <= 3; ++done) {
            QCOMPARE(written.at(done).state, 5);
            QCOMPARE(written.at(done).progress, done * 100 / 3);
            QCOMPARE(written.at(done).text, QStringLiteral("%1: (%2 of 3)").arg(embedding).arg(done));
        }

        QCOMPARE(titleOf(root() + QStringLiteral("/Album A/01 First.mp3")), QStringLiteral("Edited 01"));
        QCOMPARE(titleOf(root() + QStringLiteral("/Album A/02 Second.flac")), QStringLiteral("Edited 02"));
        QCOMPARE(titleOf(root() + QStringLiteral("/Album A/04 Fourth.ogg")), QStringLiteral("Edited 04"));
        QVERIFY(tracksToUpdate(library).isEmpty());
        QCOMPARE(hiddenFiles(root()), QStringList());
    }

    // The program may not write a file as large as this one (as on a full
    // disk): the original stays byte for byte, the track stays due, and the
    // report names it with the system's word for the failure, not as write
    // protected.
    void aFailedWriteKeepsTheFileAndTheFlag()
    {
        const ZelLibrary library = libraryAt(root());
        QList<ZelTrack> big;
        for (const ZelTrack &track : tracks(library.id)) {
            if (track.FileName == QStringLiteral("Big.wav"))
                big.append(track);
        }
        QCOMPARE(big.size(), 1);
        const QByteArray before = digest(bigFile());
        QVERIFY(!before.isEmpty());
        QVERIFY(editTitles(big, QStringLiteral("Never")));

        m_progress.clear();
        Reply reply;
        QVERIFY(m_client.request(ttEmbedTagsToTracks, payloadOf(library), &reply));
        const sProgressState report = waitForUpdaterReport();
        QCOMPARE(report.state, 4);
        QCOMPARE(updaterReport(report),
            qMakePair(QStringLiteral("TrackUpdater"),
                QStringList { QStringLiteral("Track could not be written (%1): %2")
                                  .arg(QString::fromLocal8Bit(std::strerror(EFBIG)), bigFile()) }));
        QCOMPARE(digest(bigFile()), before);
        const QList<ZelTrack> due = tracksToUpdate(library);
        QCOMPARE(due.size(), 1);
        QCOMPARE(due.first().id, big.first().id);
        QCOMPARE(hiddenFiles(root()), QStringList());
    }

    // Removing the outer library unwatches its folder by prefix; the library
    // inside it is watched again, and the category tree is rebuilt once.
    void removingALibraryKeepsTheOneInsideWatched()
    {
        const ZelLibrary library = libraryAt(root());
        const ZelLibrary nested = libraryAt(inner());
        QVERIFY(library.id > 0 && nested.id > 0);
        const QString rebuilt = QStringLiteral("Finished building of UPnP tree");
        const QString last = QStringLiteral("It was last deletion task.");
        const int rebuildsBefore = m_server.log().count(rebuilt);
        const int lastBefore = m_server.log().count(last);

        m_progress.clear();
        m_client.send(ttRemoveLibrary, payloadOf(library));
        const sProgressState done = m_progress.waitForState(4);
        QCOMPARE(done.state, 4);
        QVERIFY(done.data.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_server.log().count(rebuilt), rebuildsBefore + 1, waitMs);
        QCOMPARE(m_server.log().count(last), lastBefore + 1);

        QCOMPARE(libraries().size(), 1);
        QCOMPARE(libraries().first().id, nested.id);
        QVERIFY(tracks(library.id).isEmpty());
        QCOMPARE(fileNames(nested.id), QStringList { "01 Deep.mp3" });
        // The outer folders go; the inner ones are watched again.
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_server.watchedInodes().contains(inodeOf(root() + QStringLiteral("/Album A"))), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.watchedInodes().contains(inodeOf(inner())), waitMs);
        QVERIFY(m_server.watchedInodes().contains(inodeOf(inner() + QStringLiteral("/Album B"))));
        QVERIFY(!m_server.watchedInodes().contains(inodeOf(root())));
        QCOMPARE(m_server.log().count(rebuilt), rebuildsBefore + 1);
    }

    // A cancel during a batch finishes the track in hand: every track is
    // either written with its flag cleared or untouched and still due.
    void cancelFinishesTheTrackInHand()
    {
        QVERIFY(searchPath(batchRoot()));
        QCOMPARE(waitForScanReport().state, 4);
        const ZelLibrary batch = libraryAt(batchRoot());
        QVERIFY(batch.id > 0);
        interruptBatch(batch, QStringLiteral("Cancelled"), ttCancelCurrentProcess);
        if (QTest::currentTestFailed())
            return;
        const sProgressState report = waitForUpdaterReport();
        QCOMPARE(report.state, 4);
        QCOMPARE(updaterReport(report), qMakePair(QStringLiteral("TrackUpdater"), QStringList()));
        QVERIFY(m_server.log().contains(QStringLiteral("ZelTracksUpdater::cancelProcess")));

        QSet<QString> due;
        for (const ZelTrack &track : tracksToUpdate(batch))
            due.insert(pathOf(track));
        checkBatch(QStringLiteral("Cancelled"), {}, due);
    }

    // A file added to the library inside the removed one is seen by the
    // folder watcher and scanned in, once the watcher's first five minutes
    // are over and the folder has been quiet for a while.
    void aFileAddedToTheInnerLibraryIsPickedUp()
    {
        if (!m_clockMovable)
            QSKIP("libfaketime is not installed: the watcher's waits take minutes");
        const ZelLibrary nested = libraryAt(inner());
        const QString folder = inner() + QStringLiteral("/Album B");
        QVERIFY(m_server.watchedInodes().contains(inodeOf(folder)));
        QVERIFY(!makeTaggedAudioFile(folder + QStringLiteral("/02 Deeper.mp3"), [](ZelTag &tag) {
            tag.setTitle(QStringLiteral("Deeper"));
        }).isEmpty());
        // Past the first five minutes after the program's start: a further
        // change is taken.
        const QString noticed = QStringLiteral("ZelNativeMediaWatcher: possibly changed: ") + folder;
        int nudges = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (!moveClock(301))
                    return false;
                QFile nudge(folder + QStringLiteral("/nudge%1.txt").arg(++nudges));
                if (!nudge.open(QIODevice::WriteOnly))
                    return false;
                nudge.close();
                return QTest::qWaitFor([&] { return m_server.log().contains(noticed); }, 5000);
            },
            waitMs));
        // Quiet for long enough: the next round of the watcher reports it.
        m_progress.clear();
        QVERIFY(moveClock(20));
        const sProgressState report = waitForScanReport();
        QCOMPARE(report.state, 4);
        QVERIFY(m_server.log().contains(
            QStringLiteral("About to rescan 1 location(s) by ZelNativeMediaWatcher.")));
        QMap<QString, QString> titles;
        for (const ZelTrack &track : tracks(nested.id))
            titles.insert(track.FileName, track.Title);
        QCOMPARE(
            titles, (QMap<QString, QString> { { "01 Deep.mp3", "Deep" }, { "02 Deeper.mp3", "Deeper" } }));
    }

    // A library's folder that is gone, by a rename while the program runs
    // or found missing at a rescan (as an unmounted drive is), hides the
    // library with its tracks kept; added again once the folder is back, the
    // library returns with its tracks, an edited title and a playlist. The
    // folder watcher sees the rename without waiting for its first five
    // minutes, which an earlier test has passed.
    void aLibraryWhoseFolderIsGoneIsHiddenAndComesBack_data()
    {
        QTest::addColumn<bool>("rescan");
        QTest::newRow("moved while watched") << false;
        QTest::newRow("missing at a rescan") << true;
    }

    void aLibraryWhoseFolderIsGoneIsHiddenAndComesBack()
    {
        QFETCH(bool, rescan);
        if (!m_clockMovable)
            QSKIP("libfaketime is not installed: the watcher's waits take minutes");
        const QString album = comeback() + QStringLiteral("/Album R/");
        if (!QFileInfo::exists(comeback())) {
            QVERIFY(!makeTaggedAudioFile(album + "01 Rise.mp3", [](ZelTag &tag) {
                tag.setTitle(QStringLiteral("Rise"));
            }).isEmpty());
            QVERIFY(!makeTaggedAudioFile(album + "02 Return.flac", [](ZelTag &tag) {
                tag.setTitle(QStringLiteral("Return"));
            }).isEmpty());
            m_progress.clear();
            QVERIFY(searchPath(comeback()));
            QCOMPARE(waitForScanReport().state, 4);
        }
        const ZelLibrary library = libraryAt(comeback());
        QVERIFY(library.id > 0);
        QList<ZelTrack> stored = tracks(library.id);
        QCOMPARE(stored.size(), 2);
        std::sort(stored.begin(), stored.end(),
            [](const ZelTrack &a, const ZelTrack &b) { return a.FileName < b.FileName; });
        // An edit the files do not have, and a playlist of both tracks.
        QVERIFY(editTitles({ stored.first() }, QStringLiteral("Edited")));
        const QString edited = QStringLiteral("Edited 01");
        ZelPlaylist playlist(-1, rescan ? QStringLiteral("Rescanned") : QStringLiteral("Moved"));
        for (const ZelTrack &track : stored)
            playlist.entries.append(ZelPlaylistEntry(ZelPlaylistEntry::etTrack, track.id));
        Reply saved;
        QVERIFY(m_client.request(ttUpdatePlaylist, payloadOf(playlist), &saved));
        qint64 playlistId = -1;
        for (const ZelPlaylist &list : PayloadReader(saved.payload).read<QList<ZelPlaylist>>()) {
            if (list.Name == playlist.Name)
                playlistId = list.id;
        }
        QVERIFY(playlistId > 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.watchedInodes().contains(inodeOf(comeback())), waitMs);

        const auto state = [&] {
            ReadOnlyDatabase db(m_server.databaseFile());
            QStringList rows;
            rows.append(
                QStringLiteral("deleted %1")
                    .arg(db.value(QStringLiteral("select Deleted from Library where id = %1").arg(library.id))
                             .toInt()));
            for (const QVariant &title :
                db.column(QStringLiteral("select Title from Track where idLibrary = %1 order by FileName")
                              .arg(library.id)))
                rows.append(title.toString());
            for (const QVariant &entry :
                db.column(QStringLiteral("select idEntry from PlaylistEntry where idPlaylist = %1 order by "
                                         "OrderKey")
                              .arg(playlistId)))
                rows.append(QStringLiteral("entry %1").arg(entry.toLongLong()));
            return rows;
        };
        const QStringList kept { QStringLiteral("entry %1").arg(stored.at(0).id),
            QStringLiteral("entry %1").arg(stored.at(1).id) };
        const QStringList shown
            = QStringList { QStringLiteral("deleted 0"), edited, QStringLiteral("Return") } + kept;
        const QStringList hidden
            = QStringList { QStringLiteral("deleted 1"), edited, QStringLiteral("Return") } + kept;
        QCOMPARE(state(), shown);

        const QString noticed = QStringLiteral("ZelNativeMediaWatcher: possibly changed: ") + comeback();
        const int notices = int(m_server.log().count(noticed));
        m_progress.clear();
        QVERIFY(QDir().rename(comeback(), comebackAway()));
        if (rescan) {
            m_client.send(ttRescanLibrary, payloadOf(library));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(m_server.log().count(noticed) > notices, waitMs);
            QVERIFY(moveClock(20));
        }
        QCOMPARE(waitForScanReport().state, 4);
        QTRY_COMPARE_WITH_TIMEOUT(state(), hidden, waitMs);
        QCOMPARE(libraryAt(comeback()).id, -1);

        QVERIFY(QDir().rename(comebackAway(), comeback()));
        m_progress.clear();
        QVERIFY(searchPath(comeback()));
        const sProgressState back = waitForScanReport();
        QCOMPARE(scanReport(back), qMakePair(QStringLiteral("UndeleteLibrary"), QSet<qint64> { library.id }));
        QCOMPARE(state(), shown);
        QCOMPARE(libraryAt(comeback()).id, library.id);
        QCOMPARE(tracks(library.id).size(), 2);
    }

    // Files renamed and moved to another folder of the library, and a
    // folder renamed, while the program runs: once the folder watcher has
    // reported them, the library holds one track per file, each where it now
    // is. The library's own folder changed along with the album folder
    // below it, and the album folder was folded into it: only the library's
    // new and vanished sub-folders and its own files were scanned again, and
    // the album kept a track for each file gone and none for the new name.
    void movesWhileWatchedLeaveOneTrackPerFile()
    {
        if (!m_clockMovable)
            QSKIP("libfaketime is not installed: the watcher's waits take minutes");
        const QString moves = m_music.path() + QStringLiteral("/Moves");
        for (const QString &name :
            { "Album M/01 One.mp3", "Album M/02 Two.mp3", "Album M/03 Three.mp3", "Album N/01 Four.mp3" }) {
            QVERIFY(!makeTaggedAudioFile(moves + QLatin1Char('/') + name, [&](ZelTag &tag) {
                tag.setTitle(QFileInfo(name).baseName());
            }).isEmpty());
        }
        m_progress.clear();
        QVERIFY(searchPath(moves));
        QCOMPARE(waitForScanReport().state, 4);
        const ZelLibrary library = libraryAt(moves);
        QVERIFY(library.id > 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.watchedInodes().contains(inodeOf(moves + QStringLiteral("/Album N"))), waitMs);
        const auto paths = [&] {
            QStringList found;
            for (const ZelTrack &track : tracks(library.id))
                found.append(pathOf(track).mid(moves.size() + 1));
            found.sort();
            return found;
        };
        QCOMPARE(paths(),
            (QStringList {
                "Album M/01 One.mp3", "Album M/02 Two.mp3", "Album M/03 Three.mp3", "Album N/01 Four.mp3" }));

        QVERIFY(QFile::rename(
            moves + QStringLiteral("/Album M/01 One.mp3"), moves + QStringLiteral("/Album M/01 Uno.mp3")));
        QVERIFY(QFile::rename(
            moves + QStringLiteral("/Album M/02 Two.mp3"), moves + QStringLiteral("/Album N/02 Two.mp3")));
        QVERIFY(QDir().rename(moves + QStringLiteral("/Album N"), moves + QStringLiteral("/Album N2")));
        // A notice of the library's own folder once the watcher's first five
        // minutes are over.
        const QString noticed
            = QStringLiteral("ZelNativeMediaWatcher: possibly changed: ") + moves + QLatin1Char('\n');
        int nudges = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (m_server.log().contains(noticed))
                    return true;
                if (!moveClock(301))
                    return false;
                QFile nudge(moves + QStringLiteral("/nudge%1.txt").arg(++nudges));
                if (!nudge.open(QIODevice::WriteOnly))
                    return false;
                nudge.close();
                return QTest::qWaitFor([&] { return m_server.log().contains(noticed); }, 5000);
            },
            waitMs));
        const QStringList expected { "Album M/01 Uno.mp3", "Album M/03 Three.mp3", "Album N2/01 Four.mp3",
            "Album N2/02 Two.mp3" };
        // The program's clock is moved past each quiet wait in turn until the
        // watcher's reports have been scanned.
        (void)QTest::qWaitFor(
            [&] {
                if (paths() == expected || !moveClock(20))
                    return true;
                return QTest::qWaitFor([&] { return paths() == expected; }, 12000);
            },
            waitMs);
        QCOMPARE(paths(), expected);
    }

    void anAlbumShowsItsFrontCover_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("MP3 with its back cover stored first") << "01 Two Sides.mp3";
        QTest::newRow("FLAC with its back cover stored first") << "01 Two Sides.flac";
    }

    // The album's picture taken from a file's tags is its front cover, in
    // whatever order the file stores its pictures: the server stores that one,
    // which the tag editor and Playing Now show.
    void anAlbumShowsItsFrontCover()
    {
        QFETCH(QString, file);
        const QString libraryFolder
            = m_music.path() + QStringLiteral("/Covers %1").arg(QTest::currentDataTag());
        const QString path = libraryFolder + QStringLiteral("/Two Sides/") + file;
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(makeAudioFile(path));
        const QByteArray name = QFile::encodeName(path);
        const QList<QPair<int, QByteArray>> pictures { { 4, imageBytes(Qt::blue) },
            { 3, imageBytes(Qt::red) } };
        if (file.endsWith(QLatin1String(".mp3"))) {
            TagLib::MPEG::File mp3(name.constData());
            TagLib::ID3v2::Tag *tag = mp3.ID3v2Tag(true);
            tag->setTitle("Two Sides");
            tag->setArtist("Mirror Band");
            tag->setAlbum("Two Sides");
            for (const auto &[type, bytes] : pictures) {
                auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
                frame->setMimeType("image/png");
                frame->setType(TagLib::ID3v2::AttachedPictureFrame::Type(type));
                frame->setPicture(TagLib::ByteVector(bytes.constData(), unsigned(bytes.size())));
                tag->addFrame(frame);
            }
            QVERIFY(mp3.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4));
        } else {
            TagLib::FLAC::File flac(name.constData());
            TagLib::Ogg::XiphComment *comment = flac.xiphComment(true);
            comment->setTitle("Two Sides");
            comment->setArtist("Mirror Band");
            comment->setAlbum("Two Sides");
            for (const auto &[type, bytes] : pictures) {
                auto *picture = new TagLib::FLAC::Picture;
                picture->setMimeType("image/png");
                picture->setType(TagLib::FLAC::Picture::Type(type));
                picture->setData(TagLib::ByteVector(bytes.constData(), unsigned(bytes.size())));
                flac.addPicture(picture);
            }
            QVERIFY(flac.save());
        }
        m_progress.clear();
        QVERIFY(searchPath(libraryFolder));
        QCOMPARE(waitForScanReport().state, 4);
        const ZelLibrary library = libraryAt(libraryFolder);
        QVERIFY(library.id > 0);
        const QList<ZelTrack> scanned = tracks(library.id);
        QCOMPARE(scanned.size(), 1);

        Reply reply;
        QVERIFY(m_client.request(ttGetCoverArt, payloadOf(scanned.first().idAlbum), &reply));
        const QImage cover = PayloadReader(reply.payload).read<QImage>();
        QVERIFY(!cover.isNull());
        QCOMPARE(cover.pixelColor(0, 0), QColor(Qt::red));
    }

    void aChangeWhereASaveWroteShowsAfterItsMinute_data()
    {
        QTest::addColumn<bool>("movedIn");
        QTest::addColumn<bool>("writtenAfter");
        QTest::newRow("a file moved in 10 s after the write-back wrote there") << true << false;
        QTest::newRow("a file moved into a folder while the write-back writes there") << true << true;
        QTest::newRow("only the write-back's own writes") << false << true;
    }

    // A file moved into a folder where Save Changes writes shows up once the
    // minute the write-back keeps the watcher away from its own writes is
    // over, and the quiet time after it, whether it came after the last
    // write there or between two of them (a download finished by a rename
    // while a large album is saved): each write took the folder's time as
    // its own, and a file moved in before one of them never showed. The
    // write-back's own writes make no rescan of the folder.
    void aChangeWhereASaveWroteShowsAfterItsMinute()
    {
        if (!m_clockMovable)
            QSKIP("libfaketime is not installed: the watcher's waits take minutes");
        QFETCH(bool, movedIn);
        QFETCH(bool, writtenAfter);
        const QString libraryFolder
            = m_music.path() + QStringLiteral("/Slow %1").arg(QTest::currentDataTag());
        const QString folder = libraryFolder + QStringLiteral("/Slow Brass");
        for (const QString &name : { QStringLiteral("01 Low.mp3"), QStringLiteral("02 Lower.mp3") }) {
            QVERIFY(!makeTaggedAudioFile(folder + QLatin1Char('/') + name, [&](ZelTag &tag) {
                tag.setTitle(name.mid(3).section(QLatin1Char('.'), 0, 0));
                tag.setAlbum(QStringLiteral("Slow Brass"));
            }).isEmpty());
        }
        const QString marker = libraryFolder + QStringLiteral("/marker.txt");
        {
            QFile file(marker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        m_progress.clear();
        QVERIFY(searchPath(libraryFolder));
        QCOMPARE(waitForScanReport().state, 4);
        const ZelLibrary library = libraryAt(libraryFolder);
        QVERIFY(library.id > 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.watchedInodes().contains(inodeOf(folder)), waitMs);
        const auto save = [&](const QString &fileName) {
            QVERIFY(editTitles({ trackNamed(library.id, fileName) }, QStringLiteral("Edited")));
            saveLibrary(library);
            QCOMPARE(
                titleOf(folder + QLatin1Char('/') + fileName), QStringLiteral("Edited ") + fileName.left(2));
        };
        save(QStringLiteral("01 Low.mp3"));
        if (QTest::currentTestFailed())
            return;

        // The library's folder noticed through each of the two ways the
        // program watches, once: a hidden file made there (which only the
        // folder's own notices tell of), and the close of a file written there
        // whose time is recent by the program's clock (which only the watch of
        // written files tells of). Once both are logged, every notice of the
        // folder below from before is taken.
        const QString markerNoticed
            = QStringLiteral("ZelNativeMediaWatcher: possibly changed: ") + libraryFolder + QLatin1Char('\n');
        int barriers = 0;
        const auto catchUp = [&] {
            const int before = m_server.log().count(markerNoticed);
            QFile hidden(libraryFolder + QStringLiteral("/.barrier%1").arg(++barriers));
            if (!hidden.open(QIODevice::WriteOnly))
                return false;
            hidden.close();
            const QDateTime programNow = QDateTime::currentDateTimeUtc().addSecs(m_clockOffset);
            if (!FileTreeFixture::setModified(marker, programNow))
                return false;
            QFile file(marker);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
                return false;
            file.close();
            return QTest::qWaitFor([&] { return m_server.log().count(markerNoticed) >= before + 2; }, waitMs);
        };
        // The number of folders of the watcher's last report.
        const auto lastReportSize = [&] {
            static const QRegularExpression report(
                QStringLiteral("About to rescan (\\d+) location\\(s\\) by ZelNativeMediaWatcher"));
            QRegularExpressionMatchIterator matches = report.globalMatch(m_server.log());
            int size = -1;
            while (matches.hasNext())
                size = matches.next().captured(1).toInt();
            return size;
        };

        // Ten seconds later the new file is moved in, as a finished copy
        // lands; then, maybe, the write-back writes there again.
        const QString noticed = QStringLiteral("ZelNativeMediaWatcher: possibly changed: ") + folder;
        const QString rescanned = QStringLiteral("Directory changed: ") + folder + QLatin1Char('\n');
        const QString libraryRescanned
            = QStringLiteral("Directory changed: ") + libraryFolder + QLatin1Char('\n');
        QVERIFY(moveClock(10));
        if (movedIn) {
            const QString incoming
                = m_music.path() + QStringLiteral("/incoming %1/03 High.mp3").arg(QTest::currentDataTag());
            QVERIFY(!makeTaggedAudioFile(incoming, [](ZelTag &tag) {
                tag.setTitle(QStringLiteral("High"));
                tag.setAlbum(QStringLiteral("Slow Brass"));
            }).isEmpty());
            QVERIFY(QFile::rename(incoming, folder + QStringLiteral("/03 High.mp3")));
        }
        if (writtenAfter) {
            save(QStringLiteral("02 Lower.mp3"));
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(catchUp());
        const int heldNotices = m_server.log().count(noticed);
        const int rescansBefore = m_server.log().count(rescanned);

        // The minute is over: the notices are looked at at the watcher's next
        // round, and the folder is rescanned the quiet time after it, in the
        // round that reports the library's folder noticed now.
        QVERIFY(moveClock(61));
        QTRY_VERIFY_WITH_TIMEOUT(m_server.log().count(noticed) > heldNotices, waitMs);
        QVERIFY(catchUp());
        const int libraryRescansBefore = m_server.log().count(libraryRescanned);
        QVERIFY(moveClock(20));
        QTRY_VERIFY_WITH_TIMEOUT(m_server.log().count(libraryRescanned) > libraryRescansBefore, waitMs);
        QCOMPARE(lastReportSize(), movedIn ? 2 : 1);
        QStringList expected { "01 Low.mp3", "02 Lower.mp3" };
        if (movedIn) {
            QTRY_COMPARE_WITH_TIMEOUT(m_server.log().count(rescanned), rescansBefore + 1, waitMs);
            expected.append(QStringLiteral("03 High.mp3"));
            QTRY_COMPARE_WITH_TIMEOUT(fileNames(library.id), expected, waitMs);
        } else {
            QCOMPARE(m_server.log().count(rescanned), rescansBefore);
            QCOMPARE(fileNames(library.id), expected);
        }
        QCOMPARE(hiddenFiles(folder), QStringList());
    }

    // A shut-down asked for while the batch is written waits for the track
    // in hand: the program ends normally, no file is left half written, and
    // the flags stored match the files.
    void shutdownWaitsForTheTrackInHand()
    {
        const ZelLibrary batch = libraryAt(batchRoot());
        interruptBatch(batch, QStringLiteral("Stopped"), ttShutdownServer);
        if (QTest::currentTestFailed())
            return;
        QProcess &process = m_server.process();
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QString log = m_server.log();
        QVERIFY(log.indexOf(QStringLiteral("Shutdown server task.")) >= 0);
        QVERIFY(log.indexOf(QStringLiteral("All tasks stopped."))
            > log.lastIndexOf(QStringLiteral("ZelTracksUpdater::cancelProcess")));

        QSet<QString> due;
        ReadOnlyDatabase db(m_server.databaseFile());
        QVERIFY(db.isOpen());
        for (const QVariant &path : db.column(QStringLiteral("select FilePath || '/' || FileName from Track "
                                                             "where NeedToUpdate <> 0 and idLibrary = %1")
                                                  .arg(batch.id)))
            due.insert(path.toString());
        checkBatch(QStringLiteral("Stopped"), { QStringLiteral("Cancelled") }, due);
    }
};

QTEST_GUILESS_MAIN(TestLibraryProgram)
#include "tst_libraryprogram.moc"
