/*
 * Serves one UPnP device over HTTP: its description, its icons and the SCPD, control and event
 * paths of its services. handleRequest() matches the path and gives a control request to
 * processControlRequest(), which checks the SOAP call against the service description before
 * dispatch() sees it, then turns the outcome into a response or a fault. The versions of
 * dispatch(), processEventRequest() and processFileRequest() here refuse what they get. m_mutex
 * guards the settable properties and the lists; icons() and services() return copies, so
 * handleRequest() walks them unlocked.
 */
#include "zelupnpdevice.h"

#include "logger.h"
#include "zelhttprequest.h"
#include "zelhttprequestcontext.h"
#include "zelhttpresponse.h"
#include "zelsoap.h"
#include "zelupnpaction.h"
#include "zelupnpresult.h"
#include "zelupnpservice.h"

#include <QMutexLocker>
#include <QXmlStreamWriter>

namespace {
const QByteArray xmlType = "text/xml; charset=\"utf-8\"";

bool isGetOrHead(const ZelHttpRequest &request)
{
    return request.method == "GET" || request.method == "HEAD";
}

// The value fits the state variable's type and allowed values.
bool valueFits(const ZelUpnpStateVariable &variable, const QString &value)
{
    bool ok = true;
    const QString text = value.trimmed();
    // ui4 takes 0 to 4294967295 without a plus sign, i4 the signed 32-bit range. The comma
    // expression runs the conversion only to set ok, so 4294967296 converts but then fails the
    // range test, while 12x already fails the conversion. Types not named here pass unchecked.
    if (variable.dataType == "ui4")
        ok = !text.isEmpty() && !text.startsWith(QLatin1Char('+')) && (text.toULongLong(&ok), ok)
            && text.toULongLong() <= 0xFFFFFFFFull;
    else if (variable.dataType == "i4")
        ok = !text.isEmpty() && (text.toLongLong(&ok), ok) && text.toLongLong() >= -2147483648LL
            && text.toLongLong() <= 2147483647LL;
    else if (variable.dataType == "boolean")
        ok = QStringList({ "0", "1", "true", "false", "yes", "no" }).contains(text.toLower());
    // Compared with the untrimmed value and by case: a number with a blank around it passes the
    // type test above but fails a list that holds only the bare number.
    if (ok && !variable.allowedValues.isEmpty())
        ok = variable.allowedValues.contains(value.toUtf8());
    return ok;
}

// A SOAP error goes out as HTTP 500 with the UPnP code in the body. An empty description is
// replaced by the standard text for the code.
void answerFault(ZelHttpResponse &response, int code, const QString &description)
{
    response.setStatus(500, "Internal Server Error");
    response.setHeader("EXT", "");
    response.setBody(
        ZelSoap::fault(code, description.isEmpty() ? ZelSoap::standardDescription(code) : description),
        "text/xml; charset=\"utf-8\"");
}
void writeOptional(QXmlStreamWriter &writer, const QString &name, const QString &value)
{
    if (!value.isEmpty())
        writer.writeTextElement(name, value);
}
} // namespace

ZelUpnpDevice::ZelUpnpDevice(
    const QByteArray &deviceType, const QString &friendlyName, const QByteArray &udn, quint16 port)
    : m_deviceType(deviceType)
    , m_udn(udn)
    , m_port(port)
    , m_friendlyName(friendlyName)
{ }

ZelUpnpDevice::~ZelUpnpDevice() = default;

quint16 ZelUpnpDevice::port() const
{
    QMutexLocker locker(&m_mutex);
    return m_port;
}

// ssdpDevice() copies the port, so a device already handed to the SSDP server keeps the old one in
// its LOCATION until it is added again.
void ZelUpnpDevice::setPort(quint16 port)
{
    QMutexLocker locker(&m_mutex);
    m_port = port;
}

QString ZelUpnpDevice::friendlyName() const
{
    QMutexLocker locker(&m_mutex);
    return m_friendlyName;
}

void ZelUpnpDevice::setFriendlyName(const QString &value)
{
    assign(m_friendlyName, value);
}

