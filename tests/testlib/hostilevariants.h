#ifndef HOSTILEVARIANTS_H
#define HOSTILEVARIANTS_H

// QVariant bytes that a hostile peer sends where a setting or request value is
// expected, each as the data stream's own variant form at the link's version.
// The picture and cursor variants are written by Qt itself, so the program
// using them needs a QGuiApplication (QTEST_MAIN in a test linking Qt Gui,
// with the offscreen platform the test runner sets).

#include "zelstream.h"

#include <QBitmap>
#include <QByteArray>
#include <QCursor>
#include <QDataStream>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QString>
#include <QVariant>

namespace HostileVariants {

// Variant type ids on the wire at stream version 12.
constexpr quint32 VariantListId = 9;
constexpr quint32 StringListId = 11;

inline QByteArray written(const QVariant &value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(ZEL_STREAM_VERSION);
    out << value;
    return bytes;
}

// A variant list holding a variant list holding ... depth levels, an int at
// the bottom. Built by hand: Qt's writer would recurse as deep as its reader.
inline QByteArray nestedLists(int depth)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(ZEL_STREAM_VERSION);
    for (int i = 0; i < depth; ++i)
        out << VariantListId << qint8(0) << quint32(1);
    out << quint32(2) << qint8(0) << qint32(7);
    return bytes;
}

// A list variant that announces count elements and carries none.
inline QByteArray announcedCount(quint32 typeId, quint32 count)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(ZEL_STREAM_VERSION);
    out << typeId << qint8(0) << count;
    return bytes;
}

// Name and bytes of each hostile value.
inline QList<QPair<QString, QByteArray>> all()
{
    return {
        { QStringLiteral("bitmap"), written(QVariant::fromValue(QBitmap(8, 8))) },
        { QStringLiteral("pixmap"), written(QVariant::fromValue(QPixmap(2, 2))) },
        { QStringLiteral("cursor"), written(QVariant::fromValue(QCursor(Qt::WaitCursor))) },
        { QStringLiteral("40 000 nested lists"), nestedLists(40000) },
        { QStringLiteral("variant list of 2^31 elements"), announcedCount(VariantListId, 0x80000000u) },
        { QStringLiteral("string list of 2^31 strings"), announcedCount(StringListId, 0x80000000u) },
    };
}

// A list of (key, value) pairs as ttSetServerSettings carries it: the first
// pair plain, the second with the given value bytes.
inline QByteArray settingsPairs(const QString &plainKey, const QString &plainValue, const QString &hostileKey,
    const QByteArray &hostileValue)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(ZEL_STREAM_VERSION);
    out << quint32(2) << plainKey << QVariant(plainValue) << hostileKey;
    return bytes + hostileValue;
}

} // namespace HostileVariants

#endif // HOSTILEVARIANTS_H
