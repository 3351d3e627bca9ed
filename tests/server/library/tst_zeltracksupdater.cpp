#include "audiofiles.h"
#include "edgefiles.h"
#include "filesizelimit.h"
#include "imagebytes.h"
#include "mediadbfixture.h"
#include "processmemory.h"
#include "publishedtracks.h"
#include "sprogressstate.h"
#include "tagdump.h"
#include "taggedaudiofile.h"
#include "zelcomposer.h"
#include "zelcoverfiles.h"
#include "zelfulltrackinfo.h"
#include "zelmediadb.h"
#include "zelplaylist.h"
#include "zelstagingcopy.h"
#include "zelstream.h"
#include "zeltag.h"
#include "zeltracksupdater.h"

#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString embedding = QStringLiteral("Embedding tags and images in the tracks");

// Collects what the updater sends, from whichever thread sends it.
class ProgressLog : public QObject
{
public:
    void add(const sProgressState &state)
    {
        QMutexLocker locker(&m_mutex);
        m_states.append(state);
    }
    QList<sProgressState> states() const
    {
        QMutexLocker locker(&m_mutex);
        return m_states;
    }
    bool hasState(int state) const
    {
        const QList<sProgressState> all = states();
        return std::any_of(
            all.begin(), all.end(), [state](const sProgressState &s) { return s.state == state; });
    }
    void clear()
    {
        QMutexLocker locker(&m_mutex);
        m_states.clear();
    }

private:
    mutable QMutex m_mutex;
    QList<sProgressState> m_states;
};

// Every file and folder below root, hidden ones too.
QStringList everything(const QString &root)
{
    QStringList names;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(root).relativeFilePath(it.next()));
    names.sort();
    return names;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString titleOf(const QString &path)
{
    ZelTag tag;
    return tag.open(path) ? tag.title() : QString();
}

// Runs the process (every thread of it) as an unprivileged user while it
// lives: permission bits mean nothing to root, which the tests may run as.
class Unprivileged
{
public:
    static constexpr uid_t nobody = 65534;
    static bool needed() { return ::geteuid() == 0; }
    // Member of the groups given besides its own.
    explicit Unprivileged(const QList<gid_t> &groups = {})
    {
        if (!needed())
            return;
        m_groups.resize(::getgroups(0, nullptr));
        if (::getgroups(int(m_groups.size()), m_groups.data()) != int(m_groups.size()))
            return;
        // The saved ids stay root's, so the destructor can switch back;
        // the real ids change too, as access() checks those.
        m_active = ::setgroups(size_t(groups.size()), groups.data()) == 0
            && ::setresgid(nobody, nobody, 0) == 0 && ::setresuid(nobody, nobody, 0) == 0;
    }
    ~Unprivileged()
    {
        if (m_active) {
            (void)::setresuid(0, 0, 0);
            (void)::setresgid(0, 0, 0);
            (void)::setgroups(size_t(m_groups.size()), m_groups.data());
        }
    }
    bool active() const { return m_active || !needed(); }

private:
    bool m_active = false;
    QList<gid_t> m_groups;
};

bool giveTree(const QString &root, uid_t owner)
{
    if (::chown(QFile::encodeName(root).constData(), owner, owner) != 0)
        return false;
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (::chown(QFile::encodeName(it.next()).constData(), owner, owner) != 0)
            return false;
    }
    return true;
}

} // namespace

class TestZelTracksUpdater : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void writesTagsIntoFile_data();
    void writesTagsIntoFile();
    void keepsEditStoredAfterQueueing();
    void anEditStoredWhileTheFileIsWrittenStaysDue();
    void missingFile_data();
    void missingFile();
    void missingFileLeavesThePlaylists();
    void failedWriteKeepsFileAndFlag();
    void writeProtection_data();
    void writeProtection();
    void keepsTheGroupWhereTheOwnerCannotBeKept();
    void copiesTheFileOnce_data();
    void copiesTheFileOnce();
    void aCoverThatCannotBeEmbeddedKeepsTheMark();
    void aFileWithNoPlaceForTheCoverIsLeftAlone_data();
    void aFileWithNoPlaceForTheCoverIsLeftAlone();
    void aSaveThatWritesNothingKeepsTheMark();
    void aFileChangedWhileItIsCopiedIsKept_data();
    void aFileChangedWhileItIsCopiedIsKept();
    void aWavFileIsSavedAsOneWhateverItsName_data();
    void aWavFileIsSavedAsOneWhateverItsName();
    void aWavFileCutShortUnderAnotherNameIsKept();
    void aFrameTheTagLibraryWouldDropKeepsItsText_data();
    void aFrameTheTagLibraryWouldDropKeepsItsText();
    void aDamagedM4aWhoseSaveWouldGrowItIsKept();
    void aCopyThatDoesNotReadBackLeavesTheFile_data();
    void aCopyThatDoesNotReadBackLeavesTheFile();
    void anId3ChunkBehindAnOddChunkWithoutItsPadByte();
    void aFailedWriteIsReportedWithItsCause();
    void cancelFinishesTrackInHand();
    void stopRequestEndsThread();

private:
    struct Stored
    {
        ZelLibrary library;
        ZelAlbum album { -1 };
        ZelTrack track;
        QString path;
    };
    // Rows for a track at folder/album/fileName; the file itself is made by
    // the caller.
    Stored store(const QString &folder, const QString &fileName, const QString &title);
    ZelTrack addTrack(const Stored &base, const QString &fileName, const QString &title);
    // 1 while the track is due to be written (its mark also counts the
    // fields due and how often it was marked), 0 when it is not.
    int flag(qint64 idTrack)
    {
        return m_db->value(QStringLiteral("select NeedToUpdate from Track where id = ?"), { idTrack })
                    .toLongLong()
                != 0
            ? 1
            : 0;
    }
    QString rowTitle(qint64 idTrack)
    {
        return m_db->value(QStringLiteral("select Title from Track where id = ?"), { idTrack }).toString();
    }
    // The problem lines of the final report; fails when it is not one.
    QStringList waitForReport();

    std::unique_ptr<MediaDbFixture> m_db;
    QTemporaryDir m_music;
    ProgressLog m_log;
    QString m_sample;
    int m_folders = 0;
};

void TestZelTracksUpdater::initTestCase()
{
    m_db = std::make_unique<MediaDbFixture>();
    QVERIFY(m_music.isValid());
    // The updater's own connection opens the fixture's file.
    connect(ZelTracksUpdater::instance(), &ZelTracksUpdater::changeProgressState, &m_log, &ProgressLog::add,
        Qt::DirectConnection);
    m_sample = makeTaggedAudioFile(m_music.filePath(QStringLiteral("sample/sample.mp3")),
        [](ZelTag &tag) { tag.setTitle(QStringLiteral("Before")); });
    QVERIFY(!m_sample.isEmpty());
}

void TestZelTracksUpdater::init()
{
    QTRY_VERIFY(ZelTracksUpdater::instance()->isIdle());
    m_log.clear();
}

