// Scans a music library into an empty database, from the first file to the
// last commit, and gives the tracks per second and the peak resident memory
// of the scan. A second pass adds the same folder as a library through the
// scan queue, as a frontend's request does (library record, scan worker
// thread, closing report, album numbering), into a second empty database.
//
// Usage: bench_libraryscan [library folder]
//        bench_libraryscan --generate <new folder> [tracks]
// Without a folder, a library of BENCH_TRACKS tracks (10 000 by default) is
// generated in a temporary folder first, by this program started with
// --generate (so the scanning process never held the generator's memory).
// --generate alone makes such a library in a folder and stops, to measure
// other servers on the same files.
//
// The generated library: copies of five short ffmpeg-made files (MP3, FLAC
// and M4A, an MP3 and a FLAC with an embedded picture) with varied tags, ten
// tracks to an album folder, ten albums to an artist folder; four albums in
// five have a cover.jpg, one in seven a folder.jpg and a back.jpg beside it,
// one in fifty a playlist of its tracks.
//
// Floors, measured in the same run on the same files with the page cache
// warm (the floor pass reads every file before the scan does):
// - time: walking the folder tree and opening every audio file's tags
//   (ZelTag, no database), the least a scan has to do;
// - memory: this process's resident memory just before the scan (Qt, the
//   settings and the opened empty database).
// The scan's figures are given as ratios to these floors as well; the queue
// pass's time as a ratio to the floor and to the direct scan.
//
// BENCH_QUEUE=0 leaves the pass through the scan queue out; BENCH_QUEUE=only
// leaves the direct scan out, so that the queue's scan runs in a process that
// holds no other library (after a direct scan, that library's records and
// category tree stay in the process and count against the cover pipeline's
// memory ceiling).
// BENCH_LOG=<file> keeps the server's log (off otherwise, as in a server
// whose debug log is switched off).

#include "appstoredir.h"
#include "audiofiles.h"
#include "logger.h"
#include "serversettings.h"
#include "zelfiletree.h"
#include "zelitunesdataminer.h"
#include "zellibrary.h"
#include "zelmediadb.h"
#include "zelscancanceller.h"
#include "zelsearchmedia.h"
#include "zelsearchmediaqueue.h"
#include "zelsearchmediatask.h"
#include "zeltag.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>

#include <atomic>

#include <malloc.h>
#include <sys/resource.h>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

constexpr int tracksPerAlbum = 10;
constexpr int albumsPerArtist = 10;

