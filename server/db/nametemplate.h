#ifndef NAMETEMPLATE_H
#define NAMETEMPLATE_H

#include <QString>
#include <QVariant>

// The matching key of a name: only the UTF-16 units that are letters or
// numbers stay, then the rest is lower-cased ("AC/DC", "ac-dc" -> "acdc").
// Nothing else is folded: no articles trimmed, no accents removed, no
// normalisation. Every Template column of the database holds it, and names are
// found by it, so changing it splits or joins stored entries.
QString nameTemplate(const QString &name);

// The value a Template column gets for the name: its template, or NULL when
// the template is empty (a name of symbols only, "!!!"), so that such names
// never match one another.
QVariant storedNameTemplate(const QString &name);

#endif // NAMETEMPLATE_H
