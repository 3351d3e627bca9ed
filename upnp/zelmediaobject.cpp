/*
 * Writes a media object as one DIDL-Lite element, straight into a byte array. toDidl reads the
 * filter text and passes it to appendDidl, which adds the start tag, the properties and the end
 * tag in a fixed order. Small helpers write attributes and elements, and the type of a value picks
 * the appendValue overload that escapes it, formats it as a number or copies it as it stands.
 * Optional properties must be both set and allowed by the filter; the required ones skip that
 * test.
 */
#include "zelmediaobject.h"

#include "zeldidl.h"

#include <charconv>
#include <type_traits>

namespace {
// The value is written as it stands: numbers and other texts that need no
// escaping.
void appendValue(QByteArray &out, const QByteArray &value)
{
    out += value;
}

// The object's QString fields end up here, while literals such as "1" convert to QByteArray and
// are copied unescaped. A text that may hold markup characters must therefore not be passed as a
// QByteArray.
void appendValue(QByteArray &out, QStringView value)
{
    ZelDidl::appendEscaped(out, value);
}

// A number in decimal digits, written straight into the document: a
// listing writes several for each of its items.
template <typename Number, typename = std::enable_if_t<std::is_integral_v<Number>>>
void appendValue(QByteArray &out, Number value)
{
    // The longest 64-bit number takes 20 characters, sign included, so to_chars has room for each
    // value. It writes no terminating null, which is why the length is passed to append.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end - digits);
}

// Only the value can be escaped; the name is copied as it is and must be a valid XML name.
template <typename Value> void attribute(QByteArray &out, const char *name, const Value &value)
{
    out += ' ';
    out += name;
    out += "=\"";
    appendValue(out, value);
    out += '"';
}

template <typename Value> void element(QByteArray &out, const char *name, const Value &text)
{
    out += '<';
    out += name;
    out += '>';
    appendValue(out, text);
    out += "</";
    out += name;
    out += '>';
}

// The property of a container's or item's own attribute, as filters name it.
bool allowsObjectAttribute(const ZelDidl::Filter &filter, const QString &kind, const QString &name)
{
    // For childCount of a container, either "@childCount" or "container@childCount" in the filter
    // is enough.
    return filter.allows(QLatin1Char('@') + name) || filter.allows(kind + QLatin1Char('@') + name);
}
} // namespace

QByteArray ZelMediaObject::toDidl(const QString &filterText) const
{
    QByteArray out;
    appendDidl(out, ZelDidl::Filter(filterText));
    return out;
}

void ZelMediaObject::appendDidl(QByteArray &out, const ZelDidl::Filter &filter) const
{
    const bool container = kind == Kind::Container;
    const QString tag = container ? QStringLiteral("container") : QStringLiteral("item");
    const char *const tagName = container ? "container" : "item";
    out += '<';
    out += tagName;
    // These three are written without asking the filter, as are the title and the class below.
    attribute(out, "id", id);
    attribute(out, "parentID", parentId);
    attribute(out, "restricted", restricted ? "1" : "0");
    if (container) {
        if (allowsObjectAttribute(filter, tag, QStringLiteral("searchable")))
            attribute(out, "searchable", searchable ? "1" : "0");
        // Tests whether a count was set, not its value: an empty container with a count of 0 still
        // gets childCount="0", and an unknown count is left out.
        if (childCount && allowsObjectAttribute(filter, tag, QStringLiteral("childCount")))
            attribute(out, "childCount", *childCount);
    }
    // Closes the start tag, so the object's own attributes have to be written before this point.
    out += '>';

    element(out, "dc:title", title);
    if (!creator.isEmpty() && filter.allows(QStringLiteral("dc:creator")))
        element(out, "dc:creator", creator);
    if (filter.allows(QStringLiteral("upnp:artist"))) {
        // Asked once for all artists. The role is an extra: it appears only where upnp:artist
        // itself is allowed and the artist has one.
        const bool roles = filter.allows(QStringLiteral("upnp:artist@role"));
        for (const ZelMediaPerson &artist : artists) {
            // Written by hand because element has no place for an attribute; the text then has to
            // be escaped explicitly.
            out += "<upnp:artist";
            if (roles && !artist.role.isEmpty())
                attribute(out, "role", artist.role);
            out += '>';
            ZelDidl::appendEscaped(out, artist.name);
            out += "</upnp:artist>";
        }
    }
    if (!album.isEmpty() && filter.allows(QStringLiteral("upnp:album")))
        element(out, "upnp:album", album);
    if (!date.isEmpty() && filter.allows(QStringLiteral("dc:date")))
        element(out, "dc:date", date);
    if (filter.allows(QStringLiteral("upnp:genre")))
        for (const QString &genre : genres)
            element(out, "upnp:genre", genre);
    if (filter.allows(QStringLiteral("upnp:albumArtURI"))) {
        // Same pattern as the artists: one element for each art, with the profile only if allowed
        // and present.
        const bool profiles = filter.allows(QStringLiteral("upnp:albumArtURI@dlna:profileID"));
        for (const ZelMediaAlbumArt &art : albumArts) {
            out += "<upnp:albumArtURI";
            if (profiles && !art.dlnaProfile.isEmpty())
                attribute(out, "dlna:profileID", art.dlnaProfile);
            out += '>';
            ZelDidl::appendEscaped(out, art.uri);
            out += "</upnp:albumArtURI>";
        }
    }
    if (!longDescription.isEmpty() && filter.allows(QStringLiteral("upnp:longDescription")))
        element(out, "upnp:longDescription", longDescription);
    // The optional is tested, not the number, so a track number of 0 is written.
    if (originalTrackNumber && filter.allows(QStringLiteral("upnp:originalTrackNumber")))
        element(out, "upnp:originalTrackNumber", *originalTrackNumber);
    if (filter.allowsResource()) {
        // Each resource becomes its own res element, with its address as the text. An attribute
        // needs a set value and its own filter entry, such as "res@size".
        for (const ZelMediaResource &resource : resources) {
            out += "<res";
            if (resource.durationMs && filter.allows(QStringLiteral("res@duration")))
                attribute(out, "duration", ZelDidl::formatDurationLatin1(*resource.durationMs));
            if (resource.size && filter.allows(QStringLiteral("res@size")))
                attribute(out, "size", *resource.size);
            if (resource.bitrate && filter.allows(QStringLiteral("res@bitrate")))
                attribute(out, "bitrate", *resource.bitrate);
            if (resource.bitsPerSample && filter.allows(QStringLiteral("res@bitsPerSample")))
                attribute(out, "bitsPerSample", *resource.bitsPerSample);
            if (resource.sampleFrequency && filter.allows(QStringLiteral("res@sampleFrequency")))
                attribute(out, "sampleFrequency", *resource.sampleFrequency);
            // protocolInfo is the one attribute a res element must carry.
            attribute(out, "protocolInfo", resource.protocolInfo);
            out += '>';
            ZelDidl::appendEscaped(out, resource.uri);
            out += "</res>";
        }
    }
    // The class closes the object whatever the filter says, and its name attribute depends only on
    // being filled in.
    out += "<upnp:class";
    if (!objectClassName.isEmpty())
        attribute(out, "name", objectClassName);
    out += '>';
    ZelDidl::appendEscaped(out, objectClass);
    out += "</upnp:class>";
    out += "</";
    out += tagName;
    out += '>';
}
