// Measures the CPU the Corvane program takes while nobody does anything:
// the Master List and the tabs of the seeded store's two libraries against
// the real CorvaneServer program, offscreen, after the first start and after
// a later one (a view state stored, as any column change of the user leaves
// it). Limit: 0.2 % of one core over the window (30 s by default). The
// floor, measured over the same window: a bare Qt program that wakes once a
// second to look for its stop file, as the idle frontend must. Besides the
// CPU, the window's frontend.log lines (the link's keep-alive apart) and
// rewrites of the settings file are counted: both should be none.
//
// Usage: bench_idlefrontend [seconds]
// Run the whole build first (it starts server/core/CorvaneServer,
// tests/seedstore and frontend/window/Corvane), inside the isolated network
// namespace: the server listens on the link port 1205.

#include "benchreport.h"
#include "frontendprogram.h"
#include "serverprogram.h"
#include "zelstream.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

using BenchReport::out;

namespace {

constexpr double LIMIT_PERCENT = 0.2;

// CPU time of every thread of the process so far, in nanoseconds: the
// scheduler's own count where the kernel keeps one, else the clock ticks.
qint64 cpuNanoseconds(qint64 pid)
{
    qint64 total = 0;
    bool counted = false;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        total += stat.readAll().split(' ').value(0).toLongLong();
        counted = true;
    }
    if (counted)
        return total;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The fields after the command's closing bracket; utime and stime are
    // the 14th and 15th of the line.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    return ticks * 1000000000 / sysconf(_SC_CLK_TCK);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The floor: wakes once a second to look for its stop file, ends without it.
int runFloor(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString stopFile = QString::fromLocal8Bit(argv[2]);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
        if (!QFileInfo::exists(stopFile))
            app.quit();
    });
    timer.start(1000);
    return app.exec();
}

// One run of the Corvane program, with the waits of this benchmark.
class Frontend : public FrontendProgram
{
public:
    using FrontendProgram::FrontendProgram;

    // Up with its tabs built and the libraries' loading done.
    bool waitUntilUp(int runs)
    {
        return QTest::qWaitFor(
            [&] {
                const QString text = log();
                return text.count(QStringLiteral("Tab added.")) >= 3 * runs
                    && text.count(QStringLiteral("Stop progress for: ")) >= runs;
            },
            120000);
    }

    // Waits until the log has been quiet (the keep-alive apart) for 3 s, at
    // most 20 s; answers whether it became quiet.
    bool settle()
    {
        QElapsedTimer clock;
        clock.start();
        qsizetype lines = quietLines();
        QElapsedTimer quiet;
        quiet.start();
        while (clock.elapsed() < 20000) {
            QTest::qWait(250);
            const qsizetype now = quietLines();
            if (now != lines) {
                lines = now;
                quiet.restart();
            } else if (quiet.elapsed() >= 3000) {
                return true;
            }
        }
        return false;
    }

    // The log's lines, the link's keep-alive apart.
    qsizetype quietLines() const
    {
        qsizetype count = 0;
        for (const QString &line : log().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            count += line.contains(QStringLiteral("(ttPing)")) ? 0 : 1;
        return count;
    }
};

// The view state an Albums table stored before (as the program writes it,
// a width for every shown column): what a later start finds.
void storeViewState(const QString &settingsFile)
{
    // Albums table: cover, Name, No, Time, Sample Rate, Bit Depth, Genre,
    // Composer, Format, Year, Sub Genre, Artist 2 to 4, Orchestra,
    // Conductor, Grouping, Date Added, Date Modified.
    const QList<int> roles { 39, 37, 55, 56, 57, 40, 41, 43, 44, 45, 42, 48, 49, 50, 52, 53, 54, 67, 68 };
    const QList<int> hidden { 57, 40, 44, 45, 48, 49, 50, 52, 53, 54, 67, 68 };
    QMap<int, quint32> widths;
    QMap<int, int> positions;
    QMap<int, bool> shown;
    for (int column = 0; column < roles.size(); ++column) {
        const int role = roles.at(column);
        positions.insert(role, column);
        shown.insert(role, !hidden.contains(role));
        if (!hidden.contains(role))
            widths.insert(role, role == 37 ? 180 : 60);
    }
    QByteArray splitter;
    {
        QDataStream stream(&splitter, QIODevice::WriteOnly);
        stream.setVersion(ZEL_STREAM_VERSION);
        zelWriteList(stream, QList<int>());
    }
    QByteArray treeView(splitter.size(), '\0');
    {
        QDataStream stream(&treeView, QIODevice::Append);
        stream.setVersion(ZEL_STREAM_VERSION);
        zelWriteMap(stream, widths);
        stream << quint32(37) << false;
        zelWriteMap(stream, positions);
        zelWriteMap(stream, shown);
        stream << qint64(0x0A0A0A0A);
    }
    QSettings settings(settingsFile, QSettings::IniFormat);
    settings.setValue(QStringLiteral("Library/LocationInfo/common/splitter"), splitter);
    settings.setValue(QStringLiteral("Library/LocationInfo/common/TreeView"), treeView);
}

struct Window
{
    double frontendPercent = 0;
    double floorPercent = 0;
    qsizetype logLines = 0;
    int settingsWrites = 0;
};

// The floor: started once, well before the windows, so its own start is
// over when they begin.
class Floor
{
public:
    explicit Floor(const QString &scratch)
        : m_stopFile(scratch + QStringLiteral("/floor-running"))
    {
        QFile(m_stopFile).open(QIODevice::WriteOnly);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--floor"), m_stopFile });
        m_process.waitForStarted(10000);
    }