TestZelTracksUpdater::Stored TestZelTracksUpdater::store(
    const QString &folder, const QString &fileName, const QString &title)
{
    Stored s;
    const QString libraryPath = m_music.filePath(folder + QString::number(++m_folders));
    const QString albumPath = libraryPath + QStringLiteral("/Album");
    QDir().mkpath(albumPath);
    s.library = ZelLibrary(-1, folder, libraryPath);
    m_db->db().updateLibrary(s.library);
    s.album = ZelAlbum(-1, s.library.id, QStringLiteral("Album"), albumPath);
    m_db->db().updateAlbum(s.album);
    s.track = addTrack(s, fileName, title);
    s.path = albumPath + QLatin1Char('/') + fileName;
    return s;
}

ZelTrack TestZelTracksUpdater::addTrack(const Stored &base, const QString &fileName, const QString &title)
{
    ZelTrack track;
    track.idLibrary = base.library.id;
    track.idAlbum = base.album.id;
    track.FilePath = base.album.Path;
    track.FileName = fileName;
    track.Title = title;
    track.NeedToUpdate = true;
    m_db->db().updateTrack(track);
    return track;
}

QStringList TestZelTracksUpdater::waitForReport()
{
    QStringList lines;
    [&] { QTRY_VERIFY_WITH_TIMEOUT(m_log.hasState(4), 20000); }();
    for (const sProgressState &state : m_log.states()) {
        if (state.state != 4)
            continue;
        QDataStream in(state.data);
        in.setVersion(ZEL_STREAM_VERSION);
        QString tag;
        in >> tag >> lines;
        if (tag != QStringLiteral("TrackUpdater") || in.status() != QDataStream::Ok)
            return { QStringLiteral("not a TrackUpdater report") };
    }
    return lines;
}

void TestZelTracksUpdater::writesTagsIntoFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("linked");
    QTest::newRow("mp3") << "song.mp3" << false;
    QTest::newRow("flac") << "song.flac" << false;
    QTest::newRow("m4a") << "song.m4a" << false;
    QTest::newRow("wav") << "song.wav" << false;
    // 250 bytes, the most a folder entry holds less five: the hidden copies
    // beside it need names of their own that fit.
    QTest::newRow("mp3 with a name of 250 bytes")
        << QString(123, QChar(0xfc)) + QStringLiteral(".mp3") << false;
    // The song in the library is a link: the file it leads to gets the tags
    // and the link stays (the copy went over the link and the file kept its
    // old tags).
    QTest::newRow("mp3 linked from elsewhere") << "song.mp3" << true;
}

void TestZelTracksUpdater::writesTagsIntoFile()
{
    QFETCH(QString, fileName);
    QFETCH(bool, linked);
    const Stored s = store(QStringLiteral("Main"), fileName, QStringLiteral("Edited"));
    const QString elsewhere = m_music.filePath(QStringLiteral("elsewhere%1").arg(m_folders));
    const QString file = linked ? elsewhere + QLatin1Char('/') + fileName : s.path;
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(
        !makeTaggedAudioFile(file, [](ZelTag &tag) { tag.setTitle(QStringLiteral("Before")); }).isEmpty());
    if (linked)
        QVERIFY(QFile::link(file, s.path));

    // The file that replaces the original keeps its permissions.
    const QFile::Permissions permissions
        = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(file, permissions));

    ZelTracksUpdater::instance()->addTracks({ s.track });
    QCOMPARE(waitForReport(), QStringList());

    QCOMPARE(titleOf(file), QStringLiteral("Edited"));
    QCOMPARE(QFileInfo(s.path).isSymLink(), linked);
    QCOMPARE(QFile::permissions(file), permissions);
    QCOMPARE(flag(s.track.id), 0);
    // The hidden copy went over the original: nothing else is left beside it.
    QCOMPARE(everything(s.album.Path), QStringList { fileName });
    QCOMPARE(everything(elsewhere), linked ? QStringList { fileName } : QStringList());
    const QList<sProgressState> states = m_log.states();
    QCOMPARE(states.size(), 3);
    QCOMPARE(states.at(0).state, 3);
    QCOMPARE(states.at(0).text, embedding);
    QCOMPARE(states.at(1).state, 5);
    QCOMPARE(states.at(1).progress, 100);
    QCOMPARE(states.at(1).text, embedding + QStringLiteral(": (1 of 1)"));
    QCOMPARE(states.at(2).state, 4);
    QTRY_VERIFY(ZelTracksUpdater::instance()->isIdle());
}

void TestZelTracksUpdater::keepsEditStoredAfterQueueing()
{
    // The queued copy is older than the row: the row's later edit must
    // survive, and it is what the file gets.
    const Stored s = store(QStringLiteral("Later"), QStringLiteral("song.mp3"), QStringLiteral("Queued"));
    QVERIFY(QFile::copy(m_sample, s.path));
    QVERIFY(m_db->run(
        QStringLiteral("update Track set Title = ? where id = ?"), { QStringLiteral("Newer"), s.track.id }));

    ZelTracksUpdater::instance()->addTracks({ s.track });
    QCOMPARE(waitForReport(), QStringList());

    QCOMPARE(rowTitle(s.track.id), QStringLiteral("Newer"));
    QCOMPARE(titleOf(s.path), QStringLiteral("Newer"));
    QCOMPARE(flag(s.track.id), 0);
}

void TestZelTracksUpdater::anEditStoredWhileTheFileIsWrittenStaysDue()
{
    const Stored s = store(QStringLiteral("While"), QStringLiteral("song.mp3"), QStringLiteral("First"));
    QVERIFY(QFile::copy(m_sample, s.path));
    // Stored as the tag editor's edit is, between the file's write and the
    // clearing of its mark, on a connection of the updater's thread.
    ZelTracksUpdater::instance()->setWrittenHook([](qint64 idTrack) {
        ZelMediaDb db;
        ZelTrack track = db.getTrack(idTrack);
        track.Title = QStringLiteral("Second");
        db.updateTrack(track);
        db.markTrackForWriteBack(idTrack, ZelTagFields::Title);
    });
    ZelTracksUpdater::instance()->addTracks({ s.track });
    QCOMPARE(waitForReport(), QStringList());
    QTRY_VERIFY(ZelTracksUpdater::instance()->isIdle());
    ZelTracksUpdater::instance()->setWrittenHook({});

    QCOMPARE(titleOf(s.path), QStringLiteral("First"));
    QCOMPARE(rowTitle(s.track.id), QStringLiteral("Second"));
    QVERIFY(flag(s.track.id) != 0);

    // The next write-back gives the file the newer edit.
    m_log.clear();
    ZelTracksUpdater::instance()->addTracks({ s.track });
    QCOMPARE(waitForReport(), QStringList());
    QCOMPARE(titleOf(s.path), QStringLiteral("Second"));
    QCOMPARE(flag(s.track.id), 0);
}

void TestZelTracksUpdater::missingFile_data()
{
    QTest::addColumn<bool>("libraryPresent");
    QTest::newRow("file gone from a present library") << true;
    QTest::newRow("library folder gone (unplugged drive)") << false;
}

