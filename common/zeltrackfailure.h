#ifndef ZELTRACKFAILURE_H
#define ZELTRACKFAILURE_H

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

class QDataStream;

// One track the server failed to process, optionally with the file itself so
// that it can be sent in for inspection.
class ZelTrackFailure
{
public:
    ZelTrackFailure() = default;
    ZelTrackFailure(qint64 idTrack, const QString &description);

    qint64 idTrack = -1;
    QString description;
    // The track file's name without its folder.
    QString fileName;
    // The whole file; empty in the info-only list.
    QByteArray content;
    qint64 size = 0;
};

// Stream form: idTrack, description, fileName, content, size.
QDataStream &operator<<(QDataStream &stream, const ZelTrackFailure &failure);
QDataStream &operator>>(QDataStream &stream, ZelTrackFailure &failure);
QDataStream &operator<<(QDataStream &stream, const QList<ZelTrackFailure> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelTrackFailure> &list);

Q_DECLARE_METATYPE(ZelTrackFailure)

#endif // ZELTRACKFAILURE_H
