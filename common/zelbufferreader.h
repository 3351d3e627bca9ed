#ifndef ZELBUFFERREADER_H
#define ZELBUFFERREADER_H

#include <QDataStream>
#include <QDateTime>
#include <QString>
#include <QtEndian>
#include <QtGlobal>

class QBuffer;

// Reads values from a data stream over an in-memory buffer (the form every
// reply payload arrives in) straight from the buffer's bytes, without a
// device call per value: a full track list holds millions of them. Integers,
// booleans and strings are decoded here exactly as the stream decodes them
// at ZEL_STREAM_VERSION, including a value cut short by the end of the data
// (zeros, a null string, ReadPastEnd) and a string of odd byte length
// (ReadCorruptData, nothing more taken); any other type is handed to the
// stream itself at the same position. The stream's status follows every
// failure as it happens, and its device is moved to where the reading
// stopped when the reader is destroyed.
//
// The reader works only over a readable buffer device at the system's
// stream version and byte order, with no failure or transaction pending;
// elsewhere isActive() is false and the stream must be read as before.
class ZelBufferReader
{
public:
    explicit ZelBufferReader(QDataStream &stream);
    ~ZelBufferReader();
    ZelBufferReader(const ZelBufferReader &) = delete;
    ZelBufferReader &operator=(const ZelBufferReader &) = delete;

    bool isActive() const { return m_buffer != nullptr; }
    bool atEnd() const { return m_pos >= m_size; }
    QDataStream::Status status() const { return m_status; }

    ZelBufferReader &operator>>(qint64 &value) { return readInteger(value); }
    ZelBufferReader &operator>>(quint64 &value) { return readInteger(value); }
    ZelBufferReader &operator>>(qint32 &value) { return readInteger(value); }
    ZelBufferReader &operator>>(quint32 &value) { return readInteger(value); }
    ZelBufferReader &operator>>(qint16 &value) { return readInteger(value); }
    ZelBufferReader &operator>>(quint16 &value) { return readInteger(value); }
    ZelBufferReader &operator>>(qint8 &value) { return readInteger(value); }
    ZelBufferReader &operator>>(quint8 &value) { return readInteger(value); }
    ZelBufferReader &operator>>(bool &value);
    ZelBufferReader &operator>>(QString &value);
    // Through the stream; a date written just before (or just before the
    // one before) is copied instead of read again: a list's dates often
    // repeat.
    ZelBufferReader &operator>>(QDateTime &value);

    // Any other value, read by the stream at the reader's position.
    template <typename T> ZelBufferReader &readThroughStream(T &value)
    {
        handOver();
        *m_stream >> value;
        takeBack();
        return *this;
    }

private:
    template <typename T> ZelBufferReader &readInteger(T &value)
    {
        if (m_size - m_pos < qsizetype(sizeof(T))) {
            value = 0;
            failPastEnd();
            return *this;
        }
        value = qFromBigEndian<T>(m_data + m_pos);
        m_pos += sizeof(T);
        return *this;
    }
    void failPastEnd();
    void fail(QDataStream::Status status);
    void handOver();
    void takeBack();

    struct RecentDate
    {
        char bytes[9] = {};
        QDateTime value;
        bool held = false;
    };

    QDataStream *m_stream = nullptr;
    QBuffer *m_buffer = nullptr;
    const char *m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_pos = 0;
    QDataStream::Status m_status = QDataStream::Ok;
    RecentDate m_recentDates[2];
    int m_nextRecent = 0;
};

// Any value without a reading of its own goes through the stream.
template <typename T> ZelBufferReader &operator>>(ZelBufferReader &reader, T &value)
{
    return reader.readThroughStream(value);
}

#endif // ZELBUFFERREADER_H
