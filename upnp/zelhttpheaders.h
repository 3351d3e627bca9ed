#ifndef ZELHTTPHEADERS_H
#define ZELHTTPHEADERS_H

#include <QByteArray>
#include <QList>
#include <QPair>

// HTTP header fields in arrival (or insertion) order. Names compare without
// regard to letter case; values are kept byte for byte.
class ZelHttpHeaders
{
public:
    using Field = QPair<QByteArray, QByteArray>;

    const QList<Field> &fields() const { return m_fields; }
    int count() const { return int(m_fields.size()); }
    bool contains(const QByteArray &name) const;
    // The first value of the name; empty when absent.
    QByteArray value(const QByteArray &name) const;
    QList<QByteArray> values(const QByteArray &name) const;

    void add(const QByteArray &name, const QByteArray &value);
    // Replaces every field of the name by one, kept at the first one's place.
    void set(const QByteArray &name, const QByteArray &value);
    void remove(const QByteArray &name);

private:
    QList<Field> m_fields;
};

#endif // ZELHTTPHEADERS_H