void TestZelTracksUpdater::missingFile()
{
    QFETCH(bool, libraryPresent);
    const Stored gone = store(QStringLiteral("Gone"), QStringLiteral("gone.mp3"), QStringLiteral("Edited"));
    if (!libraryPresent)
        QVERIFY(QDir(gone.library.Path).removeRecursively());
    const Stored present
        = store(QStringLiteral("Present"), QStringLiteral("here.mp3"), QStringLiteral("Edited"));
    QVERIFY(QFile::copy(m_sample, present.path));

    publishTrack(m_db->db(), gone.track.id);
    QVERIFY(publishedTrackIds().contains(gone.track.id));

    ZelTracksUpdater::instance()->addTracks({ gone.track, present.track });
    const QStringList lines = waitForReport();

    QCOMPARE(titleOf(present.path), QStringLiteral("Edited"));
    if (libraryPresent) {
        // Deleted, and not counted: the one written track is 1 of 2.
        QCOMPARE(lines, QStringList());
        QCOMPARE(m_db->count(QStringLiteral("Track"), QStringLiteral("id = ?"), { gone.track.id }), 0);
        // Out of the published tree too: Browse lists no nameless item.
        QVERIFY(!publishedTrackIds().contains(gone.track.id));
        const QList<sProgressState> states = m_log.states();
        QCOMPARE(states.at(1).text, embedding + QStringLiteral(": (1 of 2)"));
        QCOMPARE(states.at(1).progress, 50);
    } else {
        // Pending edits of an unplugged drive are kept for when it returns.
        QCOMPARE(lines, QStringList { QStringLiteral("Track is not exists: ") + gone.path });
        QCOMPARE(flag(gone.track.id), 1);
        QCOMPARE(rowTitle(gone.track.id), QStringLiteral("Edited"));
        QVERIFY(publishedTrackIds().contains(gone.track.id));
    }
}

