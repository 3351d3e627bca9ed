/*
 * Parses the sizes a peer states for an HTTP body and refuses what is not a plain non-negative
 * number; a chunk size is then judged against the room left.
 */
#include "zelhttpbodysize.h"

bool ZelHttpBodySize::readLength(const QByteArray &text, int base, qint64 *value)
{
    if (text.isEmpty() || text.size() > 16)
        return false;
    bool ok = false;
    const qint64 number = text.toLongLong(&ok, base);
    // Sixteen hex digits can still exceed qint64: ffffffffffffffff leaves ok false.
    if (!ok || number < 0 || text.startsWith('+') || text.startsWith('-'))
        return false;
    *value = number;
    return true;
}

ZelHttpBodySize::Chunk ZelHttpBodySize::readChunkSize(const QByteArray &line, qint64 room, qint64 *size)
{
    const qsizetype semicolon = line.indexOf(';');
    if (!readLength((semicolon < 0 ? line : line.left(semicolon)).trimmed(), 16, size))
        return Chunk::Malformed;
    if (*size == 0)
        return Chunk::Last;
    // Compared with what is left, never added to what is there.
    if (*size > room)
        return Chunk::TooLarge;
    return Chunk::Data;
}
