/*
 * Decodes a variant from a stream by its type id, building nothing but a short list of plain
 * types. zelReadVariant reads the id and the null flag, then picks the reader for that type.
 * Failures travel in the stream's status, which decides at the end whether the value is handed
 * out.
 */
#include "zelstream.h"

#include <QString>
#include <QStringList>

namespace {

// Type ids on the wire: the same numbers at version 12 and in Qt 5 and 6
// streams for every type accepted here.
enum WireType : quint32 {
    wtInvalid = 0,
    wtBool = 1,
    wtInt = 2,
    wtUInt = 3,
    wtLongLong = 4,
    wtULongLong = 5,
    wtDouble = 6,
    wtString = 10,
    wtStringList = 11,
    wtByteArray = 12,
};

template <typename T> QVariant readPlain(QDataStream &stream)
{
    T value {};
    stream >> value;
    return QVariant::fromValue(value);
}

QVariant readStringList(QDataStream &stream)
{
    quint32 count = 0;
    stream >> count;
    // Checked before any string is read: a count of 65536 passes, 65537 marks the stream corrupt.
    if (count > ZEL_MAX_VARIANT_STRINGS) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return QVariant();
    }
    QStringList strings;
    strings.reserve(qsizetype(std::min(count, ZEL_MAX_LIST_RESERVE)));
    // The status test ends the loop at the first failed string, so a large count over a short
    // payload does not keep appending empty ones.
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        QString text;
        stream >> text;
        strings.append(text);
    }
    return strings;
}

} // namespace

QDataStream &zelReadVariant(QDataStream &stream, QVariant &value)
{
    value = QVariant();
    quint32 type = 0;
    stream >> type;
    qint8 isNull = 0;
    // The flag is read only to get past it; left in the stream, it would be taken for the value's
    // first byte.
    if (stream.version() >= QDataStream::Qt_4_2)
        stream >> isNull;
    if (stream.status() != QDataStream::Ok)
        return stream;

    QVariant read;
    switch (type) {
    case wtInvalid:
        // Streams before Qt 5 carry an empty string after an invalid variant.
        if (stream.version() < QDataStream::Qt_5_0) {
            QString ignored;
            stream >> ignored;
        }
        break;
    case wtBool:
        read = readPlain<bool>(stream);
        break;
    case wtInt:
        read = readPlain<qint32>(stream);
        break;
    case wtUInt:
        read = readPlain<quint32>(stream);
        break;
    case wtLongLong:
        read = readPlain<qint64>(stream);
        break;
    case wtULongLong:
        read = readPlain<quint64>(stream);
        break;
    case wtDouble:
        read = readPlain<double>(stream);
        break;
    case wtString:
        read = readPlain<QString>(stream);
        break;
    case wtStringList:
        read = readStringList(stream);
        break;
    case wtByteArray:
        read = readPlain<QByteArray>(stream);
        break;
    // How many bytes an unknown type takes cannot be told, so nothing after it could be read in
    // step.
    default:
        stream.setStatus(QDataStream::ReadCorruptData);
        return stream;
    }
    // A value cut off midway is dropped, leaving the invalid one set at the top.
    if (stream.status() == QDataStream::Ok)
        value = read;
    return stream;
}

QDataStream &zelReadVariantPair(QDataStream &stream, QPair<QString, QVariant> &pair)
{
    // A failed key needs no test here: the status sticks, so zelReadVariant leaves the value
    // invalid.
    stream >> pair.first;
    return zelReadVariant(stream, pair.second);
}
