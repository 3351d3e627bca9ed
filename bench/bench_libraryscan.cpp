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
// BENCH_SMAPS=<file> keeps our settled server's /proc/PID/smaps there.
// BENCH_LOG=<file> keeps the server's log (off otherwise, as in a server
// whose debug log is switched off).
//
// bench_libraryscan --servers [library folder] measures whole programs
// instead, inside scripts/isolated.sh only (they listen and announce
// themselves): our CorvaneServer, asked over its link to add the folder as a
// library, and a peer, Debian's minidlna (/usr/sbin/minidlnad, or
// BENCH_PEER), scanning the same folder at its start, each in a process and
// a temporary home of its own (BENCH_SERVER names another program of ours,
// another build or a wrapper that profiles it), taking turns for BENCH_ROUNDS rounds (3).
// Without a folder, BENCH_TRACKS tracks (2 000 here) are generated. Per
// server: the scan's time, the peak resident memory of the whole run (the
// program and the processes it forks and reaps, from the kernel's account
// at its exit), the resident memory once it has settled after the scan, and
// the processor time of the whole run (start, scan, settling, stop) per
// track; ours settles with its link connections closed. Ours also gives the peak of its scan alone and, as
// the memory floor, its resident memory when idle before the scan; the processor floor is the walk and tag
// reading above, per track. Our debug log and cover downloads are off (the peer logs warnings only and
// downloads nothing).

#include "appstoredir.h"
#include "audiofiles.h"
#include "logger.h"
#include "processmemory.h"
#include "serversettings.h"
#include "taskrequests.h"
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
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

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
    const qint64 bytes = statusBytes(key);
    return bytes < 0 ? -1 : bytes / 1024;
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
    // The processor time of the walk and the tag reading (one thread).
    double cpuMs = 0;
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
    const double cpuBefore = threadCpuMs();
    const QSharedPointer<ZelFileTree> tree = ZelFileTree::create(folder, ZelScanCanceller());
    countFiles(tree, floor);
    floor.ms = timer.nsecsElapsed() / 1e6;
    floor.cpuMs = threadCpuMs() - cpuBefore;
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

// ---- The servers' footprint: our server program beside a peer ----

// A program started by this process with its own environment, its output in
// a file; reaped with wait4, whose accounting covers the program and every
// process of it that it reaped itself (a scanner it forks).
struct Spawned
{
    pid_t pid = -1;
};

struct RunAccount
{
    double cpuSeconds = -1;
    qint64 peakKb = -1;
};

Spawned spawnProgram(
    const QStringList &command, const QMap<QString, QString> &extraEnv, const QString &outPath)
{
    Spawned spawned;
    QList<QByteArray> arguments;
    for (const QString &argument : command)
        arguments.append(QFile::encodeName(argument));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = extraEnv.constBegin(); it != extraEnv.constEnd(); ++it)
        environment.insert(it.key(), it.value());
    QList<QByteArray> variables;
    for (const QString &entry : environment.toStringList())
        variables.append(entry.toLocal8Bit());
    std::vector<char *> argv, envp;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = QFile::encodeName(outPath);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), envp.data()) == 0)
        spawned.pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

// Waits for the program's exit (killing it after the time) and gives its
// processor time and the largest resident memory of it and its reaped
// processes.
RunAccount reap(const Spawned &spawned, int timeoutMs)
{
    RunAccount account;
    if (spawned.pid <= 0)
        return account;
    QDeadlineTimer deadline(timeoutMs);
    int status = 0;
    rusage usage {};
    pid_t done = 0;
    while ((done = ::wait4(spawned.pid, &status, WNOHANG, &usage)) == 0) {
        if (deadline.hasExpired()) {
            ::kill(spawned.pid, SIGKILL);
            done = ::wait4(spawned.pid, &status, 0, &usage);
            break;
        }
        QThread::msleep(20);
    }
    if (done != spawned.pid)
        return account;
    account.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    account.peakKb = usage.ru_maxrss;
    return account;
}

qint64 processStatusKb(pid_t pid, const char *key)
{
    const qint64 bytes = statusBytes(key, pid);
    return bytes < 0 ? -1 : bytes / 1024;
}