// A track deleted for its vanished file leaves the playlists, stored and
// published, as a scan's removal does; the playlists stay. Before, each entry
// stayed as a row without a name or length, and renderers still listed it.
void TestZelTracksUpdater::missingFileLeavesThePlaylists()
{
    const Stored gone = store(QStringLiteral("Gone"), QStringLiteral("gone.mp3"), QStringLiteral("Edited"));
    const Stored present
        = store(QStringLiteral("Present"), QStringLiteral("here.mp3"), QStringLiteral("Edited"));
    QVERIFY(QFile::copy(m_sample, present.path));
    ZelPlaylist both(-1, QStringLiteral("Both"));
    both.entries = { ZelPlaylistEntry(1, gone.track.id), ZelPlaylistEntry(3, present.track.id) };
    QVERIFY(m_db->db().updatePlaylist(both));
    ZelPlaylist only(-1, QStringLiteral("Only the gone one"));
    only.entries = { ZelPlaylistEntry(1, gone.track.id) };
    QVERIFY(m_db->db().updatePlaylist(only));
    rebuildPublishedTree();

    ZelTracksUpdater::instance()->addTracks({ gone.track, present.track });
    QCOMPARE(waitForReport(), QStringList());

    QCOMPARE(
        m_db->count(QStringLiteral("PlaylistEntry"), QStringLiteral("idEntry = ?"), { gone.track.id }), 0);
    QCOMPARE(m_db->count(QStringLiteral("PlaylistEntry"), QStringLiteral("idPlaylist = ?"), { both.id }), 1);
    QCOMPARE(m_db->count(QStringLiteral("Playlist")), 2);
    const QString difference = publishedTreeDifference({ QStringLiteral("write-back of a vanished file") });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestZelTracksUpdater::failedWriteKeepsFileAndFlag()
{
    // Not audio at all: the tag layer cannot open it.
    const Stored s = store(QStringLiteral("Broken"), QStringLiteral("broken.flac"), QStringLiteral("Edited"));
    const QByteArray bytes = QByteArray("not a flac stream ").repeated(200);
    {
        QFile file(s.path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    ZelTracksUpdater::instance()->addTracks({ s.track });
    QCOMPARE(waitForReport(), QStringList { QStringLiteral("Track cannot be read: ") + s.path });
    QCOMPARE(contents(s.path), bytes);
    QCOMPARE(flag(s.track.id), 1);
    QCOMPARE(everything(s.album.Path), QStringList { QStringLiteral("broken.flac") });
}

void TestZelTracksUpdater::writeProtection_data()
{
    QTest::addColumn<QString>("readOnly"); // "library", "album", "own file", "foreign file"
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("line"); // %1 the library, %2 the album, %3 the file
    QTest::newRow("library folder") << "library" << false << "Library write protected: %1";
    QTest::newRow("album folder") << "album" << false << "Album write protected: %2";
    QTest::newRow("own read-only file is written and stays read-only") << "own file" << true << "";
    QTest::newRow("read-only file of another user")
        << "foreign file" << false << "Track is write protected: %3";
}

void TestZelTracksUpdater::writeProtection()
{
    QFETCH(QString, readOnly);
    QFETCH(bool, written);
    QFETCH(QString, line);
    if (readOnly == QStringLiteral("foreign file") && !Unprivileged::needed())
        QSKIP("a file of another user needs a privileged test run to be made");

    const Stored s = store(QStringLiteral("Protected"), QStringLiteral("one.mp3"), QStringLiteral("Edited"));
    const ZelTrack second = addTrack(s, QStringLiteral("two.mp3"), QStringLiteral("Edited"));
    const QString secondPath = s.album.Path + QStringLiteral("/two.mp3");
    QVERIFY(QFile::copy(m_sample, s.path));
    QVERIFY(QFile::copy(m_sample, secondPath));
    const QByteArray before = contents(s.path);

    if (Unprivileged::needed()) {
        // The test's own temporary folder holds both trees; the user must be
        // able to pass through it.
        const QString temp = QDir::tempPath();
        QVERIFY(QFile::setPermissions(temp, QFile::permissions(temp) | QFile::ExeOther));
        QVERIFY(giveTree(m_music.path(), Unprivileged::nobody));
        QVERIFY(giveTree(m_db->store().dir(), Unprivileged::nobody));
        if (readOnly == QStringLiteral("foreign file")) {
            QVERIFY(giveTree(s.path, 0));
            QVERIFY(giveTree(secondPath, 0));
        }
    }
    const QFile::Permissions readOnlyDir = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QFile::Permissions readOnlyFile = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    if (readOnly == QStringLiteral("library"))
        QVERIFY(QFile::setPermissions(s.library.Path, readOnlyDir));
    else if (readOnly == QStringLiteral("album"))
        QVERIFY(QFile::setPermissions(s.album.Path, readOnlyDir));
    else
        QVERIFY(
            QFile::setPermissions(s.path, readOnlyFile) && QFile::setPermissions(secondPath, readOnlyFile));

    QStringList lines;
    {
        Unprivileged user;
        if (!user.active())
            QSKIP("could not switch to an unprivileged user");
        if (!QFileInfo(m_db->store().databasePath()).isWritable() || !QFileInfo(s.path).exists())
            QSKIP("the test's folders cannot be reached by an unprivileged user here");
        ZelTracksUpdater::instance()->addTracks({ s.track, second });
        lines = waitForReport();
        QTRY_VERIFY(ZelTracksUpdater::instance()->isIdle());
    }
    // Back as we were, so that the folders can be looked at and removed.
    QFile::setPermissions(s.library.Path, readOnlyDir | QFile::WriteOwner);
    QFile::setPermissions(s.album.Path, readOnlyDir | QFile::WriteOwner);

    const QString expected = QString(line)
                                 .replace(QStringLiteral("%1"), s.library.Path)
                                 .replace(QStringLiteral("%2"), s.album.Path)
                                 .replace(QStringLiteral("%3"), s.path);
    if (written) {
        QCOMPARE(lines, QStringList());
        QCOMPARE(titleOf(s.path), QStringLiteral("Edited"));
        QCOMPARE(titleOf(secondPath), QStringLiteral("Edited"));
        QCOMPARE(flag(s.track.id), 0);
        // The mode bits as they were (the "user" bits tell this process's
        // own access, which is root's again).
        const QFile::Permissions mode = ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        QCOMPARE(QFile::permissions(s.path) & mode, readOnlyFile);
        QCOMPARE(QFile::permissions(secondPath) & mode, readOnlyFile);
    } else {
        // One line per folder, however many of its tracks failed.
        QStringList expectedLines { expected };
        if (readOnly == QStringLiteral("foreign file"))
            expectedLines << QStringLiteral("Track is write protected: ") + secondPath;
        QCOMPARE(lines, expectedLines);
        QCOMPARE(contents(s.path), before);
        QCOMPARE(flag(s.track.id), 1);
        QCOMPARE(flag(second.id), 1);
    }
}

// A file of another user in a music folder shared by a group: the process
// may write it, as a member of the group, but may not give the written copy
// the file's owner. The copy keeps the file's group, so the other members
// can still write it; the owner and group were given in one call, which
// failed as a whole, and the file went to the process's own group.
void TestZelTracksUpdater::keepsTheGroupWhereTheOwnerCannotBeKept()
{
    if (!Unprivileged::needed())
        QSKIP("a file of another user needs a privileged test run to be made");
    constexpr uid_t otherUser = 4243;
    constexpr gid_t sharedGroup = 4242;
    const Stored s = store(QStringLiteral("Shared"), QStringLiteral("one.mp3"), QStringLiteral("Edited"));
    QVERIFY(QFile::copy(m_sample, s.path));
    const QString temp = QDir::tempPath();
    QVERIFY(QFile::setPermissions(temp, QFile::permissions(temp) | QFile::ExeOther));
    QVERIFY(giveTree(m_music.path(), Unprivileged::nobody));
    QVERIFY(giveTree(m_db->store().dir(), Unprivileged::nobody));
    const QByteArray path = QFile::encodeName(s.path);
    QVERIFY(::chown(path.constData(), otherUser, sharedGroup) == 0);
    QVERIFY(::chmod(path.constData(), 0664) == 0);

    QStringList lines;
    {
        Unprivileged user({ sharedGroup });
        if (!user.active())
            QSKIP("could not switch to an unprivileged user");
        if (!QFileInfo(m_db->store().databasePath()).isWritable() || !QFileInfo(s.path).isWritable())
            QSKIP("the test's folders cannot be reached by an unprivileged user here");
        ZelTracksUpdater::instance()->addTracks({ s.track });
        lines = waitForReport();
        QTRY_VERIFY(ZelTracksUpdater::instance()->isIdle());
    }
    QCOMPARE(lines, QStringList());
    QCOMPARE(titleOf(s.path), QStringLiteral("Edited"));
    struct stat status
    {
    };
    QVERIFY(::stat(path.constData(), &status) == 0);
    QCOMPARE(status.st_gid, sharedGroup);
    QCOMPARE(status.st_uid, Unprivileged::nobody);
    QCOMPARE(status.st_mode & 07777, mode_t(0664));
}

namespace {

// Bytes this process has handed to the system to write so far (write,
// sendfile and the like, whatever the file).
qint64 bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

// The copy that replaces the file is the only one made: the original stays
// untouched until the rename, so it is what a failed write leaves. The tag
// layer made a second copy of the copy, as if it were the original, and a
// save of many large files wrote each one twice. A WAV file, which our own
// writer makes anew, is made anew in the copy: copied first, it was written
// twice too.
void TestZelTracksUpdater::copiesTheFileOnce_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("seconds");
    QTest::newRow("MP3") << "long.mp3" << 240;
    QTest::newRow("WAV") << "long.wav" << 30;
}

void TestZelTracksUpdater::copiesTheFileOnce()
{
    QFETCH(QString, fileName);
    QFETCH(int, seconds);
    const Stored s
        = store(QStringLiteral("Large %1").arg(QTest::currentDataTag()), fileName, QStringLiteral("Edited"));
    const QString tone = m_music.filePath(QStringLiteral("tone.wav"));
    QVERIFY(makeToneFile(tone, 440, seconds));
    if (fileName.endsWith(QLatin1String(".wav"))) {
        QVERIFY(QFile::rename(tone, s.path));
    } else {
        QVERIFY(convertAudioFile(tone, s.path));
        QVERIFY(QFile::remove(tone));
    }
    ZelTag tag;
    QVERIFY(tag.open(s.path));
    tag.setTitle(QStringLiteral("Before"));
    QCOMPARE(tag.save(), 0);
    const qint64 size = QFileInfo(s.path).size();
    QVERIFY2(size > 2000000, qPrintable(QString::number(size)));

    const qint64 before = bytesWritten();
    QVERIFY(before >= 0);
    ZelTracksUpdater::instance()->addTracks({ s.track });
    QCOMPARE(waitForReport(), QStringList());
    QTRY_VERIFY(ZelTracksUpdater::instance()->isIdle());
    const qint64 written = bytesWritten() - before;
    QCOMPARE(titleOf(s.path), QStringLiteral("Edited"));
    QVERIFY2(written >= size && written < size + size / 2,
        qPrintable(QStringLiteral("%1 bytes written for a file of %2").arg(written).arg(size)));
    QCOMPARE(QDir(QFileInfo(s.path).path()).entryList(QDir::Files | QDir::Hidden), QStringList { fileName });
}

// A cover too large for a FLAC picture block cannot go into the file: that
// is the file's problem, reported, and the track stays due; the other fields
// due are written, and the file keeps its pictures. The save reported
// success and cleared the mark, and the file never got its cover.
void TestZelTracksUpdater::aCoverThatCannotBeEmbeddedKeepsTheMark()
{
    const Stored s = store(QStringLiteral("Cover"), QStringLiteral("song.flac"), QStringLiteral("Edited"));
    QVERIFY(
        !makeTaggedAudioFile(s.path, [](ZelTag &tag) { tag.setTitle(QStringLiteral("Before")); }).isEmpty());
    // A picture, and after its end more bytes than a block holds.
    const QString cover = coverFilePath(QString(), s.album, QStringLiteral("png"), CoverFolder::Create);
    {
        QFile out(cover);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(out.write(imageBytes(Qt::red, "PNG")) > 0);
        QVERIFY(out.write(QByteArray(17 << 20, '\0')) == 17 << 20);
    }
    QVERIFY(!QImage(cover).isNull());

    ZelTracksUpdater::instance()->addTracks({ s.track });
    QCOMPARE(waitForReport(), QStringList { QStringLiteral("Cover art cannot be embedded: ") + s.path });
    QCOMPARE(titleOf(s.path), QStringLiteral("Edited"));
    {
        const QByteArray name = QFile::encodeName(s.path);
        TagLib::FLAC::File flac(name.constData());
        QVERIFY(flac.isValid());
        QVERIFY(flac.pictureList().isEmpty());
    }
    QCOMPARE(flag(s.track.id), 1);
    QCOMPARE(everything(s.album.Path), QStringList { QStringLiteral("song.flac") });
    QVERIFY(QFile::remove(cover));
}

namespace {

struct FileState
{
    struct stat status
    {
    };
    QByteArray bytes;
};

FileState fileState(const QString &path)
{
    FileState state;
    if (::stat(QFile::encodeName(path).constData(), &state.status) != 0)
        return {};
    state.bytes = contents(path);
    return state;
}

// The same file, not written, renamed over or touched: inode, times, bytes.
QString differenceFrom(const FileState &before, const QString &path)
{
    const FileState after = fileState(path);
    const auto time
        = [](const struct timespec &t) { return QStringLiteral("%1.%2").arg(t.tv_sec).arg(t.tv_nsec); };
    if (after.status.st_ino != before.status.st_ino)
        return QStringLiteral("another inode");
    if (time(after.status.st_mtim) != time(before.status.st_mtim))
        return QStringLiteral("modified at another time");
    if (time(after.status.st_ctim) != time(before.status.st_ctim))
        return QStringLiteral("changed at another time");
    if (after.bytes != before.bytes)
        return QStringLiteral("other bytes");
    return QString();
}

} // namespace

void TestZelTracksUpdater::aFileWithNoPlaceForTheCoverIsLeftAlone_data()
{
    QTest::addColumn<QString>("fileName");
    // "cover": the album's new cover; "composer": a composer set.
    QTest::addColumn<QString>("due");
    // The report's line, with %1 for the file.
    QTest::addColumn<QString>("line");
    const QString cover
        = QStringLiteral("Cover art not put into 1 file: their format holds no cover here: %1");
    QTest::newRow("Ogg Vorbis, a cover") << "song.ogg"
                                         << "cover" << cover;
    QTest::newRow("WavPack, a cover") << "song.wv"
                                      << "cover" << cover;
    QTest::newRow("WavPack, a composer")
        << "song.wv"
        << "composer"
        << "Composer not put into 1 file: their format holds no place for them here: %1";
}

// A cover or custom field due for a file whose format takes none here is
// done for that file: the file is not copied, saved anew and renamed over
// itself with nothing of the edit in it (an album's new cover rewrote every
// Ogg file of it), and its mark is cleared. The report names the file and
// what did not go in, and the progress counts it among no files written:
// the user was told "(1 of 1)" and never learnt that the cover or the field
// was not in the file. The files are made by ffmpeg, whose files the tag
// library does not save to the same bytes.
void TestZelTracksUpdater::aFileWithNoPlaceForTheCoverIsLeftAlone()
{
    QFETCH(QString, fileName);
    QFETCH(QString, due);
    QFETCH(QString, line);
    const Stored s = store(QStringLiteral("No place"), fileName, QStringLiteral("Edited"));
    QVERIFY(makeAudioFile(s.path));
    QString cover;
    if (due == QLatin1String("cover")) {
        QVERIFY(m_db->run(QStringLiteral("update Track set NeedToUpdate = ? where id = ?"),
            { qint64(ZelMediaDb::writeBackCover), s.track.id }));
        cover = coverFilePath(QString(), s.album, QStringLiteral("png"), CoverFolder::Create);
        QFile out(cover);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(out.write(imageBytes(Qt::red, "PNG")) > 0);
    } else {
        const ZelComposer composer
            = m_db->db().findOrCreateComposer(ZelComposer(-1, QStringLiteral("Someone")), true);
        QVERIFY(composer.id > 0);
        QVERIFY(m_db->db().setTrackComposer(s.track.id, composer.id));
        QVERIFY(m_db->run(QStringLiteral("update Track set NeedToUpdate = ? where id = ?"),
            { qint64(ZelTagFields::Composer), s.track.id }));
    }
    const FileState before = fileState(s.path);

    ZelTracksUpdater::instance()->addTracks({ s.track });
    QCOMPARE(waitForReport(), QStringList { line.arg(s.path) });
    QTRY_VERIFY(ZelTracksUpdater::instance()->isIdle());

    const QString difference = differenceFrom(before, s.path);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(flag(s.track.id), 0);
    QCOMPARE(everything(s.album.Path), QStringList { fileName });
    const QList<sProgressState> states = m_log.states();
    QCOMPARE(states.size(), 3);
    QCOMPARE(states.at(1).progress, 100);
    QCOMPARE(states.at(1).text, embedding + QStringLiteral(": (0 of 1)"));
    if (!cover.isEmpty())
        QVERIFY(QFile::remove(cover));
}

// An edit the writer wrote nothing of is not reported as saved: a WAV file
// whose ID3 chunk sits after the RIFF chunk's stated end (some taggers append
// it so) shows that chunk's title, and the writer found no ID3 chunk to
// replace and no INFO list to write: the file stayed as it was, the mark
// was cleared and the old title came back at the next scan. Either the new
// title is in the file, or the file is untouched, named, and still due.
void TestZelTracksUpdater::aSaveThatWritesNothingKeepsTheMark()
{
    const Stored s
        = store(QStringLiteral("Nothing written"), QStringLiteral("song.wav"), QStringLiteral("Edited"));
    QVERIFY(makeAudioFile(s.path));
    {
        TagLib::ID3v2::Tag id3;
        id3.setTitle("Before");
        const TagLib::ByteVector tag = id3.render();
        QByteArray chunk("id3 ");
        const quint32 size = tag.size();
        for (int i = 0; i < 4; ++i)
            chunk.append(char((size >> (8 * i)) & 0xff));
        chunk.append(tag.data(), int(tag.size()));
        if (size & 1)
            chunk.append('\0');
        QFile file(s.path);
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write(chunk), qint64(chunk.size()));
    }
    QCOMPARE(titleOf(s.path), QStringLiteral("Before"));
    const FileState before = fileState(s.path);

    ZelTracksUpdater::instance()->addTracks({ s.track });
    const QStringList lines = waitForReport();
    QTRY_VERIFY(ZelTracksUpdater::instance()->isIdle());

    if (titleOf(s.path) == QLatin1String("Edited")) {
        QCOMPARE(lines, QStringList());
        QCOMPARE(flag(s.track.id), 0);
    } else {
        const QString difference = differenceFrom(before, s.path);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith(QStringLiteral(": ") + s.path), qPrintable(lines.first()));
        QCOMPARE(flag(s.track.id), 1);
    }
    QCOMPARE(everything(s.album.Path), QStringList { QStringLiteral("song.wav") });
}

void TestZelTracksUpdater::aFileChangedWhileItIsCopiedIsKept_data()
{
    QTest::addColumn<QString>("fileName");
    // "renamed over" (a download finished by a rename onto the name),
    // "written in place" (a tagger's save), "link for the copy" (another
    // local user swaps the copy's name for a link to a file of the server's).
    QTest::addColumn<QString>("change");
    QTest::newRow("MP3 renamed over") << "song.mp3"
                                      << "renamed over";
    QTest::newRow("WAV renamed over") << "song.wav"
                                      << "renamed over";
    QTest::newRow("MP3 written in place") << "song.mp3"
                                          << "written in place";
    QTest::newRow("MP3 copy swapped for a link") << "song.mp3"
                                                 << "link for the copy";
    QTest::newRow("WAV copy swapped for a link") << "song.wav"
                                                 << "link for the copy";
}

// The write-back renamed its copy over the file whatever happened to the
// file meanwhile: another program's write, or its file moved in under the
// name, was lost without a word. And the copy, reserved under its name and
// then opened by that name for the write, the mode and the rename, could be
// swapped for a link to another file, which was then truncated and written.
// Now the other program's file stays as it left it, the copy's name is never
// followed, the report names the file and the track stays due.
void TestZelTracksUpdater::aFileChangedWhileItIsCopiedIsKept()
{
    QFETCH(QString, fileName);
    QFETCH(QString, change);
    const Stored s = store(
        QStringLiteral("Changed %1").arg(QTest::currentDataTag()), fileName, QStringLiteral("Edited"));
    QVERIFY(
        !makeTaggedAudioFile(s.path, [](ZelTag &tag) { tag.setTitle(QStringLiteral("Before")); }).isEmpty());
    const QString theirs = m_music.filePath(QStringLiteral("theirs%1.bin").arg(m_folders));
    const QByteArray theirBytes = QByteArray("another program's file ").repeated(100);
    {
        QFile out(theirs);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(theirBytes), qint64(theirBytes.size()));
    }
    const QByteArray original = contents(s.path);
    QString copySeen;
    ZelStagingCopy::setMadeHook([&](const QString &copy, const QString &path) {
        copySeen = copy;
        const QByteArray from = QFile::encodeName(theirs);
        if (change == QLatin1String("renamed over")) {
            (void)::rename(from.constData(), QFile::encodeName(path).constData());
        } else if (change == QLatin1String("written in place")) {
            QFile file(path);
            if (file.open(QIODevice::Append))
                file.write("more");
        } else {
            (void)::unlink(QFile::encodeName(copy).constData());
            (void)::symlink(from.constData(), QFile::encodeName(copy).constData());
        }
    });
    ZelTracksUpdater::instance()->addTracks({ s.track });
    const QStringList lines = waitForReport();
    QTRY_VERIFY(ZelTracksUpdater::instance()->isIdle());
    ZelStagingCopy::setMadeHook({});

    QVERIFY(!copySeen.isEmpty());
    if (change == QLatin1String("renamed over")) {
        QCOMPARE(contents(s.path), theirBytes);
        QCOMPARE(lines,
            QStringList {
                QStringLiteral("Track was changed by another program while it was written, and kept "
                               "as that program left it: ")
                + s.path });
    } else if (change == QLatin1String("written in place")) {
        QCOMPARE(contents(s.path), original + "more");
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith(QStringLiteral("Track was changed by another program")));
    } else {
        QCOMPARE(contents(theirs), theirBytes);
        QCOMPARE(contents(s.path), original);
        QCOMPARE(lines,
            QStringList { QStringLiteral("Track was not written, its copy was replaced by another program: ")
                + s.path });
        // The link is the other user's: left where it was put.
        QVERIFY(QFileInfo(copySeen).isSymLink());
        QVERIFY(QFile::remove(copySeen));
    }
    QCOMPARE(flag(s.track.id), 1);
    QCOMPARE(everything(s.album.Path), QStringList { fileName });
}

