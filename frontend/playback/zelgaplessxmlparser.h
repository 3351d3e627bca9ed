#ifndef ZELGAPLESSXMLPARSER_H
#define ZELGAPLESSXMLPARSER_H

#include "zelgaplesstrackentry.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class ZelMediaInfo;
class ZelTrackPositionInfo;

// The track list of a gapless album run, fetched from the media server. While
// an output plays one continuous stream from a track to the end of the run,
// the engine or the renderer reports times within that stream; the list turns
// them into the playing track and the time within it, and back.
//
// It has no lock of its own: the local output uses it on the GUI thread only;
// the network output, whose answers arrive on the kit's thread, reads the
// document itself and guards every call with a lock of its own. While the
// list is empty (after reset, before the document has arrived, or when it
// could not be read) every adjustment leaves the record as it is.
class ZelGaplessXmlParser : public QObject
{
    Q_OBJECT

public:
    // A document longer than this is not read.
    static constexpr qint64 MaxDocumentSize = 1024 * 1024;
    // Nor one nested deeper, or with more elements: the server's document
    // is four levels deep with a few elements a track.
    static constexpr int MaxDocumentDepth = 16;
    static constexpr int MaxDocumentElements = 8192;
    // The value of currentIndex() while no entry is current.
    static constexpr int NoEntry = -1;

    explicit ZelGaplessXmlParser(QObject *parent = nullptr);
    ~ZelGaplessXmlParser() override;

    // Downloads the document at url unless it is the address last asked for.
    void initFromUrl(const QString &url);
    // Rebuilds the list, the current entry and the start offset from a
    // document; a text that is no acceptable document leaves the list empty.
    void initFromXml(const QString &xml);
    // Forgets the list and the address, so the next initFromUrl downloads
    // again; a download still under way is dropped.
    void reset();

    // Turns a stream position into the time within the playing track, and
    // the duration into that track's; notes when the playing track changed.
    void adjustPositionInfo(ZelTrackPositionInfo &info);
    // Puts the title, artists and numbers of the track playing at streamTime
    // into the record's track.
    void adjustMediaInfo(ZelMediaInfo &info, qint64 streamTime);
    // The reverse of adjustPositionInfo for the current entry: a time within
    // the track becomes a time within the stream, and the duration that of
    // the whole run.
    void streamTimeFromTrackTime(ZelTrackPositionInfo &info);
    // Whether a position adjustment moved to another track since the last
    // call.
    bool takeTrackChanged();
    // The entry that plays streamTime seconds into the stream (the last one,
    // at its end, past the run's end), and the time within it; NoEntry with
    // an empty list. The current entry stays as it is.
    int entryAt(qint64 streamTime, qint64 *trackTime = nullptr) const;

    QString url() const { return m_url; }
    QList<ZelGaplessTrackEntry> tracks() const { return m_tracks; }
    int currentIndex() const { return m_current; }
    qint64 startOffset() const { return m_startOffset; }

private slots:
    void onXmlReplySlot(QNetworkReply *reply);

private:
    qint64 trackTimeFromStreamTime(qint64 streamTime);

    QString m_url;
    // An index into m_tracks, or NoEntry: the list is rebuilt by every
    // document, so nothing may point into it.
    int m_current = NoEntry;
    QList<ZelGaplessTrackEntry> m_tracks;
    qint64 m_startOffset = 0;
    QNetworkAccessManager *m_networkManager = nullptr;
    // The download whose document the list waits for; any other reply that
    // finishes belongs to an address no longer wanted.
    QPointer<QNetworkReply> m_pendingReply;
    bool m_trackChanged = false;
};

#endif // ZELGAPLESSXMLPARSER_H
