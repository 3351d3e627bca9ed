#ifndef ZELSTREAM_H
#define ZELSTREAM_H

#include <QDataStream>
#include <QList>
#include <QMap>
#include <QSet>
#include <QVariant>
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
template <typename T> QDataStream &zelWriteList(QDataStream &stream, const QList<T> &list)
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
// readItem reads one element; the form without it uses the element's stream
// operator, which must not be used on a peer's bytes for every type (a pair
// holding a QVariant). The stream is a QDataStream or a reader with the same
// operators, atEnd() and status() (ZelBufferReader).
template <typename Stream, typename T, typename ReadItem>
Stream &zelReadList(Stream &stream, QList<T> &list, ReadItem readItem)
{
    list.clear();
    quint32 count = 0;
    stream >> count;
    list.reserve(qsizetype(std::min(count, ZEL_MAX_LIST_RESERVE)));
    for (quint32 i = 0; i < count; ++i) {
        T item;
        readItem(stream, item);
        list.append(item);
        if (stream.atEnd() || stream.status() != QDataStream::Ok)
            break;
    }
    return stream;
}

template <typename Stream, typename T> Stream &zelReadList(Stream &stream, QList<T> &list)
{
    return zelReadList(stream, list, [](Stream &in, T &item) { in >> item; });
}

// Reads a set written as a 32-bit count followed by its elements (Qt's own
// set form), with the same bounds as zelReadList: the count reserves at most
// ZEL_MAX_LIST_RESERVE elements, and the reading stops at the end of the
// stream or at its first failure.
template <typename T> QDataStream &zelReadSet(QDataStream &stream, QSet<T> &set)
{
    set.clear();
    quint32 count = 0;
    stream >> count;
    set.reserve(qsizetype(std::min(count, ZEL_MAX_LIST_RESERVE)));
    for (quint32 i = 0; i < count; ++i) {
        T item;
        stream >> item;
        if (stream.status() != QDataStream::Ok)
            break;
        set.insert(item);
        if (stream.atEnd())
            break;
    }
    return stream;
}

// Most strings a string list inside a peer's variant may hold; settings and
// requests carry a handful.
constexpr quint32 ZEL_MAX_VARIANT_STRINGS = 65536;

// Reads one QVariant from a peer. Qt's own reader builds whatever type the
// peer names: a picture type aborts a program without a GUI, lists nest
// until the stack runs out, and a list's count is reserved before a single
// element is read. This one reads the type id first and accepts only the
// plain types that settings and requests use: invalid, bool, int, uint,
// qlonglong, qulonglong, double, QString, QByteArray, and QStringList of at
// most ZEL_MAX_VARIANT_STRINGS strings. Anything else leaves the value
// invalid and the stream's status at ReadCorruptData, so the caller refuses
// the whole request.
QDataStream &zelReadVariant(QDataStream &stream, QVariant &value);

// A (key, value) pair whose value is read with zelReadVariant.
QDataStream &zelReadVariantPair(QDataStream &stream, QPair<QString, QVariant> &pair);

// Writes a map as a 32-bit count followed by its key and value pairs from the
// greatest key to the smallest: the order of the map form at stream version
// 12, which Qt 6's own operator (smallest key first) no longer keeps. Qt's
// reader accepts either order.
template <typename K, typename V> QDataStream &zelWriteMap(QDataStream &stream, const QMap<K, V> &map)
{
    stream << quint32(map.size());
    for (auto it = map.constEnd(); it != map.constBegin();) {
        --it;
        stream << it.key() << it.value();
    }
    return stream;
}

#endif // ZELSTREAM_H