void TestZelTracksUpdater::aWavFileIsSavedAsOneWhateverItsName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("samples");
    // The chunks between "fmt " and "data".
    QTest::addColumn<QByteArray>("before");
    const QByteArray plain(4000, '\0');
    const QByteArray mpegFrames = samplesWithMpegFrames(4000, 200);
    const QByteArray id3Chunk = riffChunk("id3 ", id3v23Tag({ { "TIT2", "Old title" } }));
    // The tag library reads each of these with the reader of its name, or of
    // the first bytes it recognises among the samples: a save put an ID3v2
    // tag in front of "RIFF", rewrote the tag inside the ID3 chunk without
    // its sizes, wrote nothing, or appended an APE tag after the RIFF chunk.
    QTest::newRow("named .mp3, MPEG frame headers among its samples")
        << "song.mp3" << mpegFrames << QByteArray();
    QTest::newRow("named .mp3, an ID3 chunk, MPEG frame headers among its samples")
        << "song.mp3" << mpegFrames << id3Chunk;
    QTest::newRow("named .mp3, fLaC among its samples")
        << "song.mp3" << samplesWithFlacMark(4000, 200) << QByteArray();
    QTest::newRow("named .aiff, MPEG frame headers among its samples")
        << "song.aiff" << mpegFrames << QByteArray();
    QTest::newRow("named .mpc") << "song.mpc" << plain << QByteArray();
    QTest::newRow("named .wv") << "song.wv" << plain << QByteArray();
}

