#include "zelservertaskhandlers.h"

#include "appversion.h"
#include "logger.h"
#include "serversettings.h"
#include "zelcleanupmanager.h"
#include "zelcoverartsdownloadmanager.h"
#include "zeldbmediaservercontroller.h"
#include "zelmaincontroller.h"
#include "zelmediadb.h"
#include "zelsearchmediaqueue.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltasktype.h"
#include "zeltracksupdater.h"

#include <QDataStream>
#include <QFileInfo>
#include <QMap>

namespace {

const QString serverGroup = QStringLiteral("Server");
const QString toggleGaplessKey = QStringLiteral("ToggleGapless");

bool isSecretKey(const QString &key)
{
    return key == QLatin1String("LastFmApiKey");
}

ZelServerTaskHandlers::Peer peerOf(const ZelTaskManager::TaskContext &context)
{
    return context.task()->fromLoopback ? ZelServerTaskHandlers::Peer::Local
                                        : ZelServerTaskHandlers::Peer::Remote;
}

// A reply that carries nothing.
void replyEmpty(ZelTaskManager::TaskContext &context)
{
    context.replyEmpty();
}

} // namespace

void ZelServerTaskHandlers::install(ZelTaskManager *manager)
{
    // ttPing is the manager's own: it echoes whatever it came with.
    const auto deprecated = [](ZelTaskManager::TaskContext &context) {
        Logger::error(QStringLiteral("Deprecated task found in the queue!"));
        replyEmpty(context);
    };
    manager->setHandler(ttMakeOrFindAlbum_deprecated, deprecated);
    manager->setHandler(ttGetCategoryTree_deprecated, deprecated);
    manager->setHandler(ttSaveCategoryTree_deprecated, deprecated);

    manager->setHandler(ttReactivateServer, &ZelServerTaskHandlers::reactivateServer);
    manager->setHandler(ttCancelCurrentProcess, &ZelServerTaskHandlers::cancelCurrentProcess);
    manager->setHandler(ttGetDefaultServerSettings, &ZelServerTaskHandlers::getDefaultServerSettings);
    manager->setHandler(ttShutdownServer, &ZelServerTaskHandlers::shutdownServer);
    manager->setHandler(ttGetServerVersion, &ZelServerTaskHandlers::getServerVersion);
    manager->setHandler(ttGetFilePermissions, &ZelServerTaskHandlers::getFilePermissions);

    manager->setHandler(ttSetServerSettings, [](ZelTaskManager::TaskContext &context) {
        setServerSettings(context.in(), peerOf(context));
        replyEmpty(context);
    });
    manager->setHandler(ttGetServerSettings, [](ZelTaskManager::TaskContext &context) {
        context.out().device()->write(getServerSettings(context.in(), peerOf(context)));
        context.reply();
    });
    manager->setHandler(ttGetNowPlayingUPnP, [](ZelTaskManager::TaskContext &context) {
        Logger::message(QStringLiteral("Get Now Playing UPnP task."));
        replyEmpty(context);
    });
    manager->setHandler(ttForceServerUpdate, [](ZelTaskManager::TaskContext &context) {
        Logger::message(QStringLiteral("Force Server Update"));
        replyEmpty(context);
    });
}

QVariant ZelServerTaskHandlers::storedSetting(const QString &key)
{
    const QVariant stored = ServerSettings::value(key, QVariant(), serverGroup);
    if (!stored.isValid())
        return stored;

    static const QStringList flagKeys { QStringLiteral("Transcoding"), QStringLiteral("ShowServersDebugLogs"),
        QStringLiteral("AutoDownloadCovers"), QStringLiteral("EmbedTags"),
        QStringLiteral("MakeAlbumArtistSameArtis") };
    if (flagKeys.contains(key))
        return ServerSettings::toBool(stored, false);
    if (key == toggleGaplessKey)
        return ServerSettings::toUInt(stored, 0);
    if (key == QStringLiteral("Name") || key == QStringLiteral("DefaultSorting"))
        return stored.toString();
    // Port comes back as stored, without the port rule's default: the
    // frontend shows what was written. ServerCategories keeps its stored byte
    // array, and keys the server does not know come back as they were stored.
    return stored;
}

QByteArray ZelServerTaskHandlers::getServerSettings(QDataStream &request, Peer peer)
{
    Logger::message(QStringLiteral("Get server settings task."));
    // Read with the capped reservation: Qt's own list reader reserves
    // whatever count the peer announces.
    QStringList keys;
    zelReadList(request, keys);

    QVariantList values;
    for (const QString &key : qAsConst(keys)) {
        if (peer == Peer::Remote && isSecretKey(key))
            values.append(QString());
        else
            values.append(storedSetting(key));
    }

    QByteArray reply;
    QDataStream out(&reply, QIODevice::WriteOnly);
    out.setVersion(ZEL_STREAM_VERSION);
    zelWriteList(out, values);
    return reply;
}

