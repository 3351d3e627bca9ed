#ifndef ZELTRACKREF_H
#define ZELTRACKREF_H

#include "zelrecords.h"

#include <QList>
#include <QtGlobal>

class ZelMediaDbInterface;

// One track handed to the category tree: where to read it and its id. Every
// read goes through the database interface, so a record that is not found
// arrives as its default record (id -1, empty texts) and is placed like any
// other. A reference without a database reads default records only.
class ZelTrackRef
{
public:
    ZelTrackRef() = default;
    ZelTrackRef(ZelMediaDbInterface *db, qint64 id);

    ZelMediaDbInterface *db() const { return m_db; }
    qint64 id() const { return m_id; }

    ZelTrack track() const;
    ZelAlbum album() const;
    ZelArtist albumArtist() const;
    QList<ZelArtist> artists() const;
    // The genre path, top genre first.
    QList<ZelGenre> genres() const;
    ZelLibrary library() const;
    ZelComposer composer() const;
    ZelConductor conductor() const;
    ZelOrchestra orchestra() const;
    ZelGrouping grouping() const;
    QList<ZelInstrument> instruments() const;

private:
    ZelMediaDbInterface *m_db = nullptr;
    qint64 m_id = -1;
};

#endif // ZELTRACKREF_H
