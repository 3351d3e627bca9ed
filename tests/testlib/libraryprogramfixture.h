#ifndef LIBRARYPROGRAMFIXTURE_H
#define LIBRARYPROGRAMFIXTURE_H

// The real server program and a frontend's link to it, for tests of the
// library flow as a frontend meets it: music folders scanned into
// libraries, tracks edited and their tags saved into the files. A test
// class derives from LibraryProgramFixture, starts the program in its
// initTestCase (with what it needs of its environment) and then calls
// connectToProgram().
//
//   m_server.start(); connectToProgram();
//   QVERIFY(searchPath(folder)); waitForScanReport();
//   saveLibrary(libraryAt(folder));

#include "serverprogram.h"
#include "taskrequests.h"
#include "zeleditedlistitem.h"
#include "zelfulltrackinfo.h"
#include "zellibrary.h"
#include "zelscannedtags.h"
#include "zeltag.h"
#include "zeltasktype.h"
#include "zeltrack.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class LibraryProgramFixture : public QObject
{
protected:
    using Reply = LinkTest::Reply;
    using PayloadReader = LinkTest::PayloadReader;

    // How long a wait on the program's events may take: a loaded machine
    // runs it several times slower than an idle one.
    static constexpr int waitMs = 120000;
    static inline const QString embedding = QStringLiteral("Embedding tags and images in the tracks");

    ServerProgram m_server;
    LinkTest::TaskClient m_client;
    LinkTest::ProgressListener m_progress;
    QTemporaryDir m_music;

    // Once the program was started: up, connected to, and listened to.
    void connectToProgram()
    {
        QVERIFY(m_server.waitUntilUp());
        QVERIFY(m_client.connect());
        QVERIFY(m_progress.listen());
        QTRY_VERIFY_WITH_TIMEOUT(m_server.log().contains(QStringLiteral("Add listener for thread")), waitMs);
    }

    static quint64 inodeOf(const QString &path)
    {
        struct stat status
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? quint64(status.st_ino) : 0;
    }

    static QByteArray digest(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        return hash.result();
    }

    static QString titleOf(const QString &path)
    {
        ZelTag tag;
        return tag.open(path) ? tag.title() : QString();
    }

    // Files whose names start with a dot: the write-back's copies in progress.
    static QStringList hiddenFiles(const QString &root)
    {
        QStringList names;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFileInfo(path).fileName().startsWith(QLatin1Char('.')))
                names.append(path);
        }
        return names;
    }

    static QString pathOf(const ZelTrack &track)
    {
        return track.FilePath + QLatin1Char('/') + track.FileName;
    }

    QList<ZelLibrary> libraries()
    {
        Reply reply;
        if (!m_client.request(ttGetLibraries, QByteArray(), &reply))
            return {};
        PayloadReader reader(reply.payload);
        return reader.read<QList<ZelLibrary>>();
    }

    ZelLibrary libraryAt(const QString &path)
    {
        for (const ZelLibrary &library : libraries()) {
            if (library.Path == path)
                return library;
        }
        return ZelLibrary();
    }

    // The tracks of the full dump (its first list).
    QList<ZelTrack> tracks(qint64 idLibrary)
    {
        Reply reply;
        if (!m_client.request(ttGetFullTrackInfos, QByteArray(), &reply, 30000))
            return {};
        PayloadReader reader(reply.payload);
        QList<ZelTrack> kept;
        for (const ZelTrack &track : reader.read<QList<ZelTrack>>()) {
            if (track.idLibrary == idLibrary)
                kept.append(track);
        }
        return kept;
    }

    QStringList fileNames(qint64 idLibrary)
    {
        QStringList names;
        for (const ZelTrack &track : tracks(idLibrary))
            names.append(track.FileName);
        names.sort();
        return names;
    }

    QList<ZelTrack> tracksToUpdate(const ZelLibrary &library)
    {
        Reply reply;
        if (!m_client.request(ttGetTracksForUpdate, LinkTest::payloadOf(library), &reply))
            return {};
        PayloadReader reader(reply.payload);
        return reader.read<QList<ZelTrack>>();
    }

    // Stores new titles for the tracks (the file name gives the number), as
    // the tag editor does; the tracks are then due for the write-back.
    bool editTitles(const QList<ZelTrack> &edited, const QString &prefix)
    {
        QList<ZelFullTrackInfo> records;
        for (const ZelTrack &track : edited) {
            Reply reply;
            if (!m_client.request(ttGetTrack, LinkTest::payloadOf(track), &reply))
                return false;
            ZelFullTrackInfo record = PayloadReader(reply.payload).read<ZelFullTrackInfo>();
            record.track.Title
                = prefix + QLatin1Char(' ') + record.track.FileName.section(QLatin1Char(' '), 0, 0);
            records.append(record);
        }
        Reply reply;
        return m_client.request(ttUpdateTracks, LinkTest::payloadOf(records), &reply, 30000);
    }

    ZelFullTrackInfo fullTrack(const ZelTrack &track)
    {
        Reply reply;
        if (!m_client.request(ttGetTrack, LinkTest::payloadOf(track), &reply))
            return ZelFullTrackInfo();
        return PayloadReader(reply.payload).read<ZelFullTrackInfo>();
    }

    ZelTrack trackNamed(qint64 idLibrary, const QString &fileName)
    {
        for (const ZelTrack &track : tracks(idLibrary)) {
            if (track.FileName == fileName)
                return track;
        }
        return ZelTrack();
    }

    QList<ZelEditedListItem> listToEdit(const QString &kind)
    {
        Reply reply;
        if (!m_client.request(ttGetListToEdit, LinkTest::payloadOf(kind), &reply))
            return {};
        return PayloadReader(reply.payload).read<QList<ZelEditedListItem>>();
    }

    // Applies the list as the list editor sends it: every entry, the changed
    // ones among the others.
    bool applyList(const QString &kind, const QList<ZelEditedListItem> &items)
    {
        Reply reply;
        return m_client.request(ttApplyEditedList, LinkTest::payloadOf(kind, items), &reply, 60000);
    }

    // File > Save Changes: the write-back of the library's tracks due, to
    // its report (none when no track is due), which holds the lines given.
    void saveLibrary(const ZelLibrary &library, const QStringList &lines = QStringList())
    {
        if (tracksToUpdate(library).isEmpty())
            return;
        m_progress.clear();
        Reply reply;
        QVERIFY(m_client.request(ttEmbedTagsToTracks, LinkTest::payloadOf(library), &reply));
        QCOMPARE(updaterReport(waitForUpdaterReport()), qMakePair(QStringLiteral("TrackUpdater"), lines));
        QVERIFY(tracksToUpdate(library).isEmpty());
    }

    // The library a scan of the saved files afresh would make is the one the
    // program shows: names, album, year, track number and genre of every
    // track. A track the program files under no genre is one a scan files
    // under "Unknown".
    void checkAFreshScanGivesTheLibrary(const ZelLibrary &library)
    {
        for (const ZelTrack &track : tracks(library.id)) {
            const ZelFullTrackInfo shown = fullTrack(track);
            ZelTag tag;
            QVERIFY(tag.open(pathOf(track)));
            const ZelScannedTags scanned(tag, track.FilePath, track.FileName);
            // The link row's empty artist slots name no artist.
            QStringList artists;
            for (const ZelArtist &artist : shown.artists) {
                if (!artist.Name.isEmpty())
                    artists.append(artist.Name);
            }
            QStringList genres;
            for (const ZelGenre &genre : shown.genres)
                genres.append(genre.Name);
            if (genres.isEmpty())
                genres.append(ZelScannedTags::unknown);
            const QString name = track.FileName + QStringLiteral(": ");
            QCOMPARE(name + scanned.title, name + shown.track.Title);
            QCOMPARE(name + scanned.artists.join(','), name + artists.join(','));
            // A compilation has no album artist in the library.
            if (!shown.album.Compilation)
                QCOMPARE(name + scanned.albumArtist, name + shown.albumArtist.Name);
            QCOMPARE(name + scanned.album, name + shown.album.Name);
            QCOMPARE(name + QString::number(qMax(tag.year(), 0)), name + QString::number(shown.album.Year));
            QCOMPARE(name + QString::number(qMax(tag.track(), 0)),
                name + QString::number(shown.track.TrackNumber));
            QCOMPARE(name + scanned.genrePath().join('/'), name + genres.join('/'));
        }
    }

    // Asks for a scan of the folder. A scan request while another job runs is
    // ignored by the server, so it is asked again until it is taken.
    bool searchPath(const QString &path)
    {
        const QString taken = QStringLiteral("Add media path: ") + path;
        const int before = m_server.log().count(taken);
        return QTest::qWaitFor(
            [&] {
                const int handled = m_server.log().count(QStringLiteral("ttSearchPath."));
                m_client.send(ttSearchPath, LinkTest::payloadOf(path));
                (void)QTest::qWaitFor(
                    [&] { return m_server.log().count(QStringLiteral("ttSearchPath.")) > handled; }, 10000);
                return m_server.log().count(taken) > before;
            },
            waitMs);
    }

    // A scan's closing report: its kind and the libraries it touched.
    static QPair<QString, QSet<qint64>> scanReport(const sProgressState &state)
    {
        PayloadReader reader(state.data);
        const QString kind = reader.read<QString>();
        return { kind, reader.read<QSet<qint64>>() };
    }

    static QPair<QString, QStringList> updaterReport(const sProgressState &state)
    {
        PayloadReader reader(state.data);
        const QString tag = reader.read<QString>();
        return { tag, reader.read<QStringList>() };
    }

    sProgressState waitForScanReport()
    {
        return m_progress.waitFor(
            [](const sProgressState &s) { return s.state == 4 && !s.data.isEmpty(); }, 60000);
    }

    sProgressState waitForUpdaterReport()
    {
        return m_progress.waitFor(
            [](const sProgressState &s) {
                return s.state == 4 && s.data.startsWith(LinkTest::payloadOf(QStringLiteral("TrackUpdater")));
            },
            60000);
    }
};

#endif // LIBRARYPROGRAMFIXTURE_H