// A file that begins "RIFF....WAVE" is a WAV file whatever its name says and
// whatever else its first bytes hold: saved twice, it stays a WAV file that
// every RIFF walk reads to its last byte, with its samples as they were and
// the title saved last, in ffprobe too.
void TestZelTracksUpdater::aWavFileIsSavedAsOneWhateverItsName()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, samples);
    QFETCH(QByteArray, before);
    const Stored s = store(
        QStringLiteral("Misnamed %1").arg(QTest::currentDataTag()), fileName, QStringLiteral("First"));
    QVERIFY(writeBytes(s.path, wavFileBytes(samples, before)));

    // Longer each time than the title before: a tag rewritten in place must
    // grow.
    for (const QString &title : { QStringLiteral("A first title, longer than the old one"),
             QStringLiteral("A second title, longer again than the first one") }) {
        {
            // Through the connection and records the updater reads, as the
            // tag editor's edit is stored.
            ZelMediaDb db;
            ZelTrack edited = db.getTrack(s.track.id);
            edited.Title = title;
            QVERIFY(db.updateTrack(edited));
            QVERIFY(db.markTrackForWriteBack(s.track.id, ZelTagFields::Title));
        }

        m_log.clear();
        ZelTracksUpdater::instance()->addTracks({ s.track });
        QCOMPARE(waitForReport(), QStringList());
        QTRY_VERIFY(ZelTracksUpdater::instance()->isIdle());

        const QByteArray bytes = contents(s.path);
        const QString fault = wavFault(bytes, samples);
        QVERIFY2(fault.isEmpty(), qPrintable(title + QStringLiteral(": ") + fault));
        QCOMPARE(titleOf(s.path), title);
        QCOMPARE(ffprobeFormat(s.path), QStringLiteral("wav"));
        QCOMPARE(ffprobeTag(s.path, QStringLiteral("title")), title);
        QCOMPARE(flag(s.track.id), 0);
    }
    QCOMPARE(everything(s.album.Path), QStringList { fileName });
}

// A WAV file cut short (its "data" chunk claims more than the file holds),
// named ".mp3", with MPEG frame headers among its samples: read by the MPEG
// reader, which its name gives, its save put an ID3v2 tag in front of
// "RIFF" and said it succeeded. Read as the WAV file it is, it is refused
// as the WAV file cut short that it is: kept as it was, named and due.
void TestZelTracksUpdater::aWavFileCutShortUnderAnotherNameIsKept()
{
    const Stored s = store(QStringLiteral("Cut short"), QStringLiteral("song.mp3"), QStringLiteral("Edited"));
    const QByteArray bytes = wavFileBytes(samplesWithMpegFrames(4000, 200)).chopped(1000);
    QVERIFY(writeBytes(s.path, bytes));

    ZelTracksUpdater::instance()->addTracks({ s.track });
    const QStringList lines = waitForReport();
    QTRY_VERIFY(ZelTracksUpdater::instance()->isIdle());

    QCOMPARE(lines, QStringList { QStringLiteral("Track is not a well-formed WAV file: ") + s.path });
    QCOMPARE(contents(s.path), bytes);
    QCOMPARE(flag(s.track.id), 1);
    QCOMPARE(everything(s.album.Path), QStringList { QStringLiteral("song.mp3") });
}

