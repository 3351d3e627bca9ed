/*
 * A playlist as a plain value: its own id and names together with the entries it holds, which are
 * copied and streamed along with it.
 */
#ifndef ZELPLAYLIST_H
#define ZELPLAYLIST_H

#include "zelplaylistentry.h"

#include <QList>
#include <QMetaType>
#include <QString>

class QDataStream;

class ZelPlaylist
{
public:
    ZelPlaylist() = default;
    explicit ZelPlaylist(qint64 id, const QString &name = QString(), const QString &fileName = QString());

    // Stays -1 until a caller or a stream gives an id.
    qint64 id = -1;
    QString Name;
    QString FileName;
    QList<ZelPlaylistEntry> entries;
};

// Stream form: id, Name, FileName, entries.
QDataStream &operator<<(QDataStream &stream, const ZelPlaylist &playlist);
QDataStream &operator>>(QDataStream &stream, ZelPlaylist &playlist);
QDataStream &operator<<(QDataStream &stream, const QList<ZelPlaylist> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelPlaylist> &list);

Q_DECLARE_METATYPE(ZelPlaylist)

#endif // ZELPLAYLIST_H
