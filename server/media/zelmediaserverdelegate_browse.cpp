// Browse: the children of a container, or one object's own description,
// over the category tree.

#include "zelmediaserverdelegate.h"

#include "logger.h"
#include "serversettings.h"
#include "zelcategorytree.h"
#include "zeldidl.h"
#include "zelhttprequestcontext.h"
#include "zelmediadb.h"
#include "zelplaylist.h"
#include "zelupnpaction.h"
#include "zelupnpresult.h"

#include <QReadLocker>
#include <QRegularExpression>

namespace {
// Computed in 64 bits, so a window near the top of the 32-bit range does not
// wrap around to the start.
bool inWindow(qint64 number, quint32 startingIndex, quint32 requestedCount)
{
    return number >= qint64(startingIndex)
        && (requestedCount == 0 || number < qint64(startingIndex) + qint64(requestedCount));
}

// "0" is the root's id in requests, as is the empty id.
QString normalisedId(const QString &objectId)
{
    return objectId == QLatin1String("0") ? QString() : objectId;
}

void answerNoSuchObject(ZelUpnpAction &action)
{
    action.setError(701, QStringLiteral("No such object"));
}
} // namespace

ZelMediaServerDelegate::Listing ZelMediaServerDelegate::listingFor(
    const ZelHttpRequestContext &context, const QString &filter)
{
    Listing listing;
    listing.db = &m_database.local();
    listing.context = &context;
    listing.filter = ZelDidl::Filter(filter);
    listing.toggleGapless = ServerSettings::toggleGapless();
    listing.transcoding = ServerSettings::transcoding();
    listing.urlPrefix = baseUrl(context.localAddress, port(), QString());
    return listing;
}

QString ZelMediaServerDelegate::categoryObjectId(int type)
{
    const ZelCategoryNodeRef node = m_tree->categoryNodeRef(ZelCategoryType(type));
    return node.isValid() ? joinObjectId(node.path()) : QString();
}

int ZelMediaServerDelegate::onBrowseDirectChildren(ZelUpnpAction &action, const QString &objectId,
    const QString &filter, quint32 startingIndex, quint32 requestedCount, const QString &sortCriteria,
    const ZelHttpRequestContext &context)
{
    Q_UNUSED(sortCriteria);
    Logger::debug(QStringLiteral("OnBrowseDirectChildren: %1, filter %2; from %3, %4 items")
                      .arg(objectId, filter)
                      .arg(startingIndex)
                      .arg(requestedCount));
    const QString containerId = normalisedId(objectId);
    const QStringList keys = splitObjectId(containerId);
    const auto locker = m_tree->readLocker();
    ZelCategoryNodeRef node = m_tree->nodeRefByPath(keys);
    if (!node.isValid()) {
        Logger::error(QStringLiteral("Unable to find the node"));
        qWarning() << keys;
        answerNoSuchObject(action);
        return ZelUpnpResult::InternalError;
    }

    // An artist with one album lists the album's tracks at once. They are
    // listed as the artist's own, with ids under it: a player that walks up
    // from a track by its parentID must meet the container it browsed.
    node = listedNode(node);

    if (!node.isItem()) {
        browseSubfolders(action, m_tree->childItems(node),
            containerId.isEmpty() ? QStringLiteral("0") : containerId, {}, startingIndex, requestedCount,
            filter);
        return ZelUpnpResult::Success;
    }

    const Listing listing = listingFor(context, filter);
    QList<ZelPlaylistEntry> entries;
    if (node.type() == ctPlaylists) {
        qint64 id = -1;
        parseNodeKey(node.key(), &id);
        const ZelPlaylist playlist = listing.db->getPlaylist(id > 0 ? id : -1);
        const QString allTracks = categoryObjectId(ctAllTracks);
        const QString radios = categoryObjectId(ctRadios);
        QStringList containers;
        for (const ZelPlaylistEntry &entry : playlist.entries) {
            entries.append(entry);
            containers.append(entry.typeCode() == ZelPlaylistEntry::etRadio ? radios : allTracks);
        }
        browseElements(
            entries, action, listing, ctPlaylists, QString(), containers, startingIndex, requestedCount);
        return ZelUpnpResult::Success;
    }

    // Only the window's entries are taken from the node: a page near the end
    // of a long list costs what a page at its start does.
    const qint64 total = node.itemCount();
    const auto [first, end] = windowOf(total, startingIndex, requestedCount);
    const QList<qint64> ids = node.itemIds(first, end - first);
    entries.reserve(ids.size());
    for (qint64 id : ids)
        entries.append(ZelPlaylistEntry(0, id));
    browseElements(
        entries, action, listing, node.type(), containerId, {}, startingIndex, requestedCount, first, total);
    return ZelUpnpResult::Success;
}

