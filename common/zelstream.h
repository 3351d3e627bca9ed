#ifndef ZELSTREAM_H
#define ZELSTREAM_H

#include <QDataStream>
#include <QList>
#include <QMap>
#include <QtGlobal>

#include <algorithm>

// Every payload, settings blob and datagram of the system is a data stream of
// format version 12, which the other end (and files written by older builds)
// expects; Qt 6 defaults to a newer version, so each stream sets this one.
constexpr QDataStream::Version ZEL_STREAM_VERSION = QDataStream::Qt_4_6;

// A list's element count comes from a peer or a file. Reserving that many
// elements up front lets a count of 0xFFFFFFFF allocate gigabytes before a
// single element is read, so the reservation is capped; the list still grows
// to its real size as elements arrive.
constexpr quint32 ZEL_MAX_LIST_RESERVE = 1024;

// Writes a list as a 32-bit element count followed by each element in order.
template <typename T>
QDataStream &zelWriteList(QDataStream &stream, const QList<T> &list)
{
    stream << quint32(list.size());
    for (const T &item : list)
        stream << item;
    return stream;
}

// Reads a list written by zelWriteList. Stops at the end of the stream, so a
// count larger than what the payload holds yields the elements present (the
// last one possibly partly filled); a stream that has already failed stops
// the reading too, so a corrupt count never spins through billions of reads.
template <typename T>
QDataStream &zelReadList(QDataStream &stream, QList<T> &list)
{
    list.clear();
    quint32 count = 0;
    stream >> count;
    list.reserve(qsizetype(std::min(count, ZEL_MAX_LIST_RESERVE)));
    for (quint32 i = 0; i < count; ++i) {
        T item;
        stream >> item;
        list.append(item);
        if (stream.atEnd() || stream.status() != QDataStream::Ok)
            break;
    }
    return stream;
}

// Writes a map as a 32-bit count followed by its key and value pairs from the
// greatest key to the smallest: the order of the map form at stream version
// 12, which Qt 6's own operator (smallest key first) no longer keeps. Qt's
// reader accepts either order.
template <typename K, typename V>
QDataStream &zelWriteMap(QDataStream &stream, const QMap<K, V> &map)
{
    stream << quint32(map.size());
    for (auto it = map.constEnd(); it != map.constBegin();) {
        --it;
        stream << it.key() << it.value();
    }
    return stream;
}

#endif // ZELSTREAM_H
