#ifndef TRACKINFOSORTER_H
#define TRACKINFOSORTER_H

#include <QHash>
#include <QString>
#include <QtGlobal>

class TrackTreeItem;
class ZelAllTracksContainer;

// The order of the rows of a track table sorted by a column (its data role):
// the comparison handed to the stable sort. The concrete sorters decide the
// direction and how texts compare.
//
// An item's comparison values (its sort key) are read from the caches once
// and then compared, so a sort of n rows looks each row up once rather than
// at every comparison; lessThan() on two items compares the same keys.
class TrackInfoSorter
{
public:
    // The values one row is compared by, for one role.
    struct Key
    {
        bool container = false;
        // The role's number: bit depth, duration, sample rate, the disc and
        // track key, a group's child count, total time or cover.
        qint64 number = 0;
        // Disc number × 10000 + track number: the last tie-break.
        qint64 order = 0;
        // The role's text as read, and as the sorter compares it.
        QString raw;
        QString text;
        // The album name, the tie-break of the artist columns.
        QString albumRaw;
        QString albumText;
        // Two albums of one name keep their tracks apart: by album, then
        // by disc and track.
        qint64 albumId = -1;
    };

    TrackInfoSorter(int role, ZelAllTracksContainer *tracks);
    virtual ~TrackInfoSorter();

    virtual bool compareInt(qint64 a, qint64 b) const = 0;
    virtual bool compareString(const QString &a, const QString &b) const = 0;

    // Whether a goes before b when sorted by the sorter's role.
    bool operator()(const TrackTreeItem *a, const TrackTreeItem *b) const;
    // Whether a goes before b by role; primary is false for the tie-breaks
    // (which sort disc and track numbers ascending whatever the direction).
    // A group and a track or station compare by kind, groups first, so a
    // level that holds both sorts the same whatever order it started in.
    bool lessThan(const TrackTreeItem *a, const TrackTreeItem *b, int role, bool primary) const;

    // The key of the item for role. Readers on other threads hold the tracks
    // cache's lock around a batch of these.
    Key key(const TrackTreeItem *item, int role) const;
    bool keyLess(const Key &a, const Key &b, int role, bool primary) const;

    int role() const { return m_role; }
    ZelAllTracksContainer *tracksCache() const { return m_tracks; }

protected:
    // The text as compareText reads it: compareString(a, b) equals
    // compareText(prepareText(a), prepareText(b)).
    virtual QString prepareText(const QString &text) const = 0;
    virtual bool compareText(const QString &a, const QString &b) const = 0;

private:
    enum NameKind {
        ArtistName,
        AlbumName,
        GenreName,
        ComposerName,
        OrchestraName,
        ConductorName,
        GroupingName,
    };
    struct Texts
    {
        QString raw;
        QString text;
    };
    // The name of the record as read and as compared, read and prepared
    // once per sort: many rows share one artist or album.
    const Texts &texts(NameKind kind, qint64 id) const;
    void setTexts(Key &key, NameKind kind, qint64 id) const;

    int m_role;
    int m_unused = 0;
    ZelAllTracksContainer *m_tracks;
    mutable QHash<qint64, Texts> m_texts[GroupingName + 1];
};

// A text as the ascending sort compares it: "_" becomes "-", then everything
// but letters, digits and marks goes, so "A_B (x)" and "AB x" read alike.
// Letters beyond ASCII stay.
QString normaliseSortText(const QString &text);

// Whether the track's title, album, artists, album artist, composer or one of
// its genres contains the text, letter case aside; an empty text matches.
bool trackMatchesFilter(ZelAllTracksContainer *tracks, qint64 id, const QString &text);

#endif // TRACKINFOSORTER_H
