#ifndef ZELMEDIAOBJECT_H
#define ZELMEDIAOBJECT_H

#include "zeldidl.h"
#include "zelmediaresource.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A person of a DIDL-Lite object with an optional role ("AlbumArtist").
struct ZelMediaPerson
{
    QString name;
    QString role;
};

// An album art address with an optional DLNA profile ("JPEG_TN").
struct ZelMediaAlbumArt
{
    QString uri;
    QString dlnaProfile;
};

// One DIDL-Lite object, a container or an item: a plain value filled field
// by field and written with toDidl. A container may carry item fields too.
class ZelMediaObject
{
public:
    enum class Kind { Container, Item };

    Kind kind = Kind::Item;
    QString id;
    QString parentId;
    bool restricted = true;
    QString title;
    QString creator;
    QList<ZelMediaPerson> artists;
    QString album;
    QStringList genres;
    QString date;
    QList<ZelMediaAlbumArt> albumArts;
    QString longDescription;
    std::optional<quint32> originalTrackNumber;
    QString objectClass;
    // Written as upnp:class's name attribute ("Radio URL").
    QString objectClassName;
    // Containers only.
    std::optional<qint64> childCount;
    bool searchable = false;
    QList<ZelMediaResource> resources;

    // The object as one DIDL-Lite element (UTF-8, no white space between
    // elements) with the properties the filter allows: "*" or a comma list
    // of property names ("dc:creator", "res@size", "@childCount"). The id,
    // parentID, restricted, dc:title and upnp:class are always written.
    QByteArray toDidl(const QString &filter) const;
    // The same appended to out, with a filter read once for a whole listing.
    void appendDidl(QByteArray &out, const ZelDidl::Filter &filter) const;
};

#endif // ZELMEDIAOBJECT_H