void ZelUpnpDevice::setManufacturer(const QString &value)
{
    assign(m_manufacturer, value);
}

void ZelUpnpDevice::setManufacturerUrl(const QString &value)
{
    assign(m_manufacturerUrl, value);
}

void ZelUpnpDevice::setModelDescription(const QString &value)
{
    assign(m_modelDescription, value);
}

void ZelUpnpDevice::setModelName(const QString &value)
{
    assign(m_modelName, value);
}

void ZelUpnpDevice::setModelNumber(const QString &value)
{
    assign(m_modelNumber, value);
}

void ZelUpnpDevice::setModelUrl(const QString &value)
{
    assign(m_modelUrl, value);
}

void ZelUpnpDevice::setSerialNumber(const QString &value)
{
    assign(m_serialNumber, value);
}

QString ZelUpnpDevice::manufacturer() const
{
    QMutexLocker locker(&m_mutex);
    return m_manufacturer;
}

QString ZelUpnpDevice::modelName() const
{
    QMutexLocker locker(&m_mutex);
    return m_modelName;
}

void ZelUpnpDevice::addIcon(const ZelDeviceIcon &icon)
{
    QMutexLocker locker(&m_mutex);
    m_icons.append(icon);
}

QList<ZelDeviceIcon> ZelUpnpDevice::icons() const
{
    QMutexLocker locker(&m_mutex);
    return m_icons;
}

void ZelUpnpDevice::addService(std::shared_ptr<ZelUpnpService> service)
{
    QMutexLocker locker(&m_mutex);
    m_services.append(std::move(service));
}

// The copied shared pointers keep the services alive for the caller after the lock is gone.
QList<std::shared_ptr<ZelUpnpService>> ZelUpnpDevice::services() const
{
    QMutexLocker locker(&m_mutex);
    return m_services;
}

// With several services of one type the first one added is found; none gives a null pointer.
std::shared_ptr<ZelUpnpService> ZelUpnpDevice::findServiceByType(const QByteArray &serviceType) const
{
    QMutexLocker locker(&m_mutex);
    for (const auto &service : m_services)
        if (service->serviceType() == serviceType)
            return service;
    return {};
}

void ZelUpnpDevice::assign(QString &field, const QString &value)
{
    QMutexLocker locker(&m_mutex);
    field = value;
}

int ZelUpnpDevice::setupIcons()
{
    return ZelUpnpResult::Success;
}