QString ZelMediaServerDelegate::parentIdOf(const ZelCategoryNodeRef &node)
{
    QStringList path = node.path();
    if (path.isEmpty())
        return QStringLiteral("-1");
    if (path.size() == 1)
        return QStringLiteral("0");
    // A node may be listed one level above its parent: the top genres in
    // the root in genre sorting, and the children of a genre's lone "All
    // other tracks" node in the genre. The parent is where it is listed.
    const QStringList above = path.mid(0, path.size() - 2);
    const ZelCategoryNodeRef grandparent = m_tree->nodeRefByPath(above);
    if (above.isEmpty() || grandparent.childCount() == 1) {
        for (const ZelCategoryNodeRef &listed : m_tree->childItems(grandparent))
            if (listed.node == node.node)
                return above.isEmpty() ? QStringLiteral("0") : joinObjectId(above);
    }
    path.removeLast();
    return joinObjectId(path);
}

ZelCategoryNodeRef ZelMediaServerDelegate::listedNode(const ZelCategoryNodeRef &node) const
{
    if (node.type() == ctArtistsAlbums && !node.isItem() && node.childCount() == 1) {
        const ZelCategoryNodeRef child(node.node->children.first(), m_tree.get());
        if (child.isItem())
            return child;
    }
    return node;
}

qint64 ZelMediaServerDelegate::listedCount(const ZelCategoryNodeRef &node) const
{
    // Not the node's own children alone: the tree shows a genre's lone "All
    // other tracks" level's children in its place and hides a lone
    // "Unknown", and a one-album artist lists the album's tracks. A player
    // that sizes its list or its pages by the count lost the tracks past it,
    // or opened an empty folder announced as holding one.
    const ZelCategoryNodeRef listed = listedNode(node);
    return listed.isItem() ? listed.itemCount() : qint64(m_tree->childItems(listed).size());
}

QPair<qint64, qint64> ZelMediaServerDelegate::windowOf(
    qint64 total, quint32 startingIndex, quint32 requestedCount)
{
    const qint64 first = qMin<qint64>(startingIndex, total);
    const qint64 end = requestedCount == 0 ? total : qMin<qint64>(total, first + qint64(requestedCount));
    return { first, end };
}

void ZelMediaServerDelegate::browseElements(const QList<ZelPlaylistEntry> &entries, ZelUpnpAction &action,
    const Listing &listing, int categoryType, const QString &commonContainerId,
    const QStringList &containerIds, quint32 startingIndex, quint32 requestedCount, qint64 firstNumber,
    qint64 total)
{
    if (total < 0)
        total = firstNumber + entries.size();
    const auto [first, end] = windowOf(total, startingIndex, requestedCount);
    QByteArray didl = ZelDidl::header();
    // Room for the whole answer at once: a track is written in well under
    // 1 KiB, and growing a document of megabytes step by step copies it.
    didl.reserve(didl.size() + qMax<qint64>(0, end - first) * 1024 + 64);
    qint64 returned = 0;
    for (qint64 n = first; n < end; ++n) {
        Q_ASSERT(inWindow(n, startingIndex, requestedCount));
        const qint64 at = n - firstNumber;
        if (at < 0 || at >= entries.size())
            continue;
        const ZelPlaylistEntry &entry = entries.at(at);
        const QString container = commonContainerId.isEmpty() ? containerIds.value(at) : commonContainerId;
        int kind = categoryType == ctPlaylists ? int(ctAllTracks) : categoryType;
        if (entry.typeCode() == ZelPlaylistEntry::etRadio)
            kind = ctRadios;
        if (appendItemDidl(didl, listing, entry.idEntry(), container, kind))
            ++returned;
    }
    didl += ZelDidl::footer();
    sendResult(action, didl, returned, total);
    Logger::message(QStringLiteral("Returning %1 elements of %2").arg(returned).arg(total));
}

