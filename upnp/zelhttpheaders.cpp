/*
 * Keeps header fields in a plain list searched from the front, which preserves order and allows
 * repeated names. Lookups and changes share one case-blind name comparison, and add() is the way
 * to get a second field of the same name.
 */
#include "zelhttpheaders.h"

namespace {
bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

bool ZelHttpHeaders::contains(const QByteArray &name) const
{
    for (const Field &field : m_fields)
        if (sameName(field.first, name))
            return true;
    return false;
}

// An empty result can also mean a field with an empty value; contains() tells the two apart.
QByteArray ZelHttpHeaders::value(const QByteArray &name) const
{
    for (const Field &field : m_fields)
        if (sameName(field.first, name))
            return field.second;
    return {};
}

QList<QByteArray> ZelHttpHeaders::values(const QByteArray &name) const
{
    QList<QByteArray> result;
    for (const Field &field : m_fields)
        if (sameName(field.first, name))
            result.append(field.second);
    return result;
}

void ZelHttpHeaders::add(const QByteArray &name, const QByteArray &value)
{
    m_fields.append({ name, value });
}

// With A: 1, B: 2, a: 3, setting A to 9 leaves A: 9, B: 2.
void ZelHttpHeaders::set(const QByteArray &name, const QByteArray &value)
{
    bool placed = false;
    for (qsizetype i = 0; i < m_fields.size();) {
        if (sameName(m_fields[i].first, name)) {
            if (!placed) {
                m_fields[i] = { name, value };
                placed = true;
                ++i;
            } else {
                // The next field moves into index i, so i must stay put.
                m_fields.removeAt(i);
            }
        } else {
            ++i;
        }
    }
    if (!placed)
        m_fields.append({ name, value });
}

void ZelHttpHeaders::remove(const QByteArray &name)
{
    m_fields.removeIf([&](const Field &field) { return sameName(field.first, name); });
}
