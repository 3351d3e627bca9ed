#ifndef TESTQUEUE_H
#define TESTQUEUE_H

// A play queue for tests of the transport bar, in place of the library
// area: the queue base does the stepping, shuffle and repeat; the five
// library operations answer from a table of track records and record that
// they were asked. A track's path is the media server's " !!All Tracks/"
// form unless the test gives another.

#include "zelplaybackabstractqueue.h"

#include <QHash>
#include <QStringList>

class TestQueue : public ZelPlaybackAbstractQueue
{
public:
    static ZelFullTrackInfo trackRecord(qint64 id, const QString &fileName, const QString &title = {})
    {
        ZelFullTrackInfo record;
        record.track.id = id;
        record.track.FileName = fileName;
        record.track.Title = title.isEmpty() ? QStringLiteral("Track %1").arg(id) : title;
        return record;
    }

    // Adds a track to the library the queue draws from.
    void addTrack(const ZelFullTrackInfo &record, const QString &path = {})
    {
        tracks.insert(record.track.id, record);
        if (!path.isNull())
            paths.insert(record.track.id, path);
    }

    // The active queue becomes these tracks, the first one current.
    void fill(const QList<qint64> &ids)
    {
        clearPlaybackList();
        addEnteriesToPlaybackList(entries(ids), smOff);
    }

    // Whether the output reported playing the track at some point (the
    // display may have moved on since).
    bool reportedPlaying(qint64 id) const
    {
        for (const ZelFullTrackInfo &track : reported)
            if (track.track.id == id)
                return true;
        return false;
    }

    QList<PlaybackQueueEntery> entries(const QList<qint64> &ids) const
    {
        QList<PlaybackQueueEntery> result;
        for (qint64 id : ids) {
            PlaybackQueueEntery entry;
            entry.initAsTrack(id, result.size() + 1, 1000 + id);
            result.append(entry);
        }
        return result;
    }

    bool markPlayingTrack(ZelRendererDescription renderer) override
    {
        calls.append(QStringLiteral("markPlayingTrack"));
        renderersAsked.append(renderer);
        return true;
    }
    bool setPlayingTrack(ZelRendererDescription renderer, const ZelFullTrackInfo &track) override
    {
        calls.append(QStringLiteral("setPlayingTrack"));
        reported.append(track);
        // As the library area does: a renderer playing a run reports by
        // title which of its tracks plays, and the queue follows.
        const PlaybackQueueEntery entry = getCurrentTrackEntery(renderer);
        if (entry.isGapless()) {
            for (qint64 id : entry.trackIds()) {
                if (tracks.value(id).track.Title == track.track.Title) {
                    moveToTrackInCurrentEntery(renderer, id);
                    break;
                }
            }
        }
        return acceptPlayingTrack;
    }
    QString getCurrentTrackPath(ZelRendererDescription renderer) override
    {
        calls.append(QStringLiteral("getCurrentTrackPath"));
        const PlaybackQueueEntery entry = getCurrentTrackEntery(renderer);
        if (!entry.isValid())
            return QStringLiteral("No tab selected");
        const qint64 id = entry.currentTrackId();
        if (paths.contains(id))
            return paths.value(id);
        const QString fileName = tracks.value(id).track.FileName;
        return QStringLiteral(" !!All Tracks/%1.0.track.%2")
            .arg(id)
            .arg(fileName.section(QLatin1Char('.'), -1));
    }
    ZelFullTrackInfo getCurrentTrackInfo(ZelRendererDescription renderer) override
    {
        calls.append(QStringLiteral("getCurrentTrackInfo"));
        return tracks.value(getCurrentTrackEntery(renderer).currentTrackId());
    }
    int playCurrentPage() override
    {
        calls.append(QStringLiteral("playCurrentPage"));
        if (page.isEmpty())
            return -1;
        fill(page);
        return 0;
    }

    QHash<qint64, ZelFullTrackInfo> tracks;
    QHash<qint64, QString> paths;
    // What playCurrentPage queues.
    QList<qint64> page;
    bool acceptPlayingTrack = true;

    QStringList calls;
    QList<ZelRendererDescription> renderersAsked;
    QList<ZelFullTrackInfo> reported;
};

#endif // TESTQUEUE_H
