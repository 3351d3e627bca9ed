/*
 * Walks a DIDL-Lite document token by token and builds one media object for each container or item
 * directly below the root. Depth decides what an element means: 1 is the root, 2 an object, 3 a
 * property of that object; anything deeper is passed over. A start tag at depth 3 picks the
 * property and keeps its attributes, the text after it is gathered, and the end tag stores both in
 * the current object. Finished objects collect in a local list that reaches the caller only when
 * the whole document was read without error.
 */
#include "zeldidlreader.h"

#include "zelpositioninfo.h"
#include "zelsafexmlreader.h"

namespace {
const QString didlNamespace = QStringLiteral("urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/");
const QString dcNamespace = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString upnpNamespace = QStringLiteral("urn:schemas-upnp-org:metadata-1-0/upnp/");
const QString dlnaNamespace = QStringLiteral("urn:schemas-dlna-org:metadata-1-0/");

// Returns false in every case, so a caller can set the reason and leave in one return statement. A
// null error means the caller does not want the reason.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Compares the local name, so an element matches whatever prefix it was written with. An empty
// namespace counts as DIDL-Lite, but a foreign one does not: an item element in the upnp namespace
// is no item here.
bool isDidlElement(const QXmlStreamReader &reader, QLatin1String name)
{
    const QStringView ns = reader.namespaceUri();
    return reader.name() == name && (ns == didlNamespace || ns.isEmpty());
}

// The properties of an object that are read; anything else is skipped.
enum class Property {
    None,
    Title,
    Creator,
    Artist,
    Album,
    Genre,
    Date,
    AlbumArt,
    LongDescription,
    OriginalTrackNumber,
    Class,
    Resource,
};

// The namespace is looked at before the name, so a title outside the dc namespace gives None and
// is skipped. The res element is tested last through isDidlElement, which also takes it without a
// namespace. An item nested in a container gives None as well, so its contents never mix with the
// container's.
Property propertyOf(const QXmlStreamReader &reader)
{
    const QStringView ns = reader.namespaceUri();
    const QStringView name = reader.name();
    if (ns == dcNamespace) {
        if (name == QLatin1String("title"))
            return Property::Title;
        if (name == QLatin1String("creator"))
            return Property::Creator;
        if (name == QLatin1String("date"))
            return Property::Date;
    } else if (ns == upnpNamespace) {
        if (name == QLatin1String("artist"))
            return Property::Artist;
        if (name == QLatin1String("album"))
            return Property::Album;
        if (name == QLatin1String("genre"))
            return Property::Genre;
        if (name == QLatin1String("albumArtURI"))
            return Property::AlbumArt;
        if (name == QLatin1String("longDescription"))
            return Property::LongDescription;
        if (name == QLatin1String("originalTrackNumber"))
            return Property::OriginalTrackNumber;
        if (name == QLatin1String("class"))
            return Property::Class;
    } else if (isDidlElement(reader, QLatin1String("res"))) {
        return Property::Resource;
    }
    return Property::None;
}

// Surrounding white space is allowed; empty text, a sign of minus or trailing letters give no
// value. A number above 4294967295 fails as well instead of wrapping round. An absent attribute
// arrives as empty text and so needs no test of its own.
std::optional<quint32> readUInt32(QStringView text)
{
    bool ok = false;
    const quint32 value = text.trimmed().toUInt(&ok);
    return ok ? std::optional<quint32>(value) : std::nullopt;
}

std::optional<quint64> readUInt64(QStringView text)
{
    bool ok = false;
    const quint64 value = text.trimmed().toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

// Takes 1, 0, true and false, the words in any letter case. Other text, an absent attribute
// included, gives no value, so callers can keep the field's default instead of reading it as
// false.
std::optional<bool> readFlag(QStringView text)
{
    const QStringView value = text.trimmed();
    if (value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (value == QLatin1String("0") || value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

// The object's kind must be set before this is called, since searchable and childCount are read
// for containers only.
void readObjectAttributes(const QXmlStreamAttributes &attributes, ZelMediaObject *object)
{
    object->id = attributes.value(QLatin1String("id")).toString();
    object->parentId = attributes.value(QLatin1String("parentID")).toString();
    if (const auto restricted = readFlag(attributes.value(QLatin1String("restricted"))))
        object->restricted = *restricted;
    if (object->kind == ZelMediaObject::Kind::Container) {
        if (const auto searchable = readFlag(attributes.value(QLatin1String("searchable"))))
            object->searchable = *searchable;
        if (attributes.hasAttribute(QLatin1String("childCount"))) {
            bool ok = false;
            // Read as a signed 64-bit number; text that is no number leaves childCount as it was.
            const qint64 count = attributes.value(QLatin1String("childCount")).trimmed().toLongLong(&ok);
            if (ok)
                object->childCount = count;
        }
    }
}

void readResourceAttributes(const QXmlStreamAttributes &attributes, ZelMediaResource *resource)
{
    resource->protocolInfo = attributes.value(QLatin1String("protocolInfo")).toString();
    resource->size = readUInt64(attributes.value(QLatin1String("size")));
    // Tested for presence first, so that a resource without a duration stays apart from one whose
    // duration was written but could not be read.
    if (attributes.hasAttribute(QLatin1String("duration"))) {
        const auto duration
            = ZelPositionInfo::parseTime(attributes.value(QLatin1String("duration")).toString());
        resource->durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    }
    resource->bitrate = readUInt32(attributes.value(QLatin1String("bitrate")));
    resource->bitsPerSample = readUInt32(attributes.value(QLatin1String("bitsPerSample")));
    resource->sampleFrequency = readUInt32(attributes.value(QLatin1String("sampleFrequency")));
}

// Sets a single-valued field from its first element only.
void setOnce(QString *field, bool *seen, const QString &text)
{
    if (!*seen) {
        *field = text;
        *seen = true;
    }
}
} // namespace

bool ZelDidlReader::parse(const QString &document, QList<ZelMediaObject> *objects, QString *error)
{
    // A UTF-8 form is never shorter than the text in UTF-16 units: a text
    // that long is refused before it is copied.
    if (document.size() > ZelSafeXmlReader::maxDocumentBytes) {
        // Cleared here too, so that a refused text leaves the list empty just as the other
        // overload does on failure.
        objects->clear();
        return fail(error, QStringLiteral("document too large"));
    }
    return parse(document.toUtf8(), objects, error);
}

bool ZelDidlReader::parse(const QByteArray &document, QList<ZelMediaObject> *objects, QString *error)
{
    // The caller's list is emptied before reading and filled after it, so broken XML gives an
    // empty list even when some objects before the error were complete. The pointer must not be
    // null.
    objects->clear();
    ZelSafeXmlReader reader(document);
    QList<ZelMediaObject> found;
    bool inDidl = false;
    bool inObject = false;
    ZelMediaObject object;
    // Which single-valued fields the current object has had.
    bool seenTitle = false, seenCreator = false, seenAlbum = false, seenDate = false, seenDescription = false,
         seenClass = false;
    Property property = Property::None;
    QXmlStreamAttributes propertyAttributes;
    QString text;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        QXmlStreamReader &r = reader.reader();
        const int depth = reader.depth();
        if (token == QXmlStreamReader::StartElement) {
            if (depth == 1) {
                // With any other root inDidl stays false, no object is ever opened, and the
                // reading ends as true with an empty list if the XML is well formed.
                inDidl = isDidlElement(r, QLatin1String("DIDL-Lite"));
            } else if (depth == 2 && inDidl) {
                const bool container = isDidlElement(r, QLatin1String("container"));
                inObject = container || isDidlElement(r, QLatin1String("item"));
                if (inObject) {
                    // A fresh object and cleared flags keep values of the previous sibling from
                    // leaking into this one. The kind comes before the attributes because
                    // readObjectAttributes depends on it.
                    object = ZelMediaObject();
                    object.kind = container ? ZelMediaObject::Kind::Container : ZelMediaObject::Kind::Item;
                    readObjectAttributes(r.attributes(), &object);
                    seenTitle = seenCreator = seenAlbum = seenDate = seenDescription = seenClass = false;
                }
            } else if (depth == 3 && inObject) {
                property = propertyOf(r);
                // Kept until the end tag, because role, profileID, name and the res attributes are
                // needed only once the text is complete.
                propertyAttributes = r.attributes();
                text.clear();
            }
        } else if ((token == QXmlStreamReader::Characters) && depth == 3 && property != Property::None) {
            // Text may arrive in several pieces, so it is appended. Only characters directly in
            // the property count: for a title holding "a", a child element with "b" and then "c",
            // the result is "ac".
            text += r.text();
        } else if (token == QXmlStreamReader::EndElement && inObject) {
            // An end tag has the same depth as its start tag, so depth 2 closes the object itself
            // and depth 3 one of its properties.
            if (depth == 2) {
                found.append(object);
                inObject = false;
            } else if (depth == 3) {
                switch (property) {
                case Property::None:
                    break;
                case Property::Title:
                    setOnce(&object.title, &seenTitle, text);
                    break;
                case Property::Creator:
                    setOnce(&object.creator, &seenCreator, text);
                    break;
                case Property::Artist:
                    // Artists, genres, album art and resources may repeat; each is kept, in
                    // document order.
                    object.artists.append(
                        { text, propertyAttributes.value(QLatin1String("role")).toString() });
                    break;
                case Property::Album:
                    setOnce(&object.album, &seenAlbum, text);
                    break;
                case Property::Genre:
                    object.genres.append(text);
                    break;
                case Property::Date:
                    setOnce(&object.date, &seenDate, text);
                    break;
                case Property::AlbumArt:
                    // Addresses and the class are trimmed because white space around them, as in
                    // an indented document, is not part of the value; titles and names keep
                    // theirs. The profile is looked up by namespace, so its prefix may be any.
                    object.albumArts.append({ text.trimmed(),
                        propertyAttributes.value(dlnaNamespace, QLatin1String("profileID")).toString() });
                    break;
                case Property::LongDescription:
                    setOnce(&object.longDescription, &seenDescription, text);
                    break;
                case Property::OriginalTrackNumber:
                    // The value itself serves as the flag here, so the first readable number wins:
                    // "x" followed by "5" gives 5.
                    if (!object.originalTrackNumber)
                        object.originalTrackNumber = readUInt32(text);
                    break;
                case Property::Class:
                    if (!seenClass) {
                        seenClass = true;
                        object.objectClass = text.trimmed();
                        object.objectClassName = propertyAttributes.value(QLatin1String("name")).toString();
                    }
                    break;
                case Property::Resource: {
                    ZelMediaResource resource;
                    resource.uri = text.trimmed();
                    readResourceAttributes(propertyAttributes, &resource);
                    object.resources.append(resource);
                    break;
                }
                }
                // Without this, children of a later element at depth 2 that is no object would
                // still have their text gathered for the last property.
                property = Property::None;
            }
        }
    }
    if (reader.hasError())
        return fail(error, reader.errorString());
    *objects = found;
    return true;
}