QByteArray ZelUpnpDevice::descriptionXml() const
{
    // Held until the document is complete, so a setter on another thread cannot mix old and new
    // values. writeExtraDeviceElements() thus runs under the lock too and must not call a getter
    // that locks m_mutex, unless the mutex is recursive.
    QMutexLocker locker(&m_mutex);
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument();
    // Written before any element is open, the namespace lands on the root element.
    writer.writeDefaultNamespace(QStringLiteral("urn:schemas-upnp-org:device-1-0"));
    writer.writeStartElement(QStringLiteral("root"));
    writer.writeStartElement(QStringLiteral("specVersion"));
    writer.writeTextElement(QStringLiteral("major"), QStringLiteral("1"));
    writer.writeTextElement(QStringLiteral("minor"), QStringLiteral("0"));
    writer.writeEndElement();
    writer.writeStartElement(QStringLiteral("device"));
    writer.writeTextElement(QStringLiteral("deviceType"), QString::fromUtf8(m_deviceType));
    writer.writeTextElement(QStringLiteral("friendlyName"), m_friendlyName);
    // manufacturer and modelName are written even when empty; the fields that go through
    // writeOptional() are left out then.
    writer.writeTextElement(QStringLiteral("manufacturer"), m_manufacturer);
    writeOptional(writer, QStringLiteral("manufacturerURL"), m_manufacturerUrl);
    writeOptional(writer, QStringLiteral("modelDescription"), m_modelDescription);
    writer.writeTextElement(QStringLiteral("modelName"), m_modelName);
    writeOptional(writer, QStringLiteral("modelNumber"), m_modelNumber);
    writeOptional(writer, QStringLiteral("modelURL"), m_modelUrl);
    writeOptional(writer, QStringLiteral("serialNumber"), m_serialNumber);
    writer.writeTextElement(QStringLiteral("UDN"), QString::fromUtf8(m_udn));
    // An empty list is left out altogether, as is serviceList below.
    if (!m_icons.isEmpty()) {
        writer.writeStartElement(QStringLiteral("iconList"));
        for (const ZelDeviceIcon &icon : m_icons) {
            writer.writeStartElement(QStringLiteral("icon"));
            writer.writeTextElement(QStringLiteral("mimetype"), QString::fromUtf8(icon.mimeType));
            writer.writeTextElement(QStringLiteral("width"), QString::number(icon.width));
            writer.writeTextElement(QStringLiteral("height"), QString::number(icon.height));
            writer.writeTextElement(QStringLiteral("depth"), QString::number(icon.depth));
            writer.writeTextElement(QStringLiteral("url"), QString::fromUtf8(icon.urlPath));
            writer.writeEndElement();
        }
        writer.writeEndElement();
    }
    if (!m_services.isEmpty()) {
        writer.writeStartElement(QStringLiteral("serviceList"));
        for (const auto &service : m_services) {
            writer.writeStartElement(QStringLiteral("service"));
            writer.writeTextElement(QStringLiteral("serviceType"), QString::fromUtf8(service->serviceType()));
            writer.writeTextElement(QStringLiteral("serviceId"), QString::fromUtf8(service->serviceId()));
            writer.writeTextElement(QStringLiteral("SCPDURL"), QString::fromUtf8(service->scpdPath()));
            writer.writeTextElement(QStringLiteral("controlURL"), QString::fromUtf8(service->controlPath()));
            writer.writeTextElement(QStringLiteral("eventSubURL"), QString::fromUtf8(service->eventPath()));
            writer.writeEndElement();
        }
        writer.writeEndElement();
    }
    // Additional elements land inside the device element, after the service list.
    writeExtraDeviceElements(writer);
    writer.writeEndElement(); // device
    writer.writeEndElement(); // root
    writer.writeEndDocument();
    return xml;
}

ZelSsdpDevice ZelUpnpDevice::ssdpDevice() const
{
    // Takes no lock of its own: services() and port() each lock briefly, so a change between the
    // two calls can show in one and not the other.
    ZelSsdpDevice device;
    device.udn = m_udn;
    device.deviceType = m_deviceType;
    for (const auto &service : services())
        device.serviceTypes.append(service->serviceType());
    device.port = port();
    device.descriptionPath = descriptionPath();
    return device;
}

void ZelUpnpDevice::handleRequest(
    const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response)
{
    // A known path with the wrong method ends in 405 here and in the branches below; it does not
    // fall through to the file handler.
    if (request.path == descriptionPath()) {
        if (isGetOrHead(request))
            response.setBody(descriptionXml(), xmlType);
        else
            response.setStatus(405);
        return;
    }
    // Icons are tried before services, so with equal paths the icon wins.
    for (const ZelDeviceIcon &icon : icons()) {
        if (request.path == icon.urlPath) {
            if (isGetOrHead(request))
                response.setBody(icon.data, icon.mimeType);
            else
                response.setStatus(405);
            return;
        }
    }
    for (const auto &service : services()) {
        if (request.path == service->scpdPath()) {
            if (isGetOrHead(request))
                response.setBody(service->description(), xmlType);
            else
                response.setStatus(405);
            return;
        }
        if (request.path == service->controlPath()) {
            if (request.method == "POST")
                processControlRequest(service, request, context, response);
            else
                response.setStatus(405);
            return;
        }
        if (request.path == service->eventPath()) {
            if (request.method == "SUBSCRIBE" || request.method == "UNSUBSCRIBE")
                processEventRequest(service, request, context, response);
            else
                response.setStatus(405);
            return;
        }
    }
    // A failing handler that set its own error keeps it, for example 403; one that left a status
    // below 400, such as 200, gets 404.
    if (processFileRequest(request, context, response) != ZelUpnpResult::Success
        && response.statusCode() < 400)
        response.setStatus(404);
}

