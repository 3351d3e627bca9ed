#ifndef CRASHGLOBALS_H
#define CRASHGLOBALS_H

#include <QByteArray>
#include <QString>

#include <atomic>

class ArchiverBinding;
class QMutex;

// What the crash handler needs to know, prepared before any crash: a handler
// running on a crashed thread may neither allocate nor lock, so it reads
// plain bytes. There are two copies; `current` names the one to read, and a
// refresh (under the reporter mutex) fills the other one before switching, so
// a crashing thread never reads a half-written text.
struct CrashHandlerTexts
{
    static constexpr int PathSize = 4096;
    static constexpr int NameSize = 256;

    struct Texts
    {
        char documentsFolder[PathSize]; // empty when no documents folder is known
        char dumpsFolder[PathSize];
        char componentName[NameSize];
    };

    Texts copies[2] {};
    std::atomic<int> current { 0 };

    const Texts &read() const { return copies[current.load()]; }
};

// Process-wide state of crash reporting. Each object is built on first use,
// so a program can build them at load in the order it needs without meeting
// an object another translation unit has not built yet; they go in reverse
// order at exit.

const QString &crashDumpsFolderName(); // "Corvane crash dumps", in the documents folder
const QString &crashesToSendFolderName(); // "CrashesToSend", in the store folder
QMutex &crashReporterMutex(); // guards the reporters, their handlers and the component name
QString &crashReporterComponentName(); // names crash dumps: "frontend", "backend"
CrashHandlerTexts &crashHandlerTexts(); // the handler's copy of the names above
// One crash dump at a time: the kernel id of the thread writing one, 0 when
// none. An atomic, because the thread that takes it has crashed.
std::atomic<long> &crashDumpOwner();
// Mailing is an ability of the frontend; the server's reporter turns it off.
std::atomic<bool> &crashReportMailingEnabled();
ArchiverBinding &archiverBinding(); // loads the archiver library when first asked for
const QByteArray &base64Alphabet(); // the mail client's encoding (RFC 4648)

#endif // CRASHGLOBALS_H
