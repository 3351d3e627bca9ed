#ifndef ZELDIDLREADER_H
#define ZELDIDLREADER_H

#include "zelmediaobject.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Reads a DIDL-Lite document back into media objects: what a renderer
// reports as its track metadata, the document it was given or one of its
// own. The document comes from a peer: it is read through ZelSafeXmlReader,
// so a document type declaration, an entity reference, more than
// ZelSafeXmlReader::maxDocumentBytes, elements nested deeper than
// ZelSafeXmlReader::maxDepth or a start tag with more than
// ZelSafeXmlReader::maxAttributes attributes end the reading as broken XML.
class ZelDidlReader
{
public:
    // The containers and items directly under the DIDL-Lite root, in
    // document order, with the fields toDidl writes. False, with the reason
    // in error, for text that is not well-formed XML or is refused; true with
    // an empty list for XML that holds no DIDL-Lite object.
    //
    // Elements are matched by namespace: the DIDL-Lite ones (the root, item,
    // container, res) in the DIDL-Lite namespace or in none, since some
    // renderers leave the default namespace out; dc: and upnp: ones in their
    // own. A number that cannot be read is left unset; a duration that cannot
    // be read is 0. Unknown elements and attributes are skipped.
    static bool parse(const QByteArray &document, QList<ZelMediaObject> *objects, QString *error = nullptr);
    static bool parse(const QString &document, QList<ZelMediaObject> *objects, QString *error = nullptr);
};

#endif // ZELDIDLREADER_H
