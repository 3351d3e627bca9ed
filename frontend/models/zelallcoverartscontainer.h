#ifndef ZELALLCOVERARTSCONTAINER_H
#define ZELALLCOVERARTSCONTAINER_H

#include "zellibrary.h"
#include "zeltaskeventlistener.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>

#include <unordered_map>

// The small album cover previews the track table draws, by album id. Asks
// the server for many albums at once, in batches of at most 500, two out at
// a time: the next leaves as each reply comes, so the server always has one
// to answer next and every other request waits behind one batch at most, not
// behind the whole load. Answers every drawing request from memory, with a
// placeholder while an album's cover is missing. The covers are announced
// (updateList) once no batch is out or waiting.
//
// Runs on the GUI thread; the mutex (not recursive) guards the images, the
// ids asked for and the batches out and waiting, and is released before a
// batch is sent.
class ZelAllCoverArtsContainer : public QObject, public ZelTaskEventListener
{
    Q_OBJECT

public:
    static constexpr int MAX_BATCH = 500;
    // Batches out at a time.
    static constexpr int BATCH_WINDOW = 2;
    static constexpr int PREVIEW_SIZE = 48;
    static constexpr int SMALL_PREVIEW_SIZE = 40;
    // Previews are 48 pixels a side; a peer's picture declared larger than
    // this is refused before it is decoded.
    static constexpr int MAX_IMAGE_SIDE = 1024;

    explicit ZelAllCoverArtsContainer(QObject *parent = nullptr);
    ~ZelAllCoverArtsContainer() override;

    void executeTask(ZelTask *task, QDataStream *stream) override;

    // The album's preview; without one the 48-pixel placeholder for size 48,
    // the 40-pixel one for any other size. The reference is good until the
    // album's entry changes: use it at once, on the GUI thread.
    const QImage &coverArt(qint64 idAlbum, int size);
    bool hasCoverArt(qint64 idAlbum);
    // Asks for the albums' previews: forced, all of them again; otherwise
    // those neither held nor already asked for.
    void loadCoverArts(const QSet<qint64> &albumIds, bool force);
    // Asks for the albums in batches: queued behind the batches waiting,
    // sent as the window has room.
    void getCoverArts(const QSet<qint64> &albumIds);
    void removeCoverArt(qint64 idAlbum);
    // Forgets every request in flight (their replies will not come after a
    // lost link): the asked-for ids and the batches out and waiting are
    // forgotten and the wait cursor is released, so the albums can be asked
    // for again.
    void abandonRequests();

    int imageCount();

    // Reads a map of album id to picture as the server writes it. Pictures
    // declared above MAX_IMAGE_SIDE a side are skipped undecoded and logged;
    // a malformed picture ends the reading with the entries before it.
    static QMap<qint64, QImage> readCoverMap(QDataStream &stream);

signals:
    void coverArtsLoaded();
    void updateList(int caller, ZelLibrary lib);
    void setProgressText(const QString &text);
    void coverArtsGot(const QList<qlonglong> &albumIds);

public slots:
    // Drops every image; the requests in flight stay as they are.
    void clearData();

private:
    // Sends waiting batches while fewer than BATCH_WINDOW are out.
    void sendWaitingBatches();

    QMutex m_mutex;
    std::unordered_map<qint64, QImage> m_images;
    QSet<qint64> m_idsInLoad;
    // Batches sent whose reply has not come.
    int m_batchesOut = 0;
    // Batches not sent yet, in order, and their ids together.
    QList<QSet<qint64>> m_batchesWaiting;
    qsizetype m_idsWaiting = 0;
    // For the progress text: the images held when the batches out began,
    // and the ids sent since.
    qsizetype m_heldAtStart = 0;
    qsizetype m_idsSent = 0;
    QImage m_placeholder;
    QImage m_smallPlaceholder;
};

#endif // ZELALLCOVERARTSCONTAINER_H