void ZelMediaServerDelegate::browseSubfolders(ZelUpnpAction &action, const QList<ZelCategoryNodeRef> &nodes,
    const QString &commonParentId, const QStringList &parentIds, quint32 startingIndex,
    quint32 requestedCount, const QString &filter)
{
    QByteArray didl = ZelDidl::header();
    const ZelDidl::Filter parsedFilter(filter);
    qint64 returned = 0;
    const qint64 total = nodes.size();
    const auto [first, end] = windowOf(total, startingIndex, requestedCount);
    for (qint64 n = first; n < end; ++n) {
        Q_ASSERT(inWindow(n, startingIndex, requestedCount));
        const ZelCategoryNodeRef &node = nodes.at(n);
        const QString parent = commonParentId.isEmpty() ? parentIds.value(n) : commonParentId;
        appendContainerDidl(didl, parseNodeKey(node.key()), joinObjectId(node.path()), listedCount(node),
            parent, parsedFilter);
        ++returned;
    }
    didl += ZelDidl::footer();
    sendResult(action, didl, returned, total);
    Logger::message(QStringLiteral("Returning %1 subfolders of %2").arg(returned).arg(total));
}

void ZelMediaServerDelegate::sendResult(
    ZelUpnpAction &action, const QByteArray &didl, qint64 returned, qint64 total)
{
    action.setArgumentValueUtf8("Result", didl);
    action.setArgumentValue("NumberReturned", QString::number(returned));
    // The whole listing's size, also for a page past its end, so a control
    // point that asked too far still learns where the end is.
    action.setArgumentValue("TotalMatches", QString::number(total));
    action.setArgumentValue("UpdateID", QStringLiteral("1"));
}

int ZelMediaServerDelegate::onBrowseMetadata(ZelUpnpAction &action, const QString &objectId,
    const QString &filter, quint32 startingIndex, quint32 requestedCount, const QString &sortCriteria,
    const ZelHttpRequestContext &context)
{
    Q_UNUSED(startingIndex);
    Q_UNUSED(requestedCount);
    Q_UNUSED(sortCriteria);
    Logger::debug(QStringLiteral("OnBrowseMetadata for ") + objectId);
    const QString id = normalisedId(objectId);
    QByteArray fragment;
    {
        const auto locker = m_tree->readLocker();
        const ZelCategoryNodeRef node = m_tree->nodeRefByPath(splitObjectId(id));
        if (node.isValid() && node.path().isEmpty()) {
            // The root, as players show it: the server by its name, with
            // the categories it lists.
            fragment = containerToDidl(friendlyName(), QStringLiteral("0"), m_tree->childItems(node).size(),
                parentIdOf(node), filter);
        } else if (node.isValid()) {
            fragment = containerToDidl(parseNodeKey(node.key()), joinObjectId(node.path()), listedCount(node),
                parentIdOf(node), filter);
        }
    }

    if (fragment.isEmpty()) {
        QStringList parts = id.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QString name = parts.isEmpty() ? QString() : parts.takeLast();
        thread_local const QRegularExpression trackName(
            QStringLiteral("^.*\\.track(\\.[^.]+)?$"), QRegularExpression::DotMatchesEverythingOption);
        if (trackName.match(name).hasMatch()) {
            const QStringList dotted = name.split(QLatin1Char('.'));
            bool ok = false;
            const qint64 trackId = dotted.first().toLongLong(&ok);
            if (dotted.size() >= 2 && ok && trackId > 0) {
                const Listing listing = listingFor(context, filter);
                // A track id that names no stored track names no object.
                if (listing.db->getTrack(trackId).id != -1)
                    fragment = itemToDidl(
                        listing, trackId, joinObjectId(splitObjectId(parts.join(QLatin1Char('/')))), 0);
            }
        }
    }

    if (fragment.isEmpty()) {
        answerNoSuchObject(action);
        return ZelUpnpResult::InternalError;
    }
    const QByteArray didl = ZelDidl::header() + fragment + ZelDidl::footer();
    int result = action.setArgumentValueUtf8("Result", didl);
    for (const char *name : { "NumberReturned", "TotalMatches", "UpdateID" }) {
        if (result != ZelUpnpResult::Success)
            return result;
        result = action.setArgumentValue(name, QStringLiteral("1"));
    }
    return result;
}
