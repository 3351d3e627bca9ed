#include "zelhttprange.h"

namespace {
// Reads a decimal number that must fit into 63 bits (file offsets are
// signed 64-bit); false for anything else, an overflow included.
bool readNumber(const QByteArray &text, quint64 *value)
{
    if (text.isEmpty() || text.size() > 19)
        return false;
    quint64 result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + quint64(c - '0');
    }
    if (result > quint64(std::numeric_limits<qint64>::max()))
        return false;
    *value = result;
    return true;
}

ZelHttpRange unsatisfiable()
{
    ZelHttpRange range;
    range.kind = ZelHttpRange::Kind::Unsatisfiable;
    return range;
}
} // namespace

ZelHttpRange ZelHttpRange::parse(const QByteArray &header, quint64 size)
{
    ZelHttpRange range;
    const QByteArray value = header.trimmed();
    // Units are compared without regard to case ("Bytes=" from some players).
    if (value.size() < 6 || qstrnicmp(value.constData(), "bytes=", 6) != 0)
        return range;
    const QByteArray rangeSet = value.mid(6).trimmed();
    if (rangeSet.contains(','))
        return range;
    const int dash = rangeSet.indexOf('-');
    if (dash < 0)
        return range;
    const QByteArray from = rangeSet.left(dash).trimmed();
    const QByteArray to = rangeSet.mid(dash + 1).trimmed();
    quint64 a = 0, b = 0;
    if (from.isEmpty()) {
        // -n: the last n bytes; "-0" asks for nothing.
        if (!readNumber(to, &b) || b == 0 || size == 0)
            return unsatisfiable();
        range.kind = Kind::Partial;
        range.first = b >= size ? 0 : size - b;
        range.last = size - 1;
        return range;
    }
    if (!readNumber(from, &a))
        return unsatisfiable();
    if (to.isEmpty()) {
        b = size == 0 ? 0 : size - 1;
    } else {
        if (!readNumber(to, &b) || b < a)
            return unsatisfiable();
        if (size > 0 && b >= size)
            b = size - 1;
    }
    if (a >= size)
        return unsatisfiable();
    range.kind = Kind::Partial;
    range.first = a;
    range.last = b;
    return range;
}
