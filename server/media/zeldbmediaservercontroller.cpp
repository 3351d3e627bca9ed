#include "zeldbmediaservercontroller.h"

#include "logger.h"
#include "serversettings.h"
#include "zelcategorytree.h"
#include "zelcategorytype.h"
#include "zeldbmediaserver.h"
#include "zelmediadb.h"
#include "zelmediaserverdelegate.h"
#include "zelthreadbody.h"
#include "zeltrackref.h"
#include "zelupnphost.h"
#include "zelupnpresult.h"

#include <QCoreApplication>
#include <QMutexLocker>

namespace {
// The device description values of every new device. The web addresses lie
// under the domain reserved for examples, so a player that follows them
// reaches no real site.
const QString manufacturer = QStringLiteral("Drovan Audio");
const QString manufacturerUrl = QStringLiteral("http://www.example.com/");
const QString modelDescription = QStringLiteral("Corvane Media Server");
const QString modelName = QStringLiteral("Corvane Media Server");
const QString modelNumber = QStringLiteral("1.0");
const QString modelUrl = QStringLiteral("http://www.example.com/corvane/");

std::function<void()> &treePreparation()
{
    static std::function<void()> preparation;
    return preparation;
}
} // namespace

void ZelDbMediaServerController::setTreePreparation(std::function<void()> preparation)
{
    treePreparation() = std::move(preparation);
}

ZelDbMediaServerController *ZelDbMediaServerController::instance()
{
    // A function-local static is built once even when threads race for it.
    static ZelDbMediaServerController controller;
    return &controller;
}

ZelDbMediaServerController::ZelDbMediaServerController()
    : m_upnp(std::make_unique<ZelUpnpHost>())
    , m_treeBuilt(m_treeDone.get_future().share())
{
    ZelTrackTreeObserver::setInstance(this);
    // The controller outlives the application object; the host's threads and
    // the tree's database connections must not (a post routine runs while
    // the application object is destroyed).
    if (QCoreApplication::instance())
        qAddPostRoutine([] { ZelDbMediaServerController::instance()->shutDown(); });
    m_builder = std::thread([this] {
        zelEnsureAlternateStack();
        buildTree();
    });
}

void ZelDbMediaServerController::buildTree()
{
    if (const std::function<void()> &prepare = treePreparation())
        prepare();
    // The delegate builds its tree as it is made. The build thread's database
    // connection is closed when the thread ends.
    QSharedPointer<ZelMediaServerDelegate> delegate(new ZelMediaServerDelegate);
    // The tree is an object of the controller's thread, as if built there.
    delegate->tree().moveToThread(thread());
    m_delegate = delegate;
    m_treeDone.set_value();
    // startWhenReady() sets the flag before it looks at the tree, this thread
    // looks at the flag after making the tree ready: one of them starts.
    if (m_startPending.load())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_startPending.exchange(false))
                    start();
            },
            Qt::QueuedConnection);
}

void ZelDbMediaServerController::waitForTree() const
{
    m_treeBuilt.wait();
}

