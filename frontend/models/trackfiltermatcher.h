#ifndef TRACKFILTERMATCHER_H
#define TRACKFILTERMATCHER_H

#include <QHash>
#include <QString>
#include <QtGlobal>

class ZelAllTracksContainer;

// Whether tracks match a filter text (trackMatchesFilter), for a pass over
// many tracks: whether an album, artist, composer or genre name holds the
// text is found once per record and remembered, since a library's tracks
// share a few thousand of them. Use it for one pass, while the cache does
// not change; it holds the cache's lock for each answer.
class TrackFilterMatcher
{
public:
    TrackFilterMatcher(ZelAllTracksContainer *tracks, const QString &text);

    bool matches(qint64 trackId);

private:
    enum NameKind {
        AlbumName,
        AlbumArtistName,
        ArtistName,
        ComposerName,
        GenreName,
    };
    bool nameMatches(NameKind kind, qint64 id);

    ZelAllTracksContainer *m_tracks;
    QString m_text;
    QHash<qint64, bool> m_memo[GenreName + 1];
};

#endif // TRACKFILTERMATCHER_H
