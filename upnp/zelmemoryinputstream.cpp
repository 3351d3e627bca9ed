/*
 * Reads a byte array through the input stream interface. The position never passes the end of the
 * data, which keeps the subtractions in read and getAvailable from wrapping around.
 */
#include "zelmemoryinputstream.h"

#include "zelupnpresult.h"

#include <cstring>

ZelMemoryInputStream::ZelMemoryInputStream(const QByteArray &data)
    : m_data(data)
{ }

int ZelMemoryInputStream::read(char *buffer, qint64 maxBytes, qint64 *bytesRead)
{
    // Cleared first, so that a failed read also reports 0 bytes.
    if (bytesRead)
        *bytesRead = 0;
    const quint64 size = quint64(m_data.size());
    if (maxBytes < 0 || !buffer)
        return ZelUpnpResult::InternalError;
    if (m_position >= size)
        return ZelUpnpResult::ReadFailed;
    // With 10 bytes and the position at 8, a request for 5 yields 2; the next read then returns
    // ReadFailed.
    const qint64 count = qint64(qMin<quint64>(quint64(maxBytes), size - m_position));
    std::memcpy(buffer, m_data.constData() + m_position, size_t(count));
    m_position += quint64(count);
    if (bytesRead)
        *bytesRead = count;
    return ZelUpnpResult::Success;
}

int ZelMemoryInputStream::seek(quint64 position)
{
    // Seeking exactly to the end is allowed.
    if (position > quint64(m_data.size()))
        return ZelUpnpResult::InternalError;
    m_position = position;
    return ZelUpnpResult::Success;
}

int ZelMemoryInputStream::tell(quint64 &position)
{
    position = m_position;
    return ZelUpnpResult::Success;
}

int ZelMemoryInputStream::getSize(quint64 &size)
{
    size = quint64(m_data.size());
    return ZelUpnpResult::Success;
}

int ZelMemoryInputStream::getAvailable(quint64 &available)
{
    available = quint64(m_data.size()) - m_position;
    return ZelUpnpResult::Success;
}
