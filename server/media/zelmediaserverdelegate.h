#ifndef ZELMEDIASERVERDELEGATE_H
#define ZELMEDIASERVERDELEGATE_H

#include "zelalbum.h"
#include "zelartist.h"
#include "zelcoverart.h"
#include "zeldidl.h"
#include "zelgenre.h"
#include "zelthreadmediadb.h"
#include "zelupnpmediaserverdelegate.h"

#include <QHash>
#include <QPair>

#include <QList>
#include <QMap>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QReadLocker;
class ZelCategoryEntry;
class ZelCategoryNodeRef;
class ZelCategoryTree;
class ZelFullTrackInfo;
class ZelHttpHeaders;
class ZelMediaDb;
class ZelPlaylistEntry;
class ZelRadio;
class ZelTrack;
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
    // The device's friendly name: the title of the root container.
    void setFriendlyName(const QString &name);
    QString friendlyName() const;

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
    // The same with the two settings given (Server/ToggleGapless,
    // Server/Transcoding), for listings that read them once.
    static bool needsTranscoding(const ZelFullTrackInfo &info, unsigned int toggleGapless, bool transcoding);

    // The kind of client by its User-Agent: 0 none or unknown (an unknown
    // one is logged with the request), 1 foobar2000, 2 Wget, 3 the maker's
    // controller, PlugPlayer or an iPhone, 4 an iPad, 5 J. River, 6 VLC or
    // an empty agent.
    static int clientType(const ZelHttpRequest &request);
    static int clientType(const ZelHttpRequestContext &context);

    // Search criteria: the flags the criteria ask for (0x1 album, 0x2
    // artist, 0x4 title, 0x10 genre) and, written to keywordText, the quoted
    // text after the first "contains" up to its closing quote (\" and \\ in
    // it stand for a quote and a backslash); 0 and no text without one.
    static int parseSearchCriteria(const QString &criteria, QString *keywordText);
    // The most different keywords one Search may hold: every entry below the
    // container is compared with each of them, under the tree's read lock.
    static constexpr int maxSearchKeywords = 32;
    // Whether every quoted string of the criteria closes, and every "("
    // outside them; criteria that fail it are refused rather than read.
    static bool criteriaClose(const QString &criteria);
    // The words of a text: the runs of letters, digits and underscores.
    static QStringList splitWords(const QString &text);
    // Whether every keyword is close to some word of the text: for a
    // keyword longer than three characters an edit distance of at most 1,
    // else equality; letter case ignored. No keywords match every text.
    static bool textMatchesKeywords(const QStringList &keywords, const QString &text);
    // Whether one of the entry's texts the flags select matches.
    static bool matchesKeywords(const ZelCategoryEntry &entry, int flags, const QStringList &keywords);
    // The Levenshtein distance of the texts, letter case ignored.
    static int editDistance(const QString &first, const QString &second);

    // The DIDL-Lite element of a container.
    static QByteArray containerToDidl(const QString &title, const QString &objectId, qint64 count,
        const QString &parentId, const QString &filter);
    // The same appended to out, with a filter read once for a listing.
    static void appendContainerDidl(QByteArray &out, const QString &title, const QString &objectId,
        qint64 count, const QString &parentId, const ZelDidl::Filter &filter);

    int onBrowseMetadata(ZelUpnpAction &action, const QString &objectId, const QString &filter,
        quint32 startingIndex, quint32 requestedCount, const QString &sortCriteria,
        const ZelHttpRequestContext &context) override;
    int onBrowseDirectChildren(ZelUpnpAction &action, const QString &objectId, const QString &filter,
        quint32 startingIndex, quint32 requestedCount, const QString &sortCriteria,
        const ZelHttpRequestContext &context) override;
    int onSearchContainer(ZelUpnpAction &action, const QString &containerId, const QString &searchCriteria,
        const QString &filter, quint32 startingIndex, quint32 requestedCount, const QString &sortCriteria,
        const ZelHttpRequestContext &context) override;
    // Tracks, covers, station icons and gapless-album documents by the
    // addresses the descriptions hand out. 0 once the answer is set up;
    // otherwise 404 "Not found" (500 for a method other than GET and HEAD)
    // is set and -20008 returned. Every answer carries "Accept-Ranges: bytes".
    int processFileRequest(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response) override;

    // The file name of a request address, read by its form: "ID.track",
    // "ID.track.EXT" and "ID.COUNT.track.EXT"; "ID.cover" and "ID.cover.EXT";
    // "ID.gapless.xml" and "ID.COUNT.gapless.xml". Each form must match the
    // whole name, letter case counting.
    struct FileRequestName
    {
        enum Kind { Unknown, Track, Cover, GaplessDocument };
        Kind kind = Unknown;
        // The name's dotted parts (empty ones kept), the count taken out.
        QStringList parts;
        // The first dotted part as a number; idIsNumber false (and id 0)
        // when it is none.
        qint64 id = 0;
        bool idIsNumber = false;
        // -1 when the name carries none, 0 when it is not a number.
        int gaplessCount = -1;
        // The last part: "flac", "wav", ...; "track" for a bare "ID.track".
        QString extension() const { return parts.isEmpty() ? QString() : parts.last(); }
    };
    static FileRequestName parseFileRequestName(const QString &name);

    // The content type of a file by its extension; "audio/flac" for ".flac"
    // in any letter case, "application/octet-stream" when unknown.
    static QByteArray mimeTypeOf(const QString &path);

    // The three ways of answering a track. serveFile hands the file to the
    // HTTP server (ranges, HEAD, conditional GET) with mimeTypeOf's type.
    // serveTranscoded and serveGapless answer with WAV streams of the
    // transcoder ("audio/x-wav"); they fall back to the plain file when a
    // stream cannot be opened. A single file's answer may be cached by the
    // client only until the file changes; a gapless run's carries no such
    // headers. A file the transcoder refuses ends the gapless answer with
    // ReadFailed, unless it only differs in format, which ends the run
    // before it.
    int serveFile(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response, const QString &path);
    int serveTranscoded(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response, const QString &path, ZelTrack &track);
    int serveGapless(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response, ZelTrack &track);

    // The gapless run that starts at the track: the track and the directly
    // following track numbers of its album (and library), sorted by disc and
    // track number, while they share the first track's sample rate and bits
    // per sample, at most the track's GaplessCount of them (-1 or above 30
    // gives 30, 0 gives 1). Never empty: a track not found among its album's
    // live tracks is a run of its own. The gapless document and the gapless
    // stream both take their run from here, so they always agree.
    static QList<ZelTrack> getGaplessTracks(ZelMediaDb &db, ZelTrack track);
    QList<ZelTrack> getGaplessTracks(const ZelTrack &track);
    // The gapless-album document of the track: its album, the track itself
    // and every track of its run with its start position in the joined
    // stream. Built in memory for each request; nothing is written to disk.
    static QByteArray gaplessAlbumXml(ZelMediaDb &db, const ZelTrack &track);
    QByteArray gaplessAlbumXml(const ZelTrack &track);