void ZelUpnpDevice::writeExtraDeviceElements(QXmlStreamWriter &writer) const
{
    Q_UNUSED(writer);
}

void ZelUpnpDevice::processControlRequest(const std::shared_ptr<ZelUpnpService> &service,
    const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response)
{
    ZelSoap::Request soap;
    QString error;
    if (!ZelSoap::parseRequest(request.body, &soap, &error)) {
        Logger::message(
            QStringLiteral("[upnp] Refused SOAP request from %1: %2").arg(context.remoteAddress, error));
        answerFault(response, 401, QStringLiteral("Invalid Action"));
        return;
    }
    QByteArray headerType, headerAction;
    // Header and body must name the same action and service type, and that type must be this
    // service's: Play in the header with Stop in the body is refused with 401. The comparisons run
    // only when the header could be parsed.
    if (!ZelSoap::parseSoapAction(request.headers.value("SOAPACTION"), &headerType, &headerAction)
        || headerAction != soap.actionName || headerType != soap.serviceType
        || soap.serviceType != service->serviceType()) {
        answerFault(response, 401, QString());
        return;
    }
    const auto description = service->findAction(soap.actionName);
    if (!description) {
        answerFault(response, 401, QString());
        return;
    }
    // Every input argument once, none unknown, each of its variable's type.
    for (const ZelUpnpArgumentDescription &argument : description->arguments) {
        if (argument.output)
            continue;
        // A repeated argument gives seen 2 and a missing one 0; both are refused with 402.
        int seen = 0;
        QString value;
        for (const auto &given : std::as_const(soap.arguments)) {
            if (given.first == argument.name) {
                ++seen;
                value = given.second;
            }
        }
        // A related state variable the service does not have is answered with 402 too, as the
        // value cannot be checked.
        const auto variable = service->stateVariable(argument.relatedStateVariable);
        if (seen != 1 || !variable || !valueFits(*variable, value)) {
            answerFault(response, 402, QString());
            return;
        }
    }
    // The loop above looks only for expected names, so this one finds the surplus: unknown names
    // and output arguments sent as input.
    for (const auto &given : std::as_const(soap.arguments)) {
        bool known = false;
        for (const ZelUpnpArgumentDescription &argument : description->arguments)
            known = known || (!argument.output && argument.name == given.first);
        if (!known) {
            answerFault(response, 402, QString());
            return;
        }
    }

    // From here the handler can count on each declared input being there once with a fitting
    // value.
    ZelUpnpAction action(service, *description, soap.arguments);
    const int result = dispatch(action, context);
    // The returned result alone decides between answer and fault; an error set by a handler that
    // returns Success is ignored. A failure with code 701 keeps its code and description, one with
    // code 0 becomes 800 with the standard text.
    if (result != ZelUpnpResult::Success) {
        const int code = action.errorCode() > 0 ? action.errorCode() : 800;
        answerFault(response, code, action.errorCode() > 0 ? action.errorDescription() : QString());
        return;
    }
    response.setHeader("EXT", "");
    response.setBody(ZelSoap::response(action, service->serviceType()), "text/xml; charset=\"utf-8\"");
}

int ZelUpnpDevice::dispatch(ZelUpnpAction &action, const ZelHttpRequestContext &context)
{
    Q_UNUSED(context);
    // Refuses whatever action comes in; the error set here reaches the caller as a 401 fault.
    action.setError(401, ZelSoap::standardDescription(401));
    return ZelUpnpResult::InternalError;
}

void ZelUpnpDevice::processEventRequest(const std::shared_ptr<ZelUpnpService> &service,
    const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response)
{
    Q_UNUSED(service);
    Q_UNUSED(request);
    Q_UNUSED(context);
    // Subscriptions are answered as not implemented.
    response.setStatus(501);
}

int ZelUpnpDevice::processFileRequest(
    const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response)
{
    Q_UNUSED(request);
    Q_UNUSED(context);
    // handleRequest() leaves this 404 alone, as it is already 400 or above.
    response.setStatus(404);
    return ZelUpnpResult::InternalError;
}
