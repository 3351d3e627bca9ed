#include "zelbufferreader.h"

#include "zelstream.h"

#include <QBuffer>

#include <cstring>

namespace {

// A stream date at this version: the day (4 bytes), the time of day (4) and
// the kind of time it is, local, UTC, offset or zone (1).
constexpr qsizetype DATE_BYTES = 9;

} // namespace

ZelBufferReader::ZelBufferReader(QDataStream &stream)
{
    auto *buffer = qobject_cast<QBuffer *>(stream.device());
    if (!buffer || !buffer->isReadable() || buffer->isTransactionStarted()
        || (buffer->openMode() & QIODevice::Text) || stream.status() != QDataStream::Ok
        || stream.version() != ZEL_STREAM_VERSION || stream.byteOrder() != QDataStream::BigEndian)
        return;
    const QByteArray &bytes = buffer->data();
    const qint64 pos = buffer->pos();
    if (pos < 0 || pos > bytes.size())
        return;
    m_stream = &stream;
    m_buffer = buffer;
    m_data = bytes.constData();
    m_size = bytes.size();
    m_pos = qsizetype(pos);
}

ZelBufferReader::~ZelBufferReader()
{
    if (m_buffer && m_buffer->pos() != m_pos)
        m_buffer->seek(m_pos);
}

ZelBufferReader &ZelBufferReader::operator>>(bool &value)
{
    qint8 byte = 0;
    readInteger(byte);
    value = byte != 0;
    return *this;
}

ZelBufferReader &ZelBufferReader::operator>>(QString &value)
{
    quint32 bytes = 0;
    readInteger(bytes);
    if (bytes == 0xFFFFFFFF) {
        value = QString();
        return *this;
    }
    if (bytes == 0) {
        // Empty, not null, as the stream reads it (also after a count cut
        // short).
        value = QString(QLatin1StringView(""));
        return *this;
    }
    if (bytes & 1) {
        value.clear();
        fail(QDataStream::ReadCorruptData);
        return *this;
    }
    if (m_size - m_pos < qsizetype(bytes)) {
        // The stream takes what there is before it gives up.
        value.clear();
        m_pos = m_size;
        failPastEnd();
        return *this;
    }
    const qsizetype length = qsizetype(bytes / 2);
    // A text of its own with room enough is written over; any other is
    // made anew at its exact size, without a copy of what it held.
    if (value.isDetached() && value.capacity() >= length)
        value.resize(length);
    else
        value = QString(length, Qt::Uninitialized);
    qFromBigEndian<char16_t>(m_data + m_pos, length, value.data());
    m_pos += qsizetype(bytes);
    return *this;
}

ZelBufferReader &ZelBufferReader::operator>>(QDateTime &value)
{
    const bool whole = m_size - m_pos >= DATE_BYTES;
    if (whole) {
        for (const RecentDate &recent : m_recentDates) {
            if (recent.held && std::memcmp(recent.bytes, m_data + m_pos, DATE_BYTES) == 0) {
                value = recent.value;
                m_pos += DATE_BYTES;
                return *this;
            }
        }
    }
    const qsizetype from = m_pos;
    const bool wasOk = m_status == QDataStream::Ok;
    readThroughStream(value);
    // Only a date read cleanly from exactly these bytes is reused.
    if (whole && wasOk && m_status == QDataStream::Ok && m_pos - from == DATE_BYTES) {
        RecentDate &recent = m_recentDates[m_nextRecent];
        std::memcpy(recent.bytes, m_data + from, DATE_BYTES);
        recent.value = value;
        recent.held = true;
        m_nextRecent = (m_nextRecent + 1) % 2;
    }
    return *this;
}

void ZelBufferReader::failPastEnd()
{
    // What the stream takes of a value cut short: the rest of the data.
    m_pos = m_size;
    fail(QDataStream::ReadPastEnd);
}

void ZelBufferReader::fail(QDataStream::Status status)
{
    // The first failure stands, as in the stream.
    if (m_status != QDataStream::Ok)
        return;
    m_status = status;
    m_stream->setStatus(status);
}

void ZelBufferReader::handOver()
{
    if (m_buffer->pos() != m_pos)
        m_buffer->seek(m_pos);
}

void ZelBufferReader::takeBack()
{
    m_pos = qsizetype(m_buffer->pos());
    m_status = m_stream->status();
}
