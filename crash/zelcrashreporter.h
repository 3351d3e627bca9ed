#ifndef ZELCRASHREPORTER_H
#define ZELCRASHREPORTER_H

#include <QString>

// The crash reporter each program holds for its whole run. It names the
// program's crash dumps after the component it is given ("frontend",
// "backend") and keeps the folder where problem reports are formed,
// "CrashesToSend" in the store folder. While at least one reporter exists the
// program's crash handler is in place.
//
// The frontend builds its reporter at load, before start-up knows the store
// folder. The report folder is then made as soon as the store folder is known:
// on the first crashesToSendDir() after setAppStoreDir(), never in whatever
// folder the program happened to start in.
class ZelCrashReporter
{
public:
    explicit ZelCrashReporter(const QString &componentName);
    ~ZelCrashReporter();

    ZelCrashReporter(const ZelCrashReporter &) = delete;
    ZelCrashReporter &operator=(const ZelCrashReporter &) = delete;

    static QString componentName();

    // appStoreDir() + "CrashesToSend", made when missing; empty while the
    // store folder is not known yet.
    static QString crashesToSendDir();

private:
    static QString makeCrashesToSendDir();
};

#endif // ZELCRASHREPORTER_H
