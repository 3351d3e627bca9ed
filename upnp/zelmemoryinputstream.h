#ifndef ZELMEMORYINPUTSTREAM_H
#define ZELMEMORYINPUTSTREAM_H

#include "zelinputstream.h"

#include <QByteArray>

// An input stream over a byte array, for documents generated in memory.
class ZelMemoryInputStream : public ZelInputStream
{
public:
    explicit ZelMemoryInputStream(const QByteArray &data);

    int read(char *buffer, qint64 maxBytes, qint64 *bytesRead) override;
    int seek(quint64 position) override;
    int tell(quint64 &position) override;
    int getSize(quint64 &size) override;
    int getAvailable(quint64 &available) override;

private:
    QByteArray m_data;
    quint64 m_position = 0;
};

#endif // ZELMEMORYINPUTSTREAM_H