bool ZelServerTaskHandlers::setServerSettings(QDataStream &request, Peer peer)
{
    Logger::message(QStringLiteral("Set server settings task."));
    // Every pair is read before anything is stored, so a request that cannot
    // be read whole changes nothing.
    QList<QPair<QString, QVariant>> pairs;
    zelReadList(request, pairs, zelReadVariantPair);
    if (request.status() != QDataStream::Ok) {
        Logger::error(QStringLiteral("ZelServerTaskHandlers::setServerSettings(): the request cannot be read "
                                     "(a value of a type that settings do not hold, or cut short); "
                                     "nothing is stored"));
        return false;
    }

    for (const auto &pair : qAsConst(pairs)) {
        if (peer == Peer::Remote && isSecretKey(pair.first) && pair.second.toString().isEmpty())
            continue;
        if (pair.first != toggleGaplessKey) {
            ServerSettings::setValue(pair.first, pair.second, serverGroup);
            continue;
        }
        // The toggle is a request, not a value: it changes every album when
        // it differs from the stored one, and what is stored afterwards only
        // says whether the albums were last made gapless (4) or not (0). The
        // settings file gives the stored value back as text ("true" is 1).
        const unsigned int stored
            = ServerSettings::toUInt(ServerSettings::value(toggleGaplessKey, QVariant(), serverGroup), 0);
        const unsigned int requested = ServerSettings::toUInt(pair.second, 0);
        if (stored == requested)
            continue;
        // Stored only once the albums really changed, so a failed update is
        // tried again by the same request.
        if (!setGaplessFlags(requested)) {
            Logger::error(QStringLiteral("ZelServerTaskHandlers::setServerSettings(): the albums' gapless "
                                         "flags could not be changed; ToggleGapless stays %1")
                              .arg(stored));
            continue;
        }
        ServerSettings::setToggleGapless((requested & 8) ? 0 : 4);
    }
    return true;
}

bool ZelServerTaskHandlers::setGaplessFlags(unsigned int toggle)
{
    ZelMediaDb db;
    return db.makeAllGapless(int(toggle));
}

void ZelServerTaskHandlers::reactivateServer(ZelTaskManager::TaskContext &context)
{
    Logger::message(QStringLiteral("Reactivate server."));
    QString name;
    QString sorting;
    bool transcoding = false;
    ServerSettings::CategoryList categories;
    QDataStream &in = context.in();
    in >> name >> sorting >> transcoding;
    zelReadList(in, categories);
    Logger::message(QStringLiteral("Saving server settings"));

    // The transcoding flag travels with the name: a request without a name
    // changes neither.
    if (!name.isEmpty()) {
        ServerSettings::setName(name);
        ServerSettings::setTranscoding(transcoding);
    }
    if (!sorting.isEmpty())
        ServerSettings::setDefaultSorting(sorting);
    if (!categories.isEmpty())
        ServerSettings::setServerCategories(categories);

    ZelDbMediaServerController::instance()->restart();
    replyEmpty(context);
}

void ZelServerTaskHandlers::cancelCurrentProcess(ZelTaskManager::TaskContext &context)
{
    Logger::message(QStringLiteral("Cancel process."));
    ZelSearchMediaQueue::instance()->cancelTask();
    ZelCoverArtsDownloadManager::instance()->cancelProcess();
    ZelCleanupManager::instance()->cancelProcess();
    ZelTracksUpdater::instance()->cancelProcess();
    context.drop();
}

void ZelServerTaskHandlers::getDefaultServerSettings(ZelTaskManager::TaskContext &context)
{
    Logger::message(QStringLiteral("Get Default Server Settings."));
    QDataStream &out = context.out();
    out << ServerSettings::name() << ServerSettings::defaultSorting() << ServerSettings::transcoding();
    zelWriteList(out, ServerSettings::serverCategories());
    context.reply();
}

void ZelServerTaskHandlers::shutdownServer(ZelTaskManager::TaskContext &context)
{
    Q_UNUSED(context);
    Logger::message(QStringLiteral("Got ttShutdownServer command."));
    // No reply: the frontend sees the link close.
    ZelMainController::instance()->requestStop(QStringLiteral("a frontend asked it to shut down"));
}

void ZelServerTaskHandlers::getServerVersion(ZelTaskManager::TaskContext &context)
{
    Logger::message(QStringLiteral("Get server version task."));
    context.out() << ZelAppVersion() << ZelAppSystem();
    context.reply();
    Logger::message(QStringLiteral("Sent: ") + ZelAppFullVersion());
}

void ZelServerTaskHandlers::getFilePermissions(ZelTaskManager::TaskContext &context)
{
    Logger::message(QStringLiteral("Get file permissions"));
    QMap<QString, bool> request;
    context.in() >> request;

    QMap<QString, bool> writable;
    for (auto it = request.constBegin(); it != request.constEnd(); ++it)
        writable.insert(it.key(), QFileInfo(it.key()).isWritable());
    zelWriteMap(context.out(), writable);
    context.reply();
}
