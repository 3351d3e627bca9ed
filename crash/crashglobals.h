#ifndef CRASHGLOBALS_H
#define CRASHGLOBALS_H

#include <QByteArray>
#include <QString>

class ArchiverBinding;
class QMutex;

// Process-wide state of crash reporting. Each object is built on first use,
// so a program can build them at load in the order it needs without meeting
// an object another translation unit has not built yet; they go in reverse
// order at exit.

const QString &crashDumpsFolderName();    // "Corvane crash dumps", in the documents folder
const QString &crashesToSendFolderName(); // "CrashesToSend", in the store folder
QMutex &crashReporterMutex();             // guards the reporters and the component name
QString &crashReporterComponentName();    // names crash dumps: "frontend", "backend"
QMutex &crashDumpMutex();                 // one crash dump written at a time
ArchiverBinding &archiverBinding();       // loads the archiver library when first asked for
const QByteArray &base64Alphabet();       // the mail client's encoding (RFC 4648)

#endif // CRASHGLOBALS_H
