#ifndef FRONTENDGLOBALS_H
#define FRONTENDGLOBALS_H

#include <QMap>
#include <QString>
#include <QtGlobal>

#include <atomic>

class QImage;
class QMutex;
class QWaitCondition;
class ZelCrashReporter;
class ZelTaskEventListener;

// The frontend's process-wide objects. They are built while the program
// loads, before main() runs, in this order (after the logger, the guard's
// port lists and the crash-reporting state they rest on), and go in reverse
// order at exit. Each is also built on first use, so code that runs at load
// elsewhere never meets one unbuilt.
//
// createFrontendGlobals() builds them all; the frontend's main() calls it
// first thing, which is also what links this unit into the program.
void createFrontendGlobals();

// Built with the component name "frontend" before the store folder is known;
// its report folder is made once start-up has set the store folder.
ZelCrashReporter &frontendCrashReporter();

// The link thread's connection to the server.
QMutex &linkMutex();
QWaitCondition &linkWaitCondition();

// The link's sequence counter: every request of the run, pings included,
// takes the next number; the first is 1 and it is never reset.
std::atomic<quint32> &linkSequenceCounter();
// The sequence number the link's latest connection began at: every request
// sent on it has this number or a later one. Set when the connection is made,
// before anything can be sent on it; 0 before the first one.
std::atomic<quint32> &linkConnectionFirstSequence();

// Set by the main window while the server updates itself: the link then
// tries up to 300 times and waits for a remote server instead of giving up.
std::atomic<bool> &serverUpdateInProgress();

// "<keep existing value>": what a tag-editor field shows where the edited
// tracks differ; such a field is left as it is on every track.
const QString &keepExistingValue();

// Every object that receives replies, by listener id.
QMutex &listenerRegistryMutex();
QMap<qint64, ZelTaskEventListener *> &listenerRegistry();

// The cover of what is playing now, and its lock.
QImage &playingNowImage();
QMutex &playingNowMutex();

#endif // FRONTENDGLOBALS_H
