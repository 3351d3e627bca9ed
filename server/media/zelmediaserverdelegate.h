#ifndef ZELMEDIASERVERDELEGATE_H
#define ZELMEDIASERVERDELEGATE_H

#include "zelthreadmediadb.h"
#include "zelupnpmediaserverdelegate.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class ZelCategoryTree;
class ZelFullTrackInfo;
class ZelTrackRef;

// What the media server device asks of the collection: Browse and Search over
// the category tree of every library, and the files behind the addresses it
// hands out. The tree is built once, when the delegate is made; library
// changes reach it through the controller.
//
// It also owns the forms of object ids and resource addresses. A container's
// id is the path of its node, each key percent-encoded and joined with "/";
// tracks, radio stations and covers have addresses below their container
// ("All%20Tracks/5127.track.flac", "Radios/Jazz/4.radio"), so a file request
// finds its container again.
//
// Requests run on the HTTP server's threads, several at a time. They read the
// tree under its read lock and the database through a connection of their own
// thread (database()).
class ZelMediaServerDelegate : public ZelUpnpMediaServerDelegate
{
public:
    ZelMediaServerDelegate();
    ~ZelMediaServerDelegate() override;

    ZelMediaServerDelegate(const ZelMediaServerDelegate &) = delete;
    ZelMediaServerDelegate &operator=(const ZelMediaServerDelegate &) = delete;

    ZelCategoryTree &tree() const { return *m_tree; }
    // The database as the calling thread reads it.
    ZelThreadMediaDb &database() { return m_database; }
    // Closes every connection the delegate opened; the next read opens one
    // again. For the end of the program.
    void closeDatabase() { m_database.closeAll(); }

    // "Classic" is sorting mode 0 and "Genre" 1; any other name leaves the
    // mode as it is.
    void setSorting(const QString &sorting);
    // The categories the root lists, in order (ZelCategoryType numbers).
    void setRootCategories(const QList<int> &categories);
    // The device's HTTP port, used in every resource address; 0 until a
    // device is made.
    void setPort(quint16 port) { m_port.store(port); }
    quint16 port() const { return m_port.load(); }

    // Library changes. A track marked deleted is not added.
    void addTrackRef(const ZelTrackRef &track);
    void removeTrackRef(const ZelTrackRef &track);
    // Rebuilds one category (1 to 15) from the database.
    void updateCategory(int category);
    // Rebuilds the whole tree from the database.
    void rebuildTree();

    // The category a key of Server/ServerCategories stands for ("album" 1
    // ... "playingquery" 15); 0 for any other key. No key stands for 14.
    static int categoryNumber(const QString &key);

    // Object ids and addresses.
    // The key's UTF-8 bytes with every byte below 0x20 or above 0x7E, "%",
    // and each of  !"<>\^`{|}?#[]:'&/+  written as "%" and two upper-case
    // hexadecimal digits.
    static QString encodeNodeName(const QString &key);
    // "%" and two hexadecimal digits become that byte; any other "%" stays.
    static QString decodeNodeName(const QString &element);
    // Each key encoded, joined with "/"; "" for no keys.
    static QString joinObjectId(const QStringList &keys);
    // Split at "/", empty parts dropped, each part decoded.
    static QStringList splitObjectId(const QString &objectId);
    // A key's display name, and its record id written to id (-1 when it has
    // none): " !!Name" is a group without record, "Name$id$12$" names record
    // 12 (the last "$id$" counts), anything else is shown as it stands.
    static QString parseNodeKey(const QString &key, qint64 *id = nullptr);
    // "http://HOST:PORT/" followed by the path, which is already encoded.
    static QString baseUrl(const QString &host, quint16 port, const QString &path);
    // Whether the track is offered as a WAV stream rather than its own file:
    // a gapless album, every album made gapless (Server/ToggleGapless 1), or
    // transcoding on for one of the compressed formats it covers.
    static bool needsTranscoding(const ZelFullTrackInfo &info);

    int onBrowseMetadata(ZelUpnpAction &action, const QString &objectId, const QString &filter,
        quint32 startingIndex, quint32 requestedCount, const QString &sortCriteria,
        const ZelHttpRequestContext &context) override;
    int onBrowseDirectChildren(ZelUpnpAction &action, const QString &objectId, const QString &filter,
        quint32 startingIndex, quint32 requestedCount, const QString &sortCriteria,
        const ZelHttpRequestContext &context) override;
    int onSearchContainer(ZelUpnpAction &action, const QString &containerId, const QString &searchCriteria,
        const QString &filter, quint32 startingIndex, quint32 requestedCount, const QString &sortCriteria,
        const ZelHttpRequestContext &context) override;
    int processFileRequest(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response) override;

private:
    ZelThreadMediaDb m_database;
    std::unique_ptr<ZelCategoryTree> m_tree;
    std::atomic<quint16> m_port { 0 };
};

#endif // ZELMEDIASERVERDELEGATE_H
