#include "pkthead.h"

#include <QtEndian>

#include <cstring>

pktHead::pktHead()
{
    initPacketHeader(*this);
}

QByteArray pktHead::toBytes() const
{
    QByteArray bytes(pktHeadSize, '\0');
    char *out = bytes.data();
    qToLittleEndian(magicNumber, out);
    qToLittleEndian(checksum, out + 4);
    out[8] = char(constOne);
    out[9] = char(constThree);
    qToLittleEndian(taskType, out + 10);
    qToLittleEndian(seqNumber, out + 12);
    qToLittleEndian(dataSize, out + 16);
    qToLittleEndian(dataChecksum, out + 20);
    std::memcpy(out + 24, reserved, sizeof reserved);
    return bytes;
}

pktHead pktHead::fromBytes(const char *data)
{
    pktHead head;
    head.magicNumber = qFromLittleEndian<quint32>(data);
    head.checksum = qFromLittleEndian<quint32>(data + 4);
    head.constOne = quint8(data[8]);
    head.constThree = quint8(data[9]);
    head.taskType = qFromLittleEndian<quint16>(data + 10);
    head.seqNumber = qFromLittleEndian<quint32>(data + 12);
    head.dataSize = qFromLittleEndian<quint32>(data + 16);
    head.dataChecksum = qFromLittleEndian<quint32>(data + 20);
    std::memcpy(head.reserved, data + 24, sizeof head.reserved);
    return head;
}

void initPacketHeader(pktHead &head)
{
    head.magicNumber = MAGIC_NUMBER;
    head.checksum = 0;
    head.constOne = 1;
    head.constThree = 3;
    head.taskType = 0;
    head.seqNumber = 0;
    head.dataSize = 0;
    head.dataChecksum = 0;
    std::memset(head.reserved, 0, sizeof head.reserved);
}

quint32 packetChecksum(const char *data, qint64 length)
{
    if (!data || length <= 0)
        return 0;
    // h = h * 257 + byte, eight bytes a step: unrolled, h waits for one
    // multiplication per step instead of eight (all modulo 2^32, so the sum
    // is the same), which counts on a reply of tens of megabytes.
    constexpr quint32 p1 = 257u;
    constexpr quint32 p2 = p1 * p1;
    constexpr quint32 p3 = p2 * p1;
    constexpr quint32 p4 = p3 * p1;
    constexpr quint32 p5 = p4 * p1;
    constexpr quint32 p6 = p5 * p1;
    constexpr quint32 p7 = p6 * p1;
    constexpr quint32 p8 = p7 * p1;
    quint32 h = 1;
    const auto *bytes = reinterpret_cast<const uchar *>(data);
    qint64 i = 0;
    for (; i + 8 <= length; i += 8) {
        const uchar *b = bytes + i;
        h = h * p8 + (b[0] * p7 + b[1] * p6 + b[2] * p5 + b[3] * p4)
            + (b[4] * p3 + b[5] * p2 + b[6] * p1 + quint32(b[7]));
    }
    for (; i < length; ++i)
        h = h * p1 + bytes[i];
    return h;
}

quint32 payloadChecksum(const QByteArray &payload)
{
    return packetChecksum(payload.constData(), payload.size());
}

pktHead makePacketHeader(int taskType, quint32 seqNumber, const QByteArray &payload)
{
    pktHead head;
    head.taskType = quint16(taskType & 0xFFFF);
    head.seqNumber = seqNumber;
    head.dataSize = quint32(payload.size());
    head.dataChecksum = payloadChecksum(payload);
    const QByteArray bytes = head.toBytes();
    head.checksum = packetChecksum(bytes.constData(), bytes.size());
    return head;
}
