#ifndef NAMETEMPLATE_H
#define NAMETEMPLATE_H

#include <QString>

// The matching key of a name: only the UTF-16 units that are letters or
// numbers stay, then the rest is lower-cased ("AC/DC", "ac-dc" -> "acdc").
// Nothing else is folded: no articles trimmed, no accents removed, no
// normalisation. Every Template column of the database holds it, and names are
// found by it, so changing it splits or joins stored entries.
QString nameTemplate(const QString &name);

#endif // NAMETEMPLATE_H
