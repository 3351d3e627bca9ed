#ifndef SPROGRESSSTATE_H
#define SPROGRESSSTATE_H

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

class QDataStream;

// A progress message of a long server job, sent to every listening frontend.
// Reports (cover-art download, clean-up) travel in data behind a text naming them.
class sProgressState
{
public:
    sProgressState() = default;
    // The progress is clamped to 0..100.
    sProgressState(qint32 state, qint32 progress, const QString &text = QString(),
                   const QByteArray &data = QByteArray());

    qint32 state = 0;
    qint32 progress = 0;
    QString text;
    QByteArray data;
};

// Stream form: state, progress, text, data.
QDataStream &operator<<(QDataStream &stream, const sProgressState &progress);
QDataStream &operator>>(QDataStream &stream, sProgressState &progress);
QDataStream &operator<<(QDataStream &stream, const QList<sProgressState> &list);
QDataStream &operator>>(QDataStream &stream, QList<sProgressState> &list);

Q_DECLARE_METATYPE(sProgressState)

#endif // SPROGRESSSTATE_H
