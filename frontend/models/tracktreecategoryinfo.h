#ifndef TRACKTREECATEGORYINFO_H
#define TRACKTREECATEGORYINFO_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

// What a group row of the track table shows: the category node it stands for
// (or, for a node that holds tracks, its album), the names, the album whose
// cover it shows and the node's place in the category tree.
class TrackTreeCategoryInfo
{
public:
    // The node's id, or the album's for a node that holds tracks.
    qint64 id = -1;
    QString name;
    // The album artist's name.
    QString secondName;
    qint64 coverAlbumId = -1;
    // A category type; 1 for a node that holds tracks, -1 for no group.
    int type = 0;
    int level = 0;
    QStringList keyPath;
};

#endif // TRACKTREECATEGORYINFO_H