bool ZelDbMediaServerController::isTreeBuilt() const
{
    return m_treeBuilt.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void ZelDbMediaServerController::joinBuilder()
{
    if (m_builder.joinable())
        m_builder.join();
}

ZelDbMediaServerController::~ZelDbMediaServerController()
{
    shutDown();
}

void ZelDbMediaServerController::shutDown()
{
    m_startPending = false;
    joinBuilder();
    QMutexLocker locker(&m_mutex);
    if (ZelTrackTreeObserver::instance() == this)
        ZelTrackTreeObserver::setInstance(nullptr);
    if (!m_upnp)
        return;
    stopLocked();
    // Destroying the host ends open connections and joins its threads, so
    // nothing holds the device or the delegate afterwards.
    m_upnp.reset();
    Logger::message(QStringLiteral("Vuduruze UPnP server destroyed"));
    m_device.reset();
    if (m_delegate)
        m_delegate->closeDatabase();
    m_delegate.reset();
}

bool ZelDbMediaServerController::isRunning() const
{
    QMutexLocker locker(&m_mutex);
    return m_upnp && m_upnp->isRunning();
}

QSharedPointer<ZelMediaServerDelegate> ZelDbMediaServerController::delegate() const
{
    waitForTree();
    QMutexLocker locker(&m_mutex);
    return m_delegate;
}

QString ZelDbMediaServerController::serverName()
{
    return ServerSettings::name().trimmed();
}

void ZelDbMediaServerController::start()
{
    waitForTree();
    QMutexLocker locker(&m_mutex);
    startLocked();
}

void ZelDbMediaServerController::startWhenReady()
{
    m_startPending = true;
    if (isTreeBuilt() && m_startPending.exchange(false))
        start();
}

void ZelDbMediaServerController::stop()
{
    QMutexLocker locker(&m_mutex);
    stopLocked();
}

void ZelDbMediaServerController::restart()
{
    waitForTree();
    QMutexLocker locker(&m_mutex);
    Logger::message(QStringLiteral("Restarting the server"));
    stopLocked();
    Logger::debug(QStringLiteral("Server has been stopped, starting"));
    startLocked();
    Logger::message(QStringLiteral("Server is restarted"));
}

void ZelDbMediaServerController::startLocked()
{
    if (!m_upnp || !m_delegate) {
        Logger::error(QStringLiteral("upnp == NULL in start()"));
        return;
    }
    // A second start would add a second device on the same port.
    if (m_upnp->isRunning())
        return;

    const QString name = serverName();
    Logger::message(QStringLiteral("Vuduruze UPnP server starting with name: ") + name);
    auto device = std::make_shared<ZelDbMediaServer>(m_delegate, name);

    m_delegate->setSorting(ServerSettings::defaultSorting());
    QList<int> categories;
    for (const ServerSettings::Category &category : ServerSettings::serverCategories()) {
        if (!category.second)
            continue;
        const int number = ZelMediaServerDelegate::categoryNumber(category.first);
        if (number != ctNone && number != ctPlaybackQueue)
            categories.append(number);
    }
    // With every category off the root keeps what it showed before.
    if (!categories.isEmpty())
        m_delegate->setRootCategories(categories);

    // The previous device goes once its last request has ended.
    if (m_device)
        m_upnp->removeDevice(m_device);
    m_device = device;
    m_device->setManufacturer(manufacturer);
    m_device->setManufacturerUrl(manufacturerUrl);
    m_device->setModelDescription(modelDescription);
    m_device->setModelUrl(modelUrl);
    m_device->setModelNumber(modelNumber);
    m_device->setModelName(modelName);
    m_upnp->addDevice(m_device);

    Logger::message(QStringLiteral("Vuduruze UPnP server is going to start"));
    if (m_upnp->start() != ZelUpnpResult::Success)
        Logger::error(QStringLiteral("Can't start UPnP server"));
}

void ZelDbMediaServerController::stopLocked()
{
    m_startPending = false;
    if (!m_upnp) {
        Logger::error(QStringLiteral("upnp == NULL in stop()"));
        return;
    }
    m_upnp->stop();
    if (m_device)
        m_upnp->removeDevice(m_device);
    Logger::message(QStringLiteral("Vuduruze UPnP server is stopped"));
}

void ZelDbMediaServerController::addTrack(const ZelTrackRef &track)
{
    if (const QSharedPointer<ZelMediaServerDelegate> tree = delegate())
        tree->addTrackRef(track);
}

void ZelDbMediaServerController::removeTrack(const ZelTrackRef &track)
{
    if (const QSharedPointer<ZelMediaServerDelegate> tree = delegate())
        tree->removeTrackRef(track);
}

void ZelDbMediaServerController::updateCategory(int category)
{
    if (const QSharedPointer<ZelMediaServerDelegate> tree = delegate())
        tree->updateCategory(category);
}

void ZelDbMediaServerController::rebuildCategoryTree()
{
    if (const QSharedPointer<ZelMediaServerDelegate> tree = delegate())
        tree->rebuildTree();
}

void ZelDbMediaServerController::addTrackToTree(ZelMediaDb *db, qint64 trackId)
{
    addTrack(ZelTrackRef(db, trackId));
}

void ZelDbMediaServerController::removeTrackFromTree(ZelMediaDb *db, qint64 trackId)
{
    removeTrack(ZelTrackRef(db, trackId));
}