// Processor ticks of the process and of the children it reaped so far.
qint64 processTicks(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime, stime, cutime and cstime are fields 14 to 17 of the line, 12
    // to 15 behind the name.
    qint64 ticks = 0;
    for (int i = 11; i <= 14; ++i)
        ticks += fields.value(i).toLongLong();
    return ticks;
}

// The processes whose parent is pid.
QList<pid_t> childrenOf(pid_t pid)
{
    QList<pid_t> children;
    for (const QString &task :
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &child : file.readAll().split(' ')) {
                if (child.trimmed().toInt() > 0)
                    children.append(pid_t(child.trimmed().toInt()));
            }
        }
    }
    return children;
}

// The resident memory of the process and of its children now.
qint64 residentKb(pid_t pid)
{
    qint64 total = processStatusKb(pid, "VmRSS");
    for (pid_t child : childrenOf(pid))
        total += qMax<qint64>(0, processStatusKb(child, "VmRSS"));
    return total;
}

// Waits until the process (and its children) have used no processor time
// for a second and a half: the server has settled.
void waitUntilIdle(pid_t pid, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    const auto ticks = [pid] {
        qint64 total = processTicks(pid);
        for (pid_t child : childrenOf(pid))
            total += processTicks(child);
        return total;
    };
    qint64 last = ticks();
    QElapsedTimer quiet;
    quiet.start();
    while (!deadline.hasExpired() && quiet.elapsed() < 1500) {
        QThread::msleep(100);
        const qint64 now = ticks();
        if (now != last) {
            last = now;
            quiet.restart();
        }
    }
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly)
        ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
        : QString();
}

struct ServerRun
{
    bool ok = false;
    int tracks = 0;
    double scanSeconds = 0;
    qint64 beforeKb = -1; // idle before the scan (ours)
    qint64 scanPeakKb = -1; // the peak from the scan's start to its end (ours)
    qint64 idleKb = -1; // resident once settled after the scan
    RunAccount account; // the whole run: start, scan, settling, stop
    QString load;
};

