#include "zelmediaobject.h"

#include "zeldidl.h"

namespace {
void attribute(QByteArray &out, const char *name, const QString &value)
{
    out += ' ';
    out += name;
    out += "=\"";
    out += ZelDidl::escape(value);
    out += '"';
}

void element(QByteArray &out, const char *name, const QString &text)
{
    out += '<';
    out += name;
    out += '>';
    out += ZelDidl::escape(text);
    out += "</";
    out += name;
    out += '>';
}

// The property of a container's or item's own attribute, as filters name it.
bool allowsObjectAttribute(const ZelDidl::Filter &filter, const QString &kind, const QString &name)
{
    return filter.allows(QLatin1Char('@') + name) || filter.allows(kind + QLatin1Char('@') + name);
}
} // namespace

QByteArray ZelMediaObject::toDidl(const QString &filterText) const
{
    const ZelDidl::Filter filter(filterText);
    const bool container = kind == Kind::Container;
    const QString tag = container ? QStringLiteral("container") : QStringLiteral("item");
    QByteArray out;
    out += '<';
    out += tag.toLatin1();
    attribute(out, "id", id);
    attribute(out, "parentID", parentId);
    attribute(out, "restricted", restricted ? QStringLiteral("1") : QStringLiteral("0"));
    if (container) {
        if (allowsObjectAttribute(filter, tag, QStringLiteral("searchable")))
            attribute(out, "searchable", searchable ? QStringLiteral("1") : QStringLiteral("0"));
        if (childCount && allowsObjectAttribute(filter, tag, QStringLiteral("childCount")))
            attribute(out, "childCount", QString::number(*childCount));
    }
    out += '>';

    element(out, "dc:title", title);
    if (!creator.isEmpty() && filter.allows(QStringLiteral("dc:creator")))
        element(out, "dc:creator", creator);
    if (filter.allows(QStringLiteral("upnp:artist"))) {
        const bool roles = filter.allows(QStringLiteral("upnp:artist@role"));
        for (const ZelMediaPerson &artist : artists) {
            out += "<upnp:artist";
            if (roles && !artist.role.isEmpty())
                attribute(out, "role", artist.role);
            out += '>';
            out += ZelDidl::escape(artist.name);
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
        const bool profiles = filter.allows(QStringLiteral("upnp:albumArtURI@dlna:profileID"));
        for (const ZelMediaAlbumArt &art : albumArts) {
            out += "<upnp:albumArtURI";
            if (profiles && !art.dlnaProfile.isEmpty())
                attribute(out, "dlna:profileID", art.dlnaProfile);
            out += '>';
            out += ZelDidl::escape(art.uri);
            out += "</upnp:albumArtURI>";
        }
    }
    if (!longDescription.isEmpty() && filter.allows(QStringLiteral("upnp:longDescription")))
        element(out, "upnp:longDescription", longDescription);
    if (originalTrackNumber && filter.allows(QStringLiteral("upnp:originalTrackNumber")))
        element(out, "upnp:originalTrackNumber", QString::number(*originalTrackNumber));
    if (filter.allowsResource()) {
        for (const ZelMediaResource &resource : resources) {
            out += "<res";
            if (resource.durationMs && filter.allows(QStringLiteral("res@duration")))
                attribute(out, "duration", ZelDidl::formatDuration(*resource.durationMs));
            if (resource.size && filter.allows(QStringLiteral("res@size")))
                attribute(out, "size", QString::number(*resource.size));
            if (resource.bitrate && filter.allows(QStringLiteral("res@bitrate")))
                attribute(out, "bitrate", QString::number(*resource.bitrate));
            if (resource.bitsPerSample && filter.allows(QStringLiteral("res@bitsPerSample")))
                attribute(out, "bitsPerSample", QString::number(*resource.bitsPerSample));
            if (resource.sampleFrequency && filter.allows(QStringLiteral("res@sampleFrequency")))
                attribute(out, "sampleFrequency", QString::number(*resource.sampleFrequency));
            // protocolInfo is the one attribute a res element must carry.
            attribute(out, "protocolInfo", resource.protocolInfo);
            out += '>';
            out += ZelDidl::escape(resource.uri);
            out += "</res>";
        }
    }
    out += "<upnp:class";
    if (!objectClassName.isEmpty())
        attribute(out, "name", objectClassName);
    out += '>';
    out += ZelDidl::escape(objectClass);
    out += "</upnp:class>";
    out += "</";
    out += tag.toLatin1();
    out += '>';
    return out;
}
