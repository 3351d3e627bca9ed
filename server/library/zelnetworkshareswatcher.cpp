/*
 * A background thread that, on each pass, loads libraries and shares from the database, tests
 * whether each share's library folder lists anything, and tries a remount where it does not. Where
 * the result disagrees with the library's Deleted flag, it queues a scan task. The flag is read
 * fresh each pass, while m_requests carries over what was already asked for. m_mutex guards only
 * m_stop, which stop() sets before waking the wait between passes.
 */
#include "zelnetworkshareswatcher.h"

#include "fileutils.h"
#include "logger.h"
#include "zelgeneralexception.h"
#include "zellibrary.h"
#include "zelmediadb.h"
#include "zelnetworkshare.h"
#include "zelsearchmediaqueue.h"
#include "zelsearchmediatask.h"
#include "zelsharecommands.h"
#include "zelthreadbody.h"

#include <QCoreApplication>
#include <QMutexLocker>

namespace {

// Counted from the end of one pass to the start of the next, so slow mounts stretch the period.
constexpr int passIntervalMs = 1000;

// A share library's share as it is stored; names a peer sent before they
// were checked must not take a mount folder outside the library root.
bool hasSafeNames(const ZelNetworkShare &share)
{
    // A rejected name arrives as an exception; turning it into false lets the pass skip this share
    // and go on to the others.
    try {
        checkShareHostName(share.machine);
        checkShareHostName(share.resource);
    } catch (const ZelGeneralException &) {
        return false;
    }
    return true;
}

} // namespace

ZelNetworkSharesWatcher::ZelNetworkSharesWatcher(QObject *parent)
    : QThread(parent)
{ }

ZelNetworkSharesWatcher::~ZelNetworkSharesWatcher()
{
    stop();
}

bool ZelNetworkSharesWatcher::stop(int msecs)
{
    {
        // run() holds this mutex from its last look at m_stop until the wait releases it, so the
        // wake cannot fall between the two and be lost.
        QMutexLocker locker(&m_mutex);
        m_stop = true;
        m_wake.wakeAll();
    }
    requestInterruption();
    return wait(QDeadlineTimer(msecs));
}

bool ZelNetworkSharesWatcher::isLibraryReachable(const ZelLibrary &library)
{
    const QPair<QStringList, QStringList> entries = listFolderEntries(library.Path);
    return !entries.first.isEmpty() || !entries.second.isEmpty();
}

void ZelNetworkSharesWatcher::mountLibraryShare(const ZelLibrary &library, const ZelNetworkShare &share)
{
    if ((share.shareType != stSmb && share.shareType != stMacSmb) || !hasSafeNames(share))
        return;
    const QString folder = shareLibraryMountPath(library, share);
    if (share.shareType == stSmb)
        mountSmbResource(share.machine, share.resource, share.auth, folder);
    else
        mountMacSmbResource(share.machine, share.resource, share.auth, folder);
}

void ZelNetworkSharesWatcher::unmountLibraryShare(const ZelLibrary &library, const ZelNetworkShare &share)
{
    if ((share.shareType != stSmb && share.shareType != stMacSmb) || !hasSafeNames(share))
        return;
    // The folder comes from the same function as in mountLibraryShare(), so both act on the same
    // place.
    umountSmbResource(shareLibraryMountPath(library, share));
}

void ZelNetworkSharesWatcher::run()
{
    zelRunThreadBody(QStringLiteral("ZelNetworkSharesWatcher::run()"), [this] {
        // Opened here, on the thread that uses it.
        ZelMediaDb db;
        forever
        {
            {
                QMutexLocker locker(&m_mutex);
                if (m_stop)
                    return;
            }
            QCoreApplication::processEvents();

            const QList<ZelLibrary> libraries = db.getLibraries(true).toList();
            const QList<ZelNetworkShare> shares = db.getNetworkShares();
            for (const ZelNetworkShare &share : shares) {
                const auto library = std::find_if(libraries.cbegin(), libraries.cend(),
                    [&share](const ZelLibrary &candidate) { return candidate.id == share.idLibrary; });
                if (library == libraries.cend())
                    continue;
                bool reachable = isLibraryReachable(*library);
                if (!reachable) {
                    // Unmounting first frees the folder from a mount that may have gone stale.
                    // Neither call reports a result, so the folder is listed again to learn the
                    // outcome.
                    unmountLibraryShare(*library, share);
                    mountLibraryShare(*library, share);
                    reachable = isLibraryReachable(*library);
                }
                // A library seen for the first time gets 0, which is NoRequest; the reference lets
                // the assignments below update the map.
                int &request = m_requests[library->id];
                // For example, a visible library that vanishes stores HideRequested, so later
                // passes queue nothing; once it is Deleted and reachable again, the stored value
                // differs from ShowRequested and one show task goes out.
                if (reachable && library->Deleted && request != ShowRequested) {
                    Logger::message(QStringLiteral("Unhide share's lib %1").arg(library->id));
                    ZelSearchMediaQueue::instance()->addTask(
                        ZelSearchMediaTask(1, library->Path, true, true));
                    request = ShowRequested;
                } else if (!reachable && !library->Deleted && request != HideRequested) {
                    Logger::message(QStringLiteral("Hide share's lib %1").arg(library->id));
                    ZelSearchMediaQueue::instance()->addTask(
                        ZelSearchMediaTask(6, library->Path, false, true));
                    request = HideRequested;
                }
            }
            m_passes.fetchAndAddRelaxed(1);

            // Waits on the stop request, so shut-down need not sit out a pass.
            QMutexLocker locker(&m_mutex);
            if (!m_stop)
                m_wake.wait(&m_mutex, passIntervalMs);
        }
    });
}
