#ifndef PKTHEAD_H
#define PKTHEAD_H

#include <QByteArray>
#include <QtGlobal>

constexpr quint32 MAGIC_NUMBER = 0x20110120;
constexpr int pktHeadSize = 32;

// Largest payload a packet may announce, in either direction. The biggest
// packets are whole track lists (the full dump of a library, tag edits over
// it); 256 MiB holds about 100,000 complete track records with long paths
// and names, well above any home library, while a peer cannot make the other
// end reserve gigabytes with one header.
constexpr quint32 MAX_PACKET_DATA_SIZE = 256u * 1024u * 1024u;

// The header in front of every packet of the frontend-server link. On the
// wire every field is little-endian (the payload behind it is a big-endian
// data stream); in memory the fields are plain numbers, and toBytes() and
// fromBytes() do the conversion, so the layout never depends on the host.
//
//   offset 0  magicNumber   4    offset 12 seqNumber     4
//   offset 4  checksum      4    offset 16 dataSize      4
//   offset 8  constOne (1)  1    offset 20 dataChecksum  4
//   offset 9  constThree(3) 1    offset 24 reserved      8 (zero)
//   offset 10 taskType      2
struct pktHead
{
    pktHead();

    quint32 magicNumber;
    quint32 checksum;
    quint8 constOne;
    quint8 constThree;
    quint16 taskType;
    quint32 seqNumber;
    quint32 dataSize;
    quint32 dataChecksum;
    quint8 reserved[8];

    QByteArray toBytes() const;
    // Reads the 32 bytes at data; no field is checked.
    static pktHead fromBytes(const char *data);
};

// A fresh header: the magic number, the bytes 1 and 3, zero everywhere else.
void initPacketHeader(pktHead &head);

// 0 for no bytes; otherwise h = 1, then h = h * 257 + byte for every byte,
// wrapping at 32 bits.
quint32 packetChecksum(const char *data, qint64 length);
quint32 payloadChecksum(const QByteArray &payload);

// The header of a packet carrying the payload, its own checksum included:
// type (low 16 bits), sequence number, payload size and checksum are set, then
// the header checksum is taken over the 32 bytes with the checksum field 0.
pktHead makePacketHeader(int taskType, quint32 seqNumber, const QByteArray &payload);

#endif // PKTHEAD_H
