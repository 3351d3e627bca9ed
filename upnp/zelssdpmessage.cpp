/*
 * Turns a received datagram into a start line and headers, and back into bytes for sending.
 */
#include "zelssdpmessage.h"

#include <QList>

bool ZelSsdpMessage::parse(const QByteArray &datagram, ZelSsdpMessage *message)
{
    if (datagram.size() > maxDatagramSize)
        return false;
    // Splitting at the newline and trimming accepts lines ended by a bare newline as well as by CR
    // LF.
    const QList<QByteArray> lines = datagram.split('\n');
    if (lines.isEmpty())
        return false;
    message->startLine = lines.first().trimmed();
    message->headers = ZelHttpHeaders();
    if (message->startLine.isEmpty())
        return false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            break;
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        // Lines without a name before a colon are skipped above and do not count; the 41st real
        // field fails the datagram.
        if (message->headers.count() >= maxHeaderCount)
            return false;
        message->headers.add(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return true;
}

QByteArray ZelSsdpMessage::toDatagram() const
{
    QByteArray text = startLine + "\r\n";
    for (const ZelHttpHeaders::Field &field : headers.fields())
        text += field.first + ": " + field.second + "\r\n";
    return text + "\r\n";
}
