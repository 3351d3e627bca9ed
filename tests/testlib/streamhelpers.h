#ifndef STREAMHELPERS_H
#define STREAMHELPERS_H

// Helpers for tests of stream forms: write a value at the system's stream
// version, and build expected bytes by hand, big-endian, without QDataStream.
// Texts written one after another, as discovery datagrams carry them, are
// made and read back with streamTexts() and readTexts().

#include "zelstream.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QtEndian>

// The values one after the other, as a request or reply carries them.
template <typename... Values> QByteArray payloadOf(const Values &...values)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(ZEL_STREAM_VERSION);
    (stream << ... << values);
    return bytes;
}

template <typename T> QByteArray streamBytes(const T &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(ZEL_STREAM_VERSION);
    stream << value;
    return bytes;
}

template <typename T> T readBytes(const QByteArray &bytes)
{
    QDataStream stream(bytes);
    stream.setVersion(ZEL_STREAM_VERSION);
    T value;
    stream >> value;
    return value;
}

inline QByteArray streamTexts(const QStringList &texts)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(ZEL_STREAM_VERSION);
    for (const QString &text : texts)
        stream << text;
    return bytes;
}

// Every whole text, in order; a broken or cut-off one ends the list.
inline QStringList readTexts(const QByteArray &bytes)
{
    QDataStream stream(bytes);
    stream.setVersion(ZEL_STREAM_VERSION);
    QStringList texts;
    while (!stream.atEnd()) {
        QString text;
        stream >> text;
        if (stream.status() != QDataStream::Ok)
            break;
        texts << text;
    }
    return texts;
}

class ByteBuilder
{
public:
    ByteBuilder &u8(quint8 value)
    {
        m_bytes.append(char(value));
        return *this;
    }
    ByteBuilder &b(bool value) { return u8(value ? 1 : 0); }
    ByteBuilder &u32(quint32 value)
    {
        char raw[4];
        qToBigEndian(value, raw);
        m_bytes.append(raw, 4);
        return *this;
    }
    ByteBuilder &i32(qint32 value) { return u32(quint32(value)); }
    ByteBuilder &i64(qint64 value)
    {
        char raw[8];
        qToBigEndian(value, raw);
        m_bytes.append(raw, 8);
        return *this;
    }
    ByteBuilder &u64(quint64 value) { return i64(qint64(value)); }
    // A text: its byte count, then UTF-16 big-endian; a null text is 0xFFFFFFFF.
    ByteBuilder &str(const QString &text)
    {
        if (text.isNull())
            return u32(0xFFFFFFFFu);
        u32(quint32(text.size() * 2));
        for (QChar c : text) {
            u8(quint8(c.unicode() >> 8));
            u8(quint8(c.unicode() & 0xFF));
        }
        return *this;
    }
    ByteBuilder &raw(const QByteArray &bytes)
    {
        m_bytes.append(bytes);
        return *this;
    }
    ByteBuilder &hex(const char *hexText) { return raw(QByteArray::fromHex(hexText)); }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

#endif // STREAMHELPERS_H