// CPU time (user and system) the calling thread has used, in milliseconds.
double threadCpuMs()
{
    rusage usage {};
    if (getrusage(RUSAGE_THREAD, &usage) != 0)
        return -1;
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// A line of /proc/self/status in kilobytes ("VmRSS", "VmHWM"), or -1.
qint64 statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Resets the peak resident memory to the current one (Linux 4.0 and later).
bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Writes the bytes to a new file. QFile::copy syncs every copy to the disk,
// which made the generator ten times slower.
bool writeCopy(const QByteArray &bytes, const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(bytes) == bytes.size();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool runFfmpeg(const QStringList &arguments)
{
    return !runAudioTool(
        QStringLiteral("ffmpeg"), QStringList { "-nostdin", "-v", "error", "-y" } + arguments)
                .isNull();
}

bool makePicture(const QString &path, int side)
{
    return runFfmpeg({ "-f", "lavfi", "-i", QStringLiteral("testsrc=size=%1x%1").arg(side), "-frames:v", "1",
        "-q:v", "4", path });
}

// One second of a tone in the format of the extension, with the picture
// embedded when one is given.
bool makeTemplate(const QString &path, const QString &picture)
{
    QStringList arguments { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1" };
    if (!picture.isEmpty())
        arguments += QStringList { "-i", picture, "-map", "0:a", "-map", "1:v", "-c:v", "copy",
            "-disposition:v", "attached_pic" };
    arguments += QStringList { "-map_metadata", "-1", path };
    return runFfmpeg(arguments);
}

struct Template
{
    QByteArray bytes;
    QString extension;
};

// One album folder: its tracks (copies of the templates with the album's
// tags), its pictures and, for some, a playlist.
bool makeAlbum(const QString &folder, const QList<Template> &templates, const QByteArray &coverBytes,
    const QByteArray &smallBytes, int albumIndex, int trackCount)
{
    static const QStringList genres { "Rock", "Jazz", "Classical", "Electronic", "Folk", "Hip-Hop", "Blues",
        "Pop" };
    const int artistIndex = albumIndex / albumsPerArtist;
    const QString artist = QStringLiteral("Artist %1").arg(artistIndex, 3, 10, QLatin1Char('0'));
    const QString album = QStringLiteral("Album %1").arg(albumIndex, 4, 10, QLatin1Char('0'));
    const int year = 1960 + albumIndex % 60;
    const QString albumFolder = QStringLiteral("%1/%2/%3 (%4)").arg(folder, artist, album).arg(year);
    if (!QDir().mkpath(albumFolder))
        return false;
    // Mixed formats: one album in four carries embedded pictures.
    const bool pictures = albumIndex % 4 == 3;
    QStringList names;
    for (int number = 1; number <= tracksPerAlbum; ++number) {
        const int made = albumIndex * tracksPerAlbum + number - 1;
        if (made >= trackCount)
            break;
        const Template &source
            = pictures ? templates.at(3 + number % 2) : templates.at((albumIndex + number) % 3);
        const QString name = QStringLiteral("%1 Song %2.%3")
                                 .arg(number, 2, 10, QLatin1Char('0'))
                                 .arg(made)
                                 .arg(source.extension);
        const QString path = albumFolder + QLatin1Char('/') + name;
        if (!writeCopy(source.bytes, path))
            return false;
        ZelTag tag;
        if (!tag.open(path))
            return false;
        tag.setTitle(QStringLiteral("Song %1").arg(made));
        tag.setArtist(artist);
        if (number == 3)
            tag.setArtist2(QStringLiteral("Guest %1").arg(made % 300));
        tag.setAlbum(album);
        tag.setAlbumArtist(artist);
        tag.setTrack(number);
        tag.setTracksTotal(tracksPerAlbum);
        tag.setYear(year);
        tag.setGenre(genres.at(albumIndex % genres.size()));
        if (albumIndex % 3 == 0)
            tag.setComposer(QStringLiteral("Composer %1").arg(albumIndex % 200));
        if (tag.save() != 0)
            return false;
        names.append(name);
    }
    if (albumIndex % 5 != 4 && !writeCopy(coverBytes, albumFolder + QStringLiteral("/cover.jpg")))
        return false;
    if (albumIndex % 7 == 0
        && (!writeCopy(smallBytes, albumFolder + QStringLiteral("/folder.jpg"))
            || !writeCopy(smallBytes, albumFolder + QStringLiteral("/back.jpg"))))
        return false;
    if (albumIndex % 50 == 0) {
        const QByteArray text = ("#EXTM3U\n" + names.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
        if (!writeCopy(text, albumFolder + QLatin1Char('/') + album + QStringLiteral(".m3u8")))
            return false;
    }
    return true;
}

int generate(const QString &folder, int trackCount)
{
    QTemporaryDir scratch;
    if (!scratch.isValid() || !QDir().mkpath(folder) || !QDir(folder).isEmpty()) {
        out() << "the library folder must be new or empty: " << folder << Qt::endl;
        return 1;
    }
    const QString picture = scratch.filePath(QStringLiteral("embedded.jpg"));
    const QString cover = scratch.filePath(QStringLiteral("cover.jpg"));
    const QString small = scratch.filePath(QStringLiteral("small.jpg"));
    if (!makePicture(picture, 500) || !makePicture(cover, 1000) || !makePicture(small, 300)) {
        out() << "ffmpeg cannot make the pictures" << Qt::endl;
        return 1;
    }
    QList<Template> templates;
    for (const char *fileName : { "plain.mp3", "plain.flac", "plain.m4a", "picture.mp3", "picture.flac" }) {
        const QString name = QString::fromLatin1(fileName);
        const QString path = scratch.filePath(name);
        if (!makeTemplate(path, name.startsWith(QLatin1String("picture")) ? picture : QString())) {
            out() << "ffmpeg cannot make " << name << Qt::endl;
            return 1;
        }
        templates.append({ readAll(path), name.section(QLatin1Char('.'), -1) });
    }

    const QByteArray coverBytes = readAll(cover);
    const QByteArray smallBytes = readAll(small);
    const int albumCount = (trackCount + tracksPerAlbum - 1) / tracksPerAlbum;
    // Albums are made on a few threads: each track costs a tag write that
    // waits on the disk more than on the processor.
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    std::atomic<int> failed { 0 };
    std::atomic<int> albumsDone { 0 };
    QMutex outMutex;
    for (int albumIndex = 0; albumIndex < albumCount; ++albumIndex) {
        pool.start([&, albumIndex] {
            if (failed.load() != 0)
                return;
            if (!makeAlbum(folder, templates, coverBytes, smallBytes, albumIndex, trackCount))
                failed = 1;
            if (++albumsDone % 200 == 0) {
                const QMutexLocker locker(&outMutex);
                out() << "  " << qMin(albumsDone.load() * tracksPerAlbum, trackCount) << " tracks"
                      << Qt::endl;
            }
        });
    }
    pool.waitForDone();
    return failed.load();
}

struct Floor
{
    double ms = 0;
    int audioFiles = 0;
    int files = 0;
};

void countFiles(const QSharedPointer<ZelFileTree> &tree, Floor &floor)
{
    for (const QSharedPointer<ZelFileTree> &child : tree->children())
        countFiles(child, floor);
    for (const fileStatus &file : tree->files()) {
        ++floor.files;
        if (!ZelSearchMedia::isAudioFile(file.path))
            continue;
        ZelTag tag;
        if (tag.open(file.path))
            ++floor.audioFiles;
    }
}

Floor measureFloor(const QString &folder)
{
    Floor floor;
    QElapsedTimer timer;
    timer.start();
    const QSharedPointer<ZelFileTree> tree = ZelFileTree::create(folder, ZelScanCanceller());
    countFiles(tree, floor);
    floor.ms = timer.nsecsElapsed() / 1e6;
    return floor;
}

struct Scan
{
    double ms = 0;
    // The scanning thread's own processor time (the cover threads' apart).
    double threadMs = 0;
    int tracks = 0;
    int files = 0;
    qint64 peakKb = -1;
    qint64 startKb = -1;
    bool peakOfScanOnly = false;
};

// The work of a library scan: the folder walk, every file through the
// worker, a commit every thousand files and one at the end.
Scan measureScan(const QString &folder)
{
    Scan scan;
    ZelMediaDb db;
    ZelLibrary library(-1, QStringLiteral("Bench"), folder);
    db.updateLibrary(library);
    ZelSearchMedia worker;
    worker.setProgressLabel(QStringLiteral("Scanning"));

    malloc_trim(0);
    scan.startKb = statusKb("VmRSS");
    scan.peakOfScanOnly = resetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = threadCpuMs();
    QSharedPointer<ZelFileTree> tree = ZelFileTree::create(folder, ZelScanCanceller());
    tree->sortTree();
    worker.setFilesTotal(tree->fileCount());
    db.beginTransaction();
    scan.tracks = worker.searchAndUpdateProgress(tree, library.id, db, true, false);
    db.commitTransaction();
    scan.ms = timer.nsecsElapsed() / 1e6;
    scan.threadMs = threadCpuMs() - cpuBefore;
    scan.peakKb = statusKb("VmHWM");
    scan.files = worker.filesDone();
    return scan;
}

struct QueueScan
{
    double ms = 0;
    int tracks = -1;
};

// The same folder added as a library through a scan queue of its own, into
// the empty database of a second store folder: from the request to the
// job's announcement of the library it scanned.
QueueScan measureQueueScan(const QString &folder, const QString &store)
{
    QueueScan scan;
    QDir().mkpath(store);
    setAppStoreDir(store);
    QDir().mkpath(appCoversDir());
    {
        // Made here, so that the worker's first connection finds it.
        ZelMediaDb db;
    }
    ZelSearchMediaQueue queue;
    // The job's last step is looking up the library it scanned and
    // announcing it, on the queue's thread.
    QSemaphore announced;
    QObject::connect(
        &queue, &ZelSearchMediaQueue::libraryAdded, &queue, [&announced](qlonglong) { announced.release(); },
        Qt::DirectConnection);
    queue.start();
    QElapsedTimer timer;
    timer.start();
    queue.addTask(ZelSearchMediaTask(1, folder, true, true));
    if (!announced.tryAcquire(1, 30 * 60 * 1000))
        return scan;
    scan.ms = timer.nsecsElapsed() / 1e6;
    ZelMediaDb db;
    const ZelLibrary library = ZelSearchMedia::findLibraryForPath(db, folder, false, QString());
    if (library.id >= 0)
        scan.tracks = db.getTrackCount(library.id);
    return scan;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const int trackCount
        = qEnvironmentVariableIsSet("BENCH_TRACKS") ? qEnvironmentVariableIntValue("BENCH_TRACKS") : 10000;
    if (arguments.value(0) == QLatin1String("--generate")) {
        if (arguments.size() < 2) {
            out() << "usage: bench_libraryscan --generate <new folder> [tracks]" << Qt::endl;
            return 2;
        }
        const int count = arguments.size() > 2 ? arguments.at(2).toInt() : trackCount;
        return generate(QDir(arguments.at(1)).absolutePath(), qMax(1, count));
    }

    // The store, the settings and the home folder (where the iTunes reader
    // looks) live in a temporary folder.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(scratch.path()));
    const QString store = scratch.filePath(QStringLiteral("Corvane/"));
    QDir().mkpath(store);
    setAppStoreDir(store);
    // The covers folder, as the server's start-up makes it: without it every
    // cover the scan stores failed, and the scan was measured without the
    // cost of writing covers.
    QDir().mkpath(appCoversDir());
    ServerSettings::setStoreFile(scratch.filePath(QStringLiteral("Corvane.conf")));
    const bool keepLog = qEnvironmentVariableIsSet("BENCH_LOG");
    Logger::setFileName(
        keepLog ? qEnvironmentVariable("BENCH_LOG") : scratch.filePath(QStringLiteral("bench.log")));
    Logger::setEnabled(keepLog);

    QString folder = arguments.value(0);
    if (folder.isEmpty()) {
        folder = scratch.filePath(QStringLiteral("library"));
        out() << "Generating " << trackCount << " tracks in " << folder << "..." << Qt::endl;
        QElapsedTimer timer;
        timer.start();
        QProcess generator;
        generator.setProcessChannelMode(QProcess::ForwardedChannels);
        generator.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--generate"), folder, QString::number(trackCount) });
        if (!generator.waitForFinished(-1) || generator.exitStatus() != QProcess::NormalExit
            || generator.exitCode() != 0) {
            out() << "generating the library failed" << Qt::endl;
            return 1;
        }
        out() << "  generated in " << timer.elapsed() / 1000.0 << " s" << Qt::endl;
    }
    folder = QDir(folder).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        out() << "no library folder at " << folder << Qt::endl;
        return 1;
    }

    const Floor floor = measureFloor(folder);
    out() << "Floor: walk and open the tags of " << floor.audioFiles << " audio files (" << floor.files
          << " files) in " << floor.ms / 1000.0 << " s, " << qRound(floor.audioFiles * 1000.0 / floor.ms)
          << " files/s" << Qt::endl;

    const bool queueOnly = qEnvironmentVariable("BENCH_QUEUE") == QLatin1String("only");
    Scan scan;
    if (queueOnly) {
        scan.peakOfScanOnly = resetPeakMemory();
        scan.startKb = statusKb("VmRSS");
        const QueueScan queued = measureQueueScan(folder, scratch.filePath(QStringLiteral("Corvane-queue/")));
        const qint64 peakKb = statusKb("VmHWM");
        out() << "Through the scan queue (add the folder as a library): " << queued.tracks << " tracks in "
              << queued.ms / 1000.0 << " s, " << qRound(queued.tracks * 1000.0 / queued.ms) << " tracks/s; "
              << queued.ms / floor.ms << " x the floor's time" << Qt::endl;
        out() << "Resident memory: " << scan.startKb / 1024.0 << " MB before the scan (the floor), peak "
              << peakKb / 1024.0 << " MB" << (scan.peakOfScanOnly ? " during the scan" : " of the whole run")
              << ", " << double(peakKb) / double(qMax<qint64>(scan.startKb, 1)) << " x the floor" << Qt::endl;
        ZelITunesDataMiner::shutdown(5000);
        return queued.tracks == floor.audioFiles ? 0 : 1;
    }
    scan = measureScan(folder);
    const double perSecond = scan.tracks * 1000.0 / scan.ms;
    out() << "Scan into an empty database: " << scan.tracks << " tracks (" << scan.files << " files) in "
          << scan.ms / 1000.0 << " s, " << qRound(perSecond) << " tracks/s; " << scan.ms / floor.ms
          << " x the floor's time" << Qt::endl;
    out() << "Processor time of the scanning thread: " << scan.threadMs / 1000.0 << " s, "
          << scan.threadMs / floor.ms << " x the floor's time" << Qt::endl;
    out() << "Resident memory: " << scan.startKb / 1024.0 << " MB before the scan (the floor), peak "
          << scan.peakKb / 1024.0 << " MB" << (scan.peakOfScanOnly ? " during the scan" : " of the whole run")
          << ", " << double(scan.peakKb) / double(qMax<qint64>(scan.startKb, 1)) << " x the floor, "
          << (scan.peakKb - scan.startKb) / 1024.0 << " MB more" << Qt::endl;

    if (qEnvironmentVariable("BENCH_QUEUE") == QLatin1String("0")) {
        ZelITunesDataMiner::shutdown(5000);
        return scan.tracks == floor.audioFiles ? 0 : 1;
    }
    const QueueScan queued = measureQueueScan(folder, scratch.filePath(QStringLiteral("Corvane-queue/")));
    out() << "Through the scan queue (add the folder as a library): " << queued.tracks << " tracks in "
          << queued.ms / 1000.0 << " s, " << qRound(queued.tracks * 1000.0 / queued.ms) << " tracks/s; "
          << queued.ms / floor.ms << " x the floor's time, " << queued.ms / scan.ms << " x the direct scan's"
          << Qt::endl;
    ZelITunesDataMiner::shutdown(5000);
    return scan.tracks == floor.audioFiles && queued.tracks == floor.audioFiles ? 0 : 1;
}