private:
    // What describing the objects of one answer needs: read once per answer.
    // It also remembers what the items of one album share, since a listing
    // usually names many tracks of one album in a row.
    struct Listing
    {
        ZelMediaDb *db = nullptr;
        const ZelHttpRequestContext *context = nullptr;
        ZelDidl::Filter filter { QString() };
        unsigned int toggleGapless = 0;
        bool transcoding = false;
        // "http://HOST:PORT/": every address of the answer begins so.
        QString urlPrefix;
        // The album records of the track described last.
        struct AlbumRecords
        {
            qint64 id = -2;
            ZelAlbum album;
            ZelArtist albumArtist;
            QList<ZelCoverArt> coverArts;
        };
        mutable AlbumRecords lastAlbum;
        // The genre path of each genre met, top-level genre first.
        mutable QHash<qint64, QList<ZelGenre>> genrePaths;
        // Protocol information of the tracks described, by whether the
        // track is offered as WAV and its file's extension.
        using FileKindKey = QPair<bool, QString>;
        mutable QHash<FileKindKey, QString> fileKinds;
        // Whether a track whose file is missing was reported: once for a
        // listing, which may name a whole missing folder.
        mutable bool missingFileReported = false;
    };
    Listing listingFor(const ZelHttpRequestContext &context, const QString &filter);

    // The listings of an answer, numbered from 0: those inside the window
    // (from startingIndex on, requestedCount of them, every one for 0) are
    // described. A playlist's entries keep their kinds (1 and 3 tracks, 2
    // stations); the entries of an item node have kind 0 and are described
    // by the listing's category. entries may hold only part of the listing:
    // the objects numbered from firstNumber on, of total in all.
    void browseElements(const QList<ZelPlaylistEntry> &entries, ZelUpnpAction &action, const Listing &listing,
        int categoryType, const QString &commonContainerId, const QStringList &containerIds,
        quint32 startingIndex, quint32 requestedCount, qint64 firstNumber = 0, qint64 total = -1);
    void browseSubfolders(ZelUpnpAction &action, const QList<ZelCategoryNodeRef> &nodes,
        const QString &commonParentId, const QStringList &parentIds, quint32 startingIndex,
        quint32 requestedCount, const QString &filter);
    static void sendResult(ZelUpnpAction &action, const QByteArray &didl, qint64 returned, qint64 total);
    // The numbers [first, end) of the objects of a listing of total objects
    // that the window holds.
    static QPair<qint64, qint64> windowOf(qint64 total, quint32 startingIndex, quint32 requestedCount);

    // The item nodes (with their object ids) and the entries (with the
    // object id of the container they were found in, the last one visited)
    // below the node that the matcher (keywords already in lower case and
    // the texts to compare) accepts. The caller holds the tree's read lock.
    class EntryMatcher;
    void searchAlbums(
        const ZelCategoryNodeRef &node, EntryMatcher &matcher, QMap<QString, ZelCategoryNodeRef> &albums);
    void searchTracks(const ZelCategoryNodeRef &node, EntryMatcher &matcher,
        QMap<ZelCategoryEntry, QString> &tracks, ZelMediaDb &db);

    // One item: a station for kind 13, else a track. Empty when the record
    // could not be described.
    QByteArray itemToDidl(const Listing &listing, qint64 id, const QString &containerId, int kind);
    // The same appended to out; false when nothing could be written.
    bool appendItemDidl(
        QByteArray &out, const Listing &listing, qint64 id, const QString &containerId, int kind);
    void readTrackInfo(
        QByteArray &out, const Listing &listing, const ZelFullTrackInfo &info, const QString &containerId);
    void readRadioInfo(
        QByteArray &out, const Listing &listing, const ZelRadio &radio, const QString &containerId);
    // The WAV data size stored for a track, when it still belongs to the
    // track's file; 0 when unknown or measured from a file changed since.
    static qint64 knownWavSize(const ZelTrack &track);
    // The track's records that its description shows.
    static ZelFullTrackInfo describedTrackInfo(const Listing &listing, qint64 id);
    // The object id of a category's top-level node.
    QString categoryObjectId(int type);

    // The branches of processFileRequest, entered with the tree read-locked;
    // each releases the lock before it reads the database or serves.
    int processTrackRequest(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response, const FileRequestName &name, const QStringList &containerKeys,
        const QString &path, QSharedPointer<QReadLocker> &locker);
    int processCoverRequest(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response, const FileRequestName &name, const QStringList &containerKeys,
        const QString &path, QSharedPointer<QReadLocker> &locker);
    int processGaplessDocumentRequest(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response, const FileRequestName &name, const QString &path,
        QSharedPointer<QReadLocker> &locker);

    // The parentID of a container: "-1" for the root, "0" for the nodes the
    // root lists, else the object id of the node above. The caller holds
    // the tree's read lock.
    QString parentIdOf(const ZelCategoryNodeRef &node);
    // The node whose objects BrowseDirectChildren lists for the node: an
    // artist of Artists/Albums with one album lists that album's tracks.
    ZelCategoryNodeRef listedNode(const ZelCategoryNodeRef &node) const;
    // The number of objects BrowseDirectChildren lists for the node, which
    // its description gives as its childCount. The caller holds the tree's
    // read lock.
    qint64 listedCount(const ZelCategoryNodeRef &node) const;
    // Whether the node, or an album node of an Artists/Albums artist node,
    // holds the track: the artist's tracks are listed under the artist when
    // it has one album. The caller holds the tree's read lock.
    static bool holdsServedTrack(const ZelCategoryNodeRef &node, qint64 trackId);

    ZelThreadMediaDb m_database;
    std::unique_ptr<ZelCategoryTree> m_tree;
    std::atomic<quint16> m_port { 0 };
    mutable QMutex m_friendlyNameMutex;
    QString m_friendlyName;
};

#endif // ZELMEDIASERVERDELEGATE_H
