#ifndef ZELUPNPDEVICE_H
#define ZELUPNPDEVICE_H

#include "zeldeviceicon.h"
#include "zelhttprequesthandler.h"
#include "zelssdpdevice.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <memory>

class QXmlStreamWriter;
class ZelUpnpAction;
class ZelUpnpService;

// A UPnP root device: the fields of its description, its icons and
// services, and the routing of its HTTP requests. The device description,
// service descriptions and icons are answered here; control and event
// requests go to their operations; every other request, whatever its
// method, goes to processFileRequest.
class ZelUpnpDevice : public ZelHttpRequestHandler
{
public:
    ZelUpnpDevice(
        const QByteArray &deviceType, const QString &friendlyName, const QByteArray &udn, quint16 port);
    ~ZelUpnpDevice() override;

    QByteArray deviceType() const { return m_deviceType; }
    QByteArray udn() const { return m_udn; }
    quint16 port() const;
    void setPort(quint16 port);

    QString friendlyName() const;
    void setFriendlyName(const QString &name);
    void setManufacturer(const QString &text);
    void setManufacturerUrl(const QString &url);
    void setModelDescription(const QString &text);
    void setModelName(const QString &text);
    void setModelNumber(const QString &text);
    void setModelUrl(const QString &url);
    void setSerialNumber(const QString &text);
    QString manufacturer() const;
    QString modelName() const;

    // Adds an icon; the data is copied.
    void addIcon(const ZelDeviceIcon &icon);
    QList<ZelDeviceIcon> icons() const;
    void addService(std::shared_ptr<ZelUpnpService> service);
    QList<std::shared_ptr<ZelUpnpService>> services() const;
    std::shared_ptr<ZelUpnpService> findServiceByType(const QByteArray &serviceType) const;

    // Called once by the host before the device is first served.
    virtual int setupIcons();

    QByteArray descriptionPath() const { return "/upnp/description.xml"; }
    QByteArray descriptionXml() const;
    ZelSsdpDevice ssdpDevice() const;

    void handleRequest(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response) override;

protected:
    // Elements a device type adds at the end of its <device> element.
    virtual void writeExtraDeviceElements(QXmlStreamWriter &writer) const;
    // Reads and checks a SOAP action (envelope, SOAPACTION, the service's
    // action, every input once and of its variable's type), hands it to
    // dispatch and answers with its outputs or a UPnPError fault.
    virtual void processControlRequest(const std::shared_ptr<ZelUpnpService> &service,
        const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response);
    // One checked action: 0, or non-zero with the action's error set (a
    // code of 0 answers 800). The base answers 401.
    virtual int dispatch(ZelUpnpAction &action, const ZelHttpRequestContext &context);
    virtual void processEventRequest(const std::shared_ptr<ZelUpnpService> &service,
        const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response);
    // Every request that is not one of the device's documents. Answers 404
    // unless a device type serves files.
    virtual int processFileRequest(
        const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response);

private:
    void assign(QString &field, const QString &value);

    mutable QMutex m_mutex;
    const QByteArray m_deviceType;
    const QByteArray m_udn;
    quint16 m_port;
    QString m_friendlyName;
    QString m_manufacturer;
    QString m_manufacturerUrl;
    QString m_modelDescription;
    QString m_modelName;
    QString m_modelNumber;
    QString m_modelUrl;
    QString m_serialNumber;
    QList<ZelDeviceIcon> m_icons;
    QList<std::shared_ptr<ZelUpnpService>> m_services;
};

using ZelUpnpDeviceReference = std::shared_ptr<ZelUpnpDevice>;

#endif // ZELUPNPDEVICE_H
