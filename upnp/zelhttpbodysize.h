#ifndef ZELHTTPBODYSIZE_H
#define ZELHTTPBODYSIZE_H

#include <QByteArray>
#include <QtGlobal>

// The numbers a peer sizes an HTTP body with: a Content-Length and the size
// line of each chunk. Both ends of the kit's HTTP read them here, so a size
// is always bounded by what the body may still take before anything is
// added to it: a size near the top of its range would overflow the sum.
class ZelHttpBodySize
{
public:
    enum class Chunk {
        Data, // a chunk of *size bytes follows
        Last, // the zero-size chunk that ends the body
        Malformed,
        TooLarge, // larger than the room the body has left
    };

    // A length in the given base: digits only (no sign, no space), at most
    // 16 of them.
    static bool readLength(const QByteArray &text, int base, qint64 *value);
    // A chunk-size line without its CRLF; extensions after ';' are ignored.
    // room is how many bytes the body may still grow by.
    static Chunk readChunkSize(const QByteArray &line, qint64 room, qint64 *size);
};

#endif // ZELHTTPBODYSIZE_H
