/*
 * Keeps each shared object as a static local of its accessor, so the first call constructs it and
 * later calls return a reference to the same one. A constant at the end runs the whole list at
 * load; the call from main() then finds everything built.
 */
#include "frontendglobals.h"

#include "appstoredir.h"
#include "crashglobals.h"
#include "zelcrashreporter.h"
#include "zelnetworkdiscovery.h"

#include <QImage>
#include <QMutex>
#include <QWaitCondition>

void createFrontendGlobals()
{
    // Called only for their construction. Moving a line also moves that object's destruction at
    // exit, unless an earlier caller has already built it.
    crashDumpsFolderName();
    crashesToSendFolderName();
    crashReporterMutex();
    crashReporterComponentName();
    crashHandlerTexts();
    crashDumpOwner();
    crashReportMailingEnabled();
    archiverBinding();
    base64Alphabet();
    appStoreDir();
    frontendCrashReporter();
    linkMutex();
    linkWaitCondition();
    linkSequenceCounter();
    linkConnectionFirstSequence();
    serverUpdateInProgress();
    keepExistingValue();
    listenerRegistryMutex();
    listenerRegistry();
    ZelNetworkDiscovery::magicText();
    playingNowImage();
    playingNowMutex();
}

ZelCrashReporter &frontendCrashReporter()
{
    static ZelCrashReporter reporter(
        QStringLiteral("frontend"), ZelCrashReporter::Mailing | ZelCrashReporter::Packing);
    return reporter;
}

QMutex &linkMutex()
{
    // Not recursive: a thread that holds it must not call anything that locks it again.
    static QMutex mutex;
    return mutex;
}

QWaitCondition &linkWaitCondition()
{
    static QWaitCondition condition;
    return condition;
}

std::atomic<quint32> &linkSequenceCounter()
{
    static std::atomic<quint32> counter { 0 };
    return counter;
}

std::atomic<quint32> &linkConnectionFirstSequence()
{
    // With the counter at 7 when a connection is made, this becomes 8, and doSendTask() drops a
    // request numbered 7.
    static std::atomic<quint32> first { 0 };
    return first;
}

std::atomic<bool> &serverUpdateInProgress()
{
    static std::atomic<bool> inProgress { false };
    return inProgress;
}

const QString &keepExistingValue()
{
    static const QString text = QStringLiteral("<keep existing value>");
    return text;
}

QMutex &listenerRegistryMutex()
{
    static QMutex mutex;
    return mutex;
}

QMap<qint64, ZelTaskEventListener *> &listenerRegistry()
{
    // Holds bare pointers: destroying the map deletes no listener.
    static QMap<qint64, ZelTaskEventListener *> registry;
    return registry;
}

QImage &playingNowImage()
{
    static QImage image;
    return image;
}

QMutex &playingNowMutex()
{
    static QMutex mutex;
    return mutex;
}

namespace {

// Builds the globals while the program loads, so the crash reporter is in
// place before main() runs.
const bool frontendGlobalsBuilt = (createFrontendGlobals(), true);

} // namespace
