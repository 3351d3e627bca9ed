/*
 * Turns a device description's XML into linked device and service objects. The XML is first read
 * into a plain element tree under size limits, and then a recursive pass over that tree builds the
 * root device, its services and its embedded devices. A broken document yields no device at all,
 * while a bad service or embedded device is left out and the rest is kept. Relative addresses are
 * resolved against one base URL, and the host the description came from decides which addresses
 * are accepted.
 */
#include "zeldevicedata.h"

#include "logger.h"
#include "zelsafexmlreader.h"

#include <functional>

namespace {
const QString deviceNamespace = QStringLiteral("urn:schemas-upnp-org:device-1-0");
// Counts every start tag in a document, skipped vendor elements included; one more than this fails
// the whole parse.
constexpr int maxElements = 20000;
// One budget for the whole document: the root and all embedded devices share it, and entries
// refused for lacking a type or UDN use it up too.
constexpr int maxDevices = 32;
// Applies to each device separately and counts the services kept, so dropped ones take no room.
constexpr int maxServices = 64;

// A small element tree of the description; only elements in the device
// namespace are kept, with their own text.
struct Element
{
    QString name;
    QString text;
    QList<Element> children;

    // Finds the first direct child of that name, or null. The pointer leads into the children
    // list, so it holds only while the tree is left unchanged.
    const Element *child(const QString &childName) const
    {
        for (const Element &element : children)
            if (element.name == childName)
                return &element;
        return nullptr;
    }
    // A missing element and an empty one both give an empty string, so callers test required
    // values with isEmpty() alone.
    QString childText(const QString &childName) const
    {
        const Element *element = child(childName);
        return element ? element->text.trimmed() : QString();
    }
};

// Builds the tree with a stack of the open elements. On failure root may be partly filled and must
// not be used.
bool readTree(const QByteArray &xml, Element *root, QString *error)
{
    ZelSafeXmlReader reader(xml);
    // These pointers lead into the children lists. They stay valid because a list grows only while
    // its owner is on top of the stack, when none of its earlier children is still open.
    QList<Element *> stack;
    QList<int> skipped;
    int count = 0;
    int foreignDepth = 0;
    bool sawRoot = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++count > maxElements) {
                *error = QStringLiteral("too many elements");
                return false;
            }
            QXmlStreamReader &r = reader.reader();
            // Once inside a foreign element, everything below it is skipped, even elements of the
            // device namespace. A vendor element holding one child takes the depth to 2, and the
            // two end tags bring it back to 0, where keeping resumes.
            if (foreignDepth > 0 || r.namespaceUri() != deviceNamespace) {
                // Vendor elements and their content are passed over.
                ++foreignDepth;
                continue;
            }
            if (stack.isEmpty()) {
                if (sawRoot || r.name() != QLatin1String("root")) {
                    *error = QStringLiteral("not a device description");
                    return false;
                }
                sawRoot = true;
                root->name = QStringLiteral("root");
                stack.append(root);
            } else {
                stack.last()->children.append({ r.name().toString(), QString(), {} });
                stack.append(&stack.last()->children.last());
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (foreignDepth > 0)
                --foreignDepth;
            else if (!stack.isEmpty())
                stack.removeLast();
        } else if (token == QXmlStreamReader::Characters) {
            // The size is tested before the append, so the last piece is added whole and the text
            // can end up longer than 4096.
            if (foreignDepth == 0 && !stack.isEmpty() && stack.last()->text.size() < 4096)
                stack.last()->text += reader.reader().text();
        }
    }
    if (reader.hasError()) {
        *error = reader.errorString();
        return false;
    }
    // Reached by a well-formed document whose outermost element is in another namespace: all of it
    // was skipped, so no root was seen.
    if (!sawRoot) {
        *error = QStringLiteral("not a device description");
        return false;
    }
    return true;
}

// Accepts plain http only. The port is not compared, so a device may serve its control and event
// addresses on another port than its description.
bool sameHost(const QUrl &url, const QUrl &location)
{
    return url.isValid() && url.scheme() == QLatin1String("http")
        && url.host().compare(location.host(), Qt::CaseInsensitive) == 0;
}
} // namespace

// "uuid:ab12" gives "ab12"; a UDN without the prefix, which is matched case-sensitively, is
// returned whole.
QString ZelDeviceData::uuid() const
{
    const QString text = QString::fromUtf8(udn);
    return text.startsWith(QLatin1String("uuid:")) ? text.mid(5) : text;
}

// Looks at this device's own services, not those of embedded devices, and returns null when none
// matches.
ZelServiceDataReference ZelDeviceData::findServiceByType(const QByteArray &pattern) const
{
    for (const ZelServiceDataReference &service : services)
        if (ZelServiceData::typeMatches(service->serviceType, pattern))
            return service;
    return {};
}