    ~Floor()
    {
        QFile::remove(m_stopFile);
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

    qint64 pid() const { return m_process.processId(); }

private:
    QString m_stopFile;
    QProcess m_process;
};

// The frontend and the floor side by side over the window.
Window measure(Frontend &frontend, const Floor &floor, int seconds)
{
    Window window;
    const qint64 pid = frontend.pid();
    const qsizetype linesBefore = frontend.quietLines();
    QDateTime modified = QFileInfo(frontend.settingsFile()).lastModified();
    const qint64 frontendBefore = cpuNanoseconds(pid);
    const qint64 floorBefore = cpuNanoseconds(floor.pid());
    QElapsedTimer clock;
    clock.start();
    for (int second = 0; second < seconds; ++second) {
        QTest::qWait(1000);
        const QDateTime now = QFileInfo(frontend.settingsFile()).lastModified();
        if (now != modified) {
            ++window.settingsWrites;
            modified = now;
        }
    }
    const double elapsedNs = double(clock.nsecsElapsed());
    window.frontendPercent = 100.0 * double(cpuNanoseconds(pid) - frontendBefore) / elapsedNs;
    window.floorPercent = 100.0 * double(cpuNanoseconds(floor.pid()) - floorBefore) / elapsedNs;
    window.logLines = frontend.quietLines() - linesBefore;
    return window;
}

void report(const QString &name, const Window &window, bool settled)
{
    const double ratio = window.floorPercent > 0 ? window.frontendPercent / window.floorPercent : 0;
    out() << name << ": " << QString::number(window.frontendPercent, 'f', 3) << " % of a core; floor "
          << QString::number(window.floorPercent, 'f', 3) << " %; " << QString::number(ratio, 'f', 2)
          << "x the floor; limit " << LIMIT_PERCENT << " % ("
          << QString::number(window.floorPercent > 0 ? LIMIT_PERCENT / window.floorPercent : 0, 'f', 2)
          << "x the floor): " << (window.frontendPercent <= LIMIT_PERCENT ? "met" : "MISSED") << Qt::endl;
    out() << "  log lines in the window (keep-alive apart): " << window.logLines
          << "; settings file rewrites: " << window.settingsWrites
          << (settled ? "" : "; the log never went quiet before the window") << Qt::endl;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--floor") == 0)
        return runFloor(argc, argv);

    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(5, QString::fromLocal8Bit(argv[1]).toInt()) : 30;
    ServerProgram::buildDir() = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    ServerProgram server;
    if (!ServerProgram::canIsolate() || !server.seed() || !server.start() || !server.waitUntilUp(60000)) {
        out() << "cannot start the server program " << ServerProgram::programPath() << Qt::endl;
        return 1;
    }

    QTemporaryDir home;
    QFile loadAverage(QStringLiteral("/proc/loadavg"));
    loadAverage.open(QIODevice::ReadOnly);
    out() << "Idle Corvane program, 3 tabs (Master List, Jazz, Rock), " << seconds
          << " s windows; load average " << loadAverage.readAll().split(' ').value(0) << Qt::endl;

    const Floor floor(home.path());
    int failures = 0;
    for (int run = 1; run <= 2; ++run) {
        if (run == 2)
            storeViewState(home.path() + QStringLiteral("/.config/DrovanAudio/Corvane.conf"));
        Frontend frontend(home.path());
        if (!frontend.start() || !frontend.waitUntilUp(run)) {
            out() << "the Corvane program did not come up" << Qt::endl;
            return 1;
        }
        if (readFile(QStringLiteral("/proc/%1/comm").arg(frontend.pid())).trimmed() != "Corvane") {
            out() << "the Corvane program's process was not found" << Qt::endl;
            return 1;
        }
        const bool settled = frontend.settle();
        const Window window = measure(frontend, floor, seconds);
        report(run == 1 ? QStringLiteral("first start") : QStringLiteral("later start, view state stored"),
            window, settled);
        failures
            += window.frontendPercent <= LIMIT_PERCENT && window.logLines == 0 && window.settingsWrites == 0
            ? 0
            : 1;
        frontend.stop();
    }
    server.stop(30000);
    return failures == 0 ? 0 : 2;
}