void TestZelTracksUpdater::aFrameTheTagLibraryWouldDropKeepsItsText_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("flags");
    QTest::newRow("a title in an invalid encoding") << 5 << QByteArray(2, '\0');
    // The frame's first flag byte: 0x80, "discard this frame when the tag is
    // altered", which is for frames the editor does not know.
    QTest::newRow("a title flagged to be discarded when the tag is altered")
        << 0 << QByteArray("\x80\x00", 2);
}

// Only the album is edited in an MP3 file whose title frame the tag library
// reads but cannot write back as it is: it rendered the title empty and
// dropped it, the save said it succeeded, and the title was gone from the
// file. The title now reads as it did (or the file is kept, named and due).
void TestZelTracksUpdater::aFrameTheTagLibraryWouldDropKeepsItsText()
{
    QFETCH(int, encoding);
    QFETCH(QByteArray, flags);
    const Stored s = store(
        QStringLiteral("Frames %1").arg(QTest::currentDataTag()), QStringLiteral("song.mp3"), QString());
    const QString made = s.path + QStringLiteral(".made.mp3");
    QVERIFY(!runAudioTool(QStringLiteral("ffmpeg"),
        { "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-c:a",
            "libmp3lame", "-id3v2_version", "0", "-write_xing", "0", "-fflags", "+bitexact", "-y", made })
                 .isNull());
    const QByteArray audio = contents(made);
    QVERIFY(QFile::remove(made));
    QVERIFY(!audio.isEmpty() && !audio.startsWith("ID3"));
    QByteArray tag = id3v23Tag({ { "TALB", "Old album" }, { "TIT2", "Old title" } });
    // The title frame's two flag bytes and its encoding byte follow its id
    // and size.
    const qsizetype title = tag.indexOf("TIT2");
    tag.replace(title + 8, 3, flags + char(encoding));
    QVERIFY(writeBytes(s.path, tag + audio));
    const QString titleRead = titleOf(s.path);
    QVERIFY(!titleRead.isEmpty());
    QVERIFY(m_db->run(QStringLiteral("update Track set Title = ?, NeedToUpdate = ? where id = ?"),
        { titleRead, qint64(ZelTagFields::Album), s.track.id }));
    const QByteArray original = contents(s.path);

    ZelTracksUpdater::instance()->addTracks({ s.track });
    const QStringList lines = waitForReport();
    QTRY_VERIFY(ZelTracksUpdater::instance()->isIdle());

    if (lines.isEmpty()) {
        ZelTag saved;
        QVERIFY(saved.open(s.path));
        QCOMPARE(saved.album(), QStringLiteral("Album"));
        QCOMPARE(saved.title(), titleRead);
        QCOMPARE(ffprobeTag(s.path, QStringLiteral("album")), QStringLiteral("Album"));
        QCOMPARE(ffprobeTag(s.path, QStringLiteral("title")), titleRead);
        QCOMPARE(flag(s.track.id), 0);
    } else {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith(QStringLiteral(": ") + s.path), qPrintable(lines.first()));
        QCOMPARE(contents(s.path), original);
        QCOMPARE(flag(s.track.id), 1);
    }
    QCOMPARE(everything(s.album.Path), QStringList { QStringLiteral("song.mp3") });
}

// A damaged M4A file of 1.5 KB, whose "free" atom beside its tag claims
// 1.3 GB: the tag library's save filled that much with padding, held it in
// memory twice over, and the copy of 1.3 GB replaced the file. The file is
// kept as it was, named and due, and the save takes no such memory.
void TestZelTracksUpdater::aDamagedM4aWhoseSaveWouldGrowItIsKept()
{
    const Stored s = store(QStringLiteral("Damaged"), QStringLiteral("song.m4a"), QStringLiteral("Edited"));
    QVERIFY(writeM4aWithFreeAtomPastItsEnd(s.path));
    QCOMPARE(titleOf(s.path), QStringLiteral("Old title"));
    const QByteArray original = contents(s.path);
    QVERIFY(original.size() < 4096);

    QVERIFY(resetPeakMemory());
    const qint64 resident = statusBytes("VmRSS");
    ZelTracksUpdater::instance()->addTracks({ s.track });
    const QStringList lines = waitForReport();
    QTRY_VERIFY(ZelTracksUpdater::instance()->isIdle());
    const qint64 peak = statusBytes("VmHWM");

    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().endsWith(QStringLiteral(": ") + s.path), qPrintable(lines.first()));
    QCOMPARE(contents(s.path), original);
    QCOMPARE(flag(s.track.id), 1);
    QCOMPARE(everything(s.album.Path), QStringList { QStringLiteral("song.m4a") });
    QVERIFY2(peak - resident < 64 << 20,
        qPrintable(QStringLiteral("%1 MB more at the peak").arg((peak - resident) >> 20)));
}

void TestZelTracksUpdater::aCopyThatDoesNotReadBackLeavesTheFile_data()
{
    // What happens to the copy once it holds the file's bytes, before the
    // tags are written into it: a writer that damages what it was not asked
    // to change.
    QTest::addColumn<QString>("damage");
    // What the report says of the copy.
    QTest::addColumn<QString>("why");
    QTest::newRow("a sample changed") << "sample"
                                      << "its audio data is not the file's";
    QTest::newRow("4 MB more") << "grown"
                               << "it grew by ";
    QTest::newRow("a field not edited changed")
        << "album"
        << "the album reads \"New album\" where it read \"Old album\"";
}

// The copy replaces the file only once it reads back as saved: a writer
// that says it succeeded while it changed the samples, grew the file far
// past what was written, or changed a field it was not given, had its copy
// renamed over the file. The file stays as it was, named with the reason,
// and due.
void TestZelTracksUpdater::aCopyThatDoesNotReadBackLeavesTheFile()
{
    QFETCH(QString, damage);
    QFETCH(QString, why);
    const Stored s = store(
        QStringLiteral("Read back %1").arg(QTest::currentDataTag()), QStringLiteral("song.mp3"), "Edited");
    const QString made = s.path + QStringLiteral(".made.mp3");
    QVERIFY(!runAudioTool(QStringLiteral("ffmpeg"),
        { "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a",
            "libmp3lame", "-id3v2_version", "0", "-write_xing", "0", "-fflags", "+bitexact", "-y", made })
                 .isNull());
    const QByteArray audio = contents(made);
    QVERIFY(QFile::remove(made));
    const QByteArray tag = id3v23Tag({ { "TIT2", "Old title" }, { "TALB", "Old album" } });
    QVERIFY(writeBytes(s.path, tag + audio));
    QVERIFY(m_db->run(QStringLiteral("update Track set NeedToUpdate = ? where id = ?"),
        { qint64(ZelTagFields::Title), s.track.id }));
    const QByteArray original = contents(s.path);

    ZelStagingCopy::setMadeHook([&](const QString &copy, const QString &) {
        QFile file(copy);
        if (!file.open(QIODevice::ReadWrite))
            return;
        if (damage == QLatin1String("sample")) {
            file.seek(tag.size() + audio.size() / 2);
            file.write("\x55\xaa");
        } else if (damage == QLatin1String("grown")) {
            file.seek(file.size());
            file.write(QByteArray(4 << 20, '\0'));
        } else {
            const qsizetype at = original.indexOf("Old album");
            file.seek(at);
            file.write("New album");
        }
    });
    ZelTracksUpdater::instance()->addTracks({ s.track });
    const QStringList lines = waitForReport();
    QTRY_VERIFY(ZelTracksUpdater::instance()->isIdle());
    ZelStagingCopy::setMadeHook({});

    QCOMPARE(lines.size(), 1);
    const QString line = lines.first();
    QVERIFY2(line.startsWith(
                 QStringLiteral("Track was not written, its saved copy did not read back as saved (") + why),
        qPrintable(line));
    QVERIFY2(line.endsWith(QStringLiteral("): ") + s.path), qPrintable(line));
    QCOMPARE(contents(s.path), original);
    QCOMPARE(flag(s.track.id), 1);
    QCOMPARE(everything(s.album.Path), QStringList { QStringLiteral("song.mp3") });
}

