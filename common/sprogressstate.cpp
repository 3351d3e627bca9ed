#include "sprogressstate.h"

#include "zelstream.h"

#include <algorithm>

sProgressState::sProgressState(qint32 state, qint32 progress, const QString &text, const QByteArray &data)
    : state(state)
    , progress(std::clamp(progress, 0, 100))
    , text(text)
    , data(data)
{
}

QDataStream &operator<<(QDataStream &stream, const sProgressState &progress)
{
    stream << progress.state << progress.progress << progress.text << progress.data;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, sProgressState &progress)
{
    stream >> progress.state >> progress.progress >> progress.text >> progress.data;
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<sProgressState> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<sProgressState> &list)
{
    return zelReadList(stream, list);
}
