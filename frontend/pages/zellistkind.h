#ifndef ZELLISTKIND_H
#define ZELLISTKIND_H

#include <QString>

// The tag-value lists the list editor edits. The kind name is what the
// requests carry; only genres have sub-items (sub-genres).
enum ZelListKind {
    lkUnknown = 0,
    lkArtist = 1,
    lkComposer = 2,
    lkGrouping = 3,
    lkGenre = 4,
    lkConductor = 5,
    lkInstrument = 6,
    lkOrchestra = 7,
};

// "unknown", "artist", ... "orchestra"; empty for a value above 7.
QString listKindName(int kind);
// The kind of an exact (case-sensitive) name; lkUnknown for any other text.
ZelListKind listKindFromName(const QString &name);

#endif // ZELLISTKIND_H