// Our server program in a home folder of its own, asked over its link to add
// the folder as a library, as a frontend does.
ServerRun runOurServer(const QString &program, const QString &folder)
{
    ServerRun run;
    run.load = loadAverage();
    QTemporaryDir home;
    QDir().mkpath(home.filePath(QStringLiteral(".config/DrovanAudio")));
    {
        // The debug log off, as a server in daily use; no cover downloads
        // (the peer makes none, and the namespace has no network).
        QSettings settings(
            home.filePath(QStringLiteral(".config/DrovanAudio/Corvane.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Server/ShowServersDebugLogs"), false);
        settings.setValue(QStringLiteral("Server/AutoDownloadCovers"), false);
    }
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(
        home.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const Spawned server = spawnProgram({ program },
        { { QStringLiteral("HOME"), home.path() },
            { QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")) },
            { QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")) } },
        home.filePath(QStringLiteral("terminal.log")));
    if (server.pid <= 0) {
        out() << "cannot start " << program << Qt::endl;
        return run;
    }
    const auto stop = [&] {
        QFile::remove(home.filePath(QStringLiteral("Corvane/doNotStopServerFile")));
        run.account = reap(server, 30000);
    };
    LinkTest::TaskClient client;
    if (!QTest::qWaitFor([&] { return client.connect(); }, 30000)) {
        out() << "our server did not accept its link" << Qt::endl;
        stop();
        return run;
    }
    waitUntilIdle(server.pid);
    run.beforeKb = processStatusKb(server.pid, "VmRSS");
    auto listener = std::make_unique<LinkTest::ProgressListener>();
    if (!listener->listen()) {
        stop();
        return run;
    }
    // The peak from here on: the scan's own.
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(server.pid));
    const bool peakReset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    QElapsedTimer timer;
    timer.start();
    client.send(ttSearchPath, LinkTest::payloadOf(folder));
    const sProgressState report = listener->waitFor(
        [](const sProgressState &s) { return s.state == 4 && !s.data.isEmpty(); }, 30 * 60 * 1000);
    run.scanSeconds = timer.nsecsElapsed() / 1e9;
    if (peakReset)
        run.scanPeakKb = processStatusKb(server.pid, "VmHWM");
    if (report.state == 4) {
        LinkTest::PayloadReader reader(report.data);
        const QString kind = reader.read<QString>();
        reader.read<QSet<qlonglong>>();
        reader.read<QSet<qlonglong>>();
        reader.read<QList<ZelLibrary>>();
        run.tracks = int(reader.read<QSet<qlonglong>>().size());
        run.ok = reader.ok() && !kind.isEmpty();
    }
    // Settled with no frontend connected, as the peer has no client.
    listener.reset();
    client.client().close();
    waitUntilIdle(server.pid);
    run.idleKb = processStatusKb(server.pid, "VmRSS");
    if (qEnvironmentVariableIsSet("BENCH_SMAPS")) {
        // Where the idle server's memory is, mapping by mapping.
        QFile smaps(QStringLiteral("/proc/%1/smaps").arg(server.pid));
        QFile copy(qEnvironmentVariable("BENCH_SMAPS"));
        if (smaps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
            copy.write(smaps.readAll());
    }
    stop();
    return run;
}

// The peer in the foreground with a configuration of its own: the folder as
// its only media folder, its database and log in a temporary folder, the
// loopback interface, no folder watching. It scans at its start, in a
// process it forks, and says so in its log at the end.
ServerRun runPeer(const QString &program, const QString &folder, int round)
{
    ServerRun run;
    run.load = loadAverage();
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("db")));
    QDir().mkpath(dir.filePath(QStringLiteral("log")));
    {
        QFile conf(dir.filePath(QStringLiteral("minidlna.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return run;
        QTextStream text(&conf);
        text << "media_dir=A," << folder << "\n"
             << "db_dir=" << dir.filePath(QStringLiteral("db")) << "\n"
             << "log_dir=" << dir.filePath(QStringLiteral("log")) << "\n"
             << "network_interface=lo\nlistening_ip=127.0.0.1\n"
             << "port=" << 38200 + round << "\n"
             << "inotify=no\nfriendly_name=bench\nenable_tivo=no\nnotify_interval=900\n"
             << "log_level=general,artwork,database,inotify,scanner,metadata,http,ssdp,tivo=warn\n";
    }
    QElapsedTimer timer;
    timer.start();
    const Spawned peer = spawnProgram(
        { program, QStringLiteral("-S"), QStringLiteral("-f"), dir.filePath(QStringLiteral("minidlna.conf")),
            QStringLiteral("-P"), dir.filePath(QStringLiteral("minidlna.pid")) },
        {}, dir.filePath(QStringLiteral("stdout.log")));
    if (peer.pid <= 0)
        return run;
    const QRegularExpression finished(QStringLiteral("Scanning .* finished"));
    const auto logged = [&] {
        for (const QString &name : { QStringLiteral("log/minidlna.log"), QStringLiteral("stdout.log") }) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly)
                && finished.match(QString::fromUtf8(file.readAll())).hasMatch())
                return true;
        }
        return false;
    };
    QDeadlineTimer deadline(30 * 60 * 1000);
    while (!logged() && !deadline.hasExpired() && ::kill(peer.pid, 0) == 0)
        QThread::msleep(20);
    run.scanSeconds = timer.nsecsElapsed() / 1e9;
    waitUntilIdle(peer.pid);
    run.idleKb = residentKb(peer.pid);
    {
        const QString connection = QStringLiteral("peer%1").arg(round);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(dir.filePath(QStringLiteral("db/files.db")));
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec(QStringLiteral("SELECT COUNT(*) FROM DETAILS WHERE MIME LIKE 'audio/%'"))
                    && query.next())
                    run.tracks = query.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(connection);
    }
    run.ok = logged() && run.tracks > 0;
    ::kill(peer.pid, SIGTERM);
    run.account = reap(peer, 30000);
    return run;
}

double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

QString mb(double kb)
{
    return QString::number(kb / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

// Our server and the peer, taking turns, on the same library; the medians.
int compareServers(const QString &folder, const Floor &floor)
{
    const QString ours = qEnvironmentVariableIsSet("BENCH_SERVER")
        ? qEnvironmentVariable("BENCH_SERVER")
        : QDir::cleanPath(
            QCoreApplication::applicationDirPath() + QStringLiteral("/../server/core/CorvaneServer"));
    const QString peer = qEnvironmentVariableIsSet("BENCH_PEER") ? qEnvironmentVariable("BENCH_PEER")
                                                                 : QStringLiteral("/usr/sbin/minidlnad");
    const bool havePeer = QFileInfo(peer).isExecutable();
    if (!havePeer)
        out() << "No peer at " << peer << " (Debian's minidlna): our figures alone" << Qt::endl;
    const int rounds = qEnvironmentVariableIsSet("BENCH_ROUNDS")
        ? qMax(1, qEnvironmentVariableIntValue("BENCH_ROUNDS"))
        : 3;
    QList<ServerRun> ourRuns, peerRuns;
    for (int round = 1; round <= rounds; ++round) {
        const ServerRun our = runOurServer(ours, folder);
        out() << "round " << round << " ours (load " << our.load << "): " << our.tracks << " tracks in "
              << QString::number(our.scanSeconds, 'f', 2) << " s; idle before " << mb(our.beforeKb)
              << ", peak of the scan " << mb(our.scanPeakKb) << ", peak of the run " << mb(our.account.peakKb)
              << ", idle after " << mb(our.idleKb) << "; " << QString::number(our.account.cpuSeconds, 'f', 2)
              << " processor s" << Qt::endl;
        if (!our.ok)
            return 1;
        ourRuns.append(our);
        if (!havePeer)
            continue;
        const ServerRun other = runPeer(peer, folder, round);
        out() << "round " << round << " peer (load " << other.load << "): " << other.tracks << " tracks in "
              << QString::number(other.scanSeconds, 'f', 2) << " s; peak of the run "
              << mb(other.account.peakKb) << ", idle after " << mb(other.idleKb) << "; "
              << QString::number(other.account.cpuSeconds, 'f', 2) << " processor s" << Qt::endl;
        if (!other.ok)
            return 1;
        peerRuns.append(other);
    }
    const auto median
        = [](const QList<ServerRun> &runs, const std::function<double(const ServerRun &)> &field) {
              QList<double> values;
              for (const ServerRun &run : runs)
                  values.append(field(run));
              return medianOf(values);
          };
    const auto line = [&](const QString &name, const std::function<double(const ServerRun &)> &field,
                          const std::function<QString(double)> &format) {
        const double our = median(ourRuns, field);
        out() << name << ": ours " << format(our);
        if (!peerRuns.isEmpty()) {
            const double other = median(peerRuns, field);
            out() << ", peer " << format(other) << ", " << QString::number(our / other, 'f', 2)
                  << " x the peer's";
        }
        out() << Qt::endl;
    };
    const auto seconds = [](double s) { return QString::number(s, 'f', 2) + QStringLiteral(" s"); };
    const auto kb = [](double k) { return mb(k); };
    const auto perTrack = [](double ms) { return QString::number(ms, 'f', 3) + QStringLiteral(" ms"); };
    out() << "Medians of " << rounds
          << " rounds, each server in a process of its own, taking turns:" << Qt::endl;
    line(
        QStringLiteral("Scan time"), [](const ServerRun &r) { return r.scanSeconds; }, seconds);
    line(
        QStringLiteral("Peak resident memory of the run (start, scan, settling)"),
        [](const ServerRun &r) { return double(r.account.peakKb); }, kb);
    out() << "Peak resident memory of our scan alone: "
          << mb(median(ourRuns, [](const ServerRun &r) { return double(r.scanPeakKb); }))
          << "; the floor, our idle server before the scan: "
          << mb(median(ourRuns, [](const ServerRun &r) { return double(r.beforeKb); })) << Qt::endl;
    line(
        QStringLiteral("Resident memory of the idle server after the scan"),
        [](const ServerRun &r) { return double(r.idleKb); }, kb);
    line(
        QStringLiteral("Processor time of the run"), [](const ServerRun &r) { return r.account.cpuSeconds; },
        seconds);
    line(
        QStringLiteral("Processor time per track"),
        [](const ServerRun &r) { return r.account.cpuSeconds * 1000.0 / qMax(1, r.tracks); }, perTrack);
    out() << "Floor: processor time per track of walking the folders and opening every file's tags on one "
             "thread, no database: "
          << perTrack(floor.cpuMs / qMax(1, floor.audioFiles)) << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool servers = arguments.value(0) == QLatin1String("--servers");
    if (servers)
        arguments.removeFirst();
    const int trackCount = qEnvironmentVariableIsSet("BENCH_TRACKS")
        ? qEnvironmentVariableIntValue("BENCH_TRACKS")
        : servers ? 2000
                  : 10000;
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

    if (servers)
        return compareServers(folder, floor);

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