// A WAV file whose last chunk has odd data and no pad byte, followed at once
// by an ID3 chunk that some tagger appended: the tag library took the chunk
// id's first byte for the pad byte (what follows it, "d3 " and the size's
// first byte, reads as a chunk id when that byte is a letter) and read no ID3
// chunk; the save added an INFO list and said it succeeded, and the ID3
// chunk's old title, which readers take first, came back. Either every
// reader reads the new title or the file is kept, named and due.
void TestZelTracksUpdater::anId3ChunkBehindAnOddChunkWithoutItsPadByte()
{
    const Stored s = store(QStringLiteral("Odd"), QStringLiteral("song.wav"), QStringLiteral("New title"));
    const QByteArray format = wavHeader(0, 1, 8000, 8).mid(12, 24);
    const QByteArray samples(3999, '\x80');
    const QByteArray body = "WAVE" + format + riffChunk("data", samples, false);
    // A tag of 0x61 bytes with its padding: "a".
    const QByteArray tag = id3v23Tag({ { "TIT2", "Old title" } }, 0x61);
    QCOMPARE(tag.size(), 0x61);
    const QByteArray bytes = "RIFF" + littleEndian32(quint32(body.size())) + body + riffChunk("id3 ", tag);
    QVERIFY(writeBytes(s.path, bytes));

    ZelTracksUpdater::instance()->addTracks({ s.track });
    const QStringList lines = waitForReport();
    QTRY_VERIFY(ZelTracksUpdater::instance()->isIdle());

    if (lines.isEmpty()) {
        QCOMPARE(titleOf(s.path), QStringLiteral("New title"));
        QCOMPARE(ffprobeTag(s.path, QStringLiteral("title")), QStringLiteral("New title"));
        QCOMPARE(flag(s.track.id), 0);
    } else {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith(QStringLiteral(": ") + s.path), qPrintable(lines.first()));
        QCOMPARE(contents(s.path), bytes);
        QCOMPARE(flag(s.track.id), 1);
    }
    QCOMPARE(everything(s.album.Path), QStringList { QStringLiteral("song.wav") });
}

// A write that fails (a full disk; here the process's file size limit) is
// reported with the system's word for it: the report said "Track is write
// protected", which sent the user to the file's permissions.
void TestZelTracksUpdater::aFailedWriteIsReportedWithItsCause()
{
    const Stored s = store(QStringLiteral("Full"), QStringLiteral("song.mp3"), QStringLiteral("Edited"));
    const QString tone = s.path + QStringLiteral(".wav");
    QVERIFY(makeToneFile(tone, 440, 60));
    QVERIFY(convertAudioFile(tone, s.path));
    QVERIFY(QFile::remove(tone));
    const QByteArray original = contents(s.path);
    // Larger than the database, which is written meanwhile.
    QVERIFY(original.size() > QFileInfo(m_db->store().databasePath()).size() + (64 << 10));

    QStringList lines;
    {
        FileSizeLimit limit(rlim_t(original.size() + 512));
        QVERIFY(limit.isActive());
        ZelTracksUpdater::instance()->addTracks({ s.track });
        lines = waitForReport();
        QTRY_VERIFY(ZelTracksUpdater::instance()->isIdle());
    }
    QCOMPARE(lines,
        QStringList { QStringLiteral("Track could not be written (%1): %2")
                          .arg(QString::fromLocal8Bit(std::strerror(EFBIG)), s.path) });
    QCOMPARE(contents(s.path), original);
    QCOMPARE(flag(s.track.id), 1);
    QCOMPARE(everything(s.album.Path), QStringList { QStringLiteral("song.mp3") });
}

void TestZelTracksUpdater::cancelFinishesTrackInHand()
{
    const int count = 300;
    const Stored s = store(QStringLiteral("Many"), QStringLiteral("0.mp3"), QStringLiteral("Edited"));
    QList<ZelTrack> tracks { s.track };
    QVERIFY(m_db->db().beginTransaction());
    for (int i = 1; i < count; ++i)
        tracks.append(addTrack(s, QString::number(i) + QStringLiteral(".mp3"), QStringLiteral("Edited")));
    QVERIFY(m_db->db().commitTransaction());
    for (int i = 0; i < count; ++i)
        QVERIFY(QFile::copy(
            m_sample, s.album.Path + QLatin1Char('/') + QString::number(i) + QStringLiteral(".mp3")));

    ZelTracksUpdater::instance()->addTracks(tracks);
    // Nothing goes out per track until the whole percentage moves.
    QTRY_VERIFY_WITH_TIMEOUT(m_log.hasState(5), 20000);
    ZelTracksUpdater::instance()->cancelProcess();
    waitForReport();
    const sProgressState first = m_log.states().at(1);
    QCOMPARE(first.progress, 1);
    QCOMPARE(first.text, embedding + QStringLiteral(": (3 of 300)"));

    // Written tracks are a prefix of the batch, each with its flag cleared;
    // the rest are untouched and keep theirs.
    int written = 0;
    while (written < count && flag(tracks.at(written).id) == 0)
        ++written;
    QVERIFY2(written >= 3 && written < count, qPrintable(QString::number(written)));
    for (int i = 0; i < count; ++i) {
        const QString path = s.album.Path + QLatin1Char('/') + QString::number(i) + QStringLiteral(".mp3");
        QCOMPARE(flag(tracks.at(i).id), i < written ? 0 : 1);
        QCOMPARE(titleOf(path), i < written ? QStringLiteral("Edited") : QStringLiteral("Before"));
    }
}

void TestZelTracksUpdater::stopRequestEndsThread()
{
    // The shut-down's stop: the pause between batches wakes for it.
    ZelTracksUpdater *updater = ZelTracksUpdater::instance();
    QElapsedTimer clock;
    clock.start();
    updater->requestInterruption();
    updater->quit();
    QVERIFY(updater->wait(2000));
    QVERIFY2(clock.elapsed() < ZelTracksUpdater::pollMs, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestZelTracksUpdater)
#include "tst_zeltracksupdater.moc"