// The device must already be owned by a shared_ptr, since shared_from_this() throws otherwise.
// Each device comes before the ones embedded in it.
QList<ZelDeviceDataReference> ZelDeviceData::allDevices()
{
    QList<ZelDeviceDataReference> devices { shared_from_this() };
    for (const ZelDeviceDataReference &embedded : std::as_const(embeddedDevices))
        devices += embedded->allDevices();
    return devices;
}

// The error pointer may be null; it is written only when no device is returned.
ZelDeviceDataReference ZelDeviceData::fromDescription(
    const QByteArray &xml, const QUrl &location, const QHostAddress &localAddress, QString *error)
{
    QString reason;
    Element root;
    if (!readTree(xml, &root, &reason)) {
        if (error)
            *error = reason;
        return {};
    }
    QUrl base = location;
    const QString urlBase = root.childText(QStringLiteral("URLBase"));
    if (!urlBase.isEmpty()) {
        const QUrl given(urlBase);
        // URLBase may not move the device's addresses to another host.
        if (sameHost(given, location))
            base = given;
        else
            Logger::message(
                QStringLiteral("[upnp] Description at %1 names URLBase %2 on another host; ignored")
                    .arg(location.toString(), urlBase));
    }
    int devices = 0;
    // Held in a std::function so that the lambda can call itself for embedded devices. It captures
    // by reference, so all levels share the device count and the base URL.
    std::function<ZelDeviceDataReference(const Element &)> readDevice
        = [&](const Element &element) -> ZelDeviceDataReference {
        // Also bounds the recursion, as each nested level uses up one of the 32.
        if (++devices > maxDevices)
            return {};
        auto device = std::make_shared<ZelDeviceData>();
        device->deviceType = element.childText(QStringLiteral("deviceType")).toUtf8();
        device->friendlyName = element.childText(QStringLiteral("friendlyName"));
        device->udn = element.childText(QStringLiteral("UDN")).toUtf8();
        device->baseUrl = base;
        device->location = location;
        device->localInterfaceAddress = localAddress;
        // Refusing the device here, before its lists are read, drops everything embedded in it as
        // well.
        if (device->udn.isEmpty() || device->deviceType.isEmpty())
            return {};
        if (const Element *list = element.child(QStringLiteral("serviceList"))) {
            for (const Element &entry : list->children) {
                if (entry.name != QLatin1String("service") || device->services.size() >= maxServices)
                    continue;
                auto service = std::make_shared<ZelServiceData>();
                service->serviceType = entry.childText(QStringLiteral("serviceType")).toUtf8();
                service->serviceId = entry.childText(QStringLiteral("serviceId")).toUtf8();
                // Against a base path of /desc/root.xml, "ctl" becomes /desc/ctl and "/ctl" stays
                // /ctl. An absolute URL replaces the base entirely, which is why the host is
                // checked after resolving.
                service->scpdUrl = base.resolved(QUrl(entry.childText(QStringLiteral("SCPDURL"))));
                service->controlUrl = base.resolved(QUrl(entry.childText(QStringLiteral("controlURL"))));
                service->eventSubUrl = base.resolved(QUrl(entry.childText(QStringLiteral("eventSubURL"))));
                // Our actions and subscriptions go only to the device that
                // described them, never to a third host it names.
                if (service->serviceType.isEmpty() || !sameHost(service->scpdUrl, location)
                    || !sameHost(service->controlUrl, location)
                    || !sameHost(service->eventSubUrl, location)) {
                    Logger::message(
                        QStringLiteral("[upnp] Service %1 of %2 dropped: its addresses (%3, %4, %5) "
                                       "are not on the description's host %6")
                            .arg(QString::fromUtf8(service->serviceType), device->friendlyName,
                                service->scpdUrl.toString(), service->controlUrl.toString(),
                                service->eventSubUrl.toString(), location.host()));
                    continue;
                }
                service->m_device = device;
                device->services.append(service);
            }
        }
        if (const Element *list = element.child(QStringLiteral("deviceList"))) {
            for (const Element &entry : list->children) {
                if (entry.name != QLatin1String("device"))
                    continue;
                // A null result drops just this embedded device; its siblings are still read.
                if (ZelDeviceDataReference embedded = readDevice(entry))
                    device->embeddedDevices.append(embedded);
            }
        }
        return device;
    };
    // Only the first device element under the root counts. Without one, or when it is refused, the
    // result is null.
    const Element *deviceElement = root.child(QStringLiteral("device"));
    ZelDeviceDataReference device = deviceElement ? readDevice(*deviceElement) : nullptr;
    if (!device && error)
        *error = QStringLiteral("no device with a type and a UDN in the description");
    return device;
}
