/*
 * Builds SOAP envelopes and HTTP requests as byte strings, sends each over a fresh loopback
 * connection and flattens the XML answer into a list of name and text pairs. A call runs from an
 * argument builder through soapRequest() to soapCall(), which parses the reply body and then adds
 * the HTTP status. Nothing is shared between calls, so they can be made in any order.
 */
#ifndef UPNPCONTROL_H
#define UPNPCONTROL_H

// A UPnP control point reduced to what tests of the media server need: SOAP
// actions and plain GETs against a device on loopback, with the answers read
// as element texts.

#include "rawhttpclient.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QXmlStreamReader>

namespace UpnpTest {

// Doubles as the XML namespace, the SOAPACTION prefix and the key by which soapRequest() picks the
// control path.
inline const QByteArray contentDirectory = "urn:schemas-upnp-org:service:ContentDirectory:1";
inline const QByteArray connectionManager = "urn:schemas-upnp-org:service:ConnectionManager:1";

// The text of every element in document order (name without prefix, text).
struct XmlTexts
{
    // Stays 0 when no connection was made; readXmlTexts() leaves it alone and its callers fill it
    // in.
    int status = 0;
    QByteArray body;
    QList<QPair<QString, QString>> values;
    bool wellFormed = false;

    // The first match in document order wins. An absent element and an empty one both give an
    // empty string; has() tells them apart.
    QString value(const QString &name) const
    {
        for (const auto &v : values)
            if (v.first == name)
                return v.second;
        return {};
    }
    bool has(const QString &name) const
    {
        for (const auto &v : values)
            if (v.first == name)
                return true;
        return false;
    }
};

inline XmlTexts readXmlTexts(const QByteArray &xml)
{
    XmlTexts result;
    result.body = xml;
    QXmlStreamReader reader(xml);
    // A parse error also ends this loop, so the elements read before it stay in values while
    // wellFormed turns false. An empty body ends that way too.
    while (!reader.atEnd()) {
        reader.readNext();
        // Text goes to the element started last, not to the enclosing one: <a>x<b>y</b>z</a> gives
        // a "x" and b "yz". It is appended because one element's text can come in several pieces.
        if (reader.isStartElement())
            result.values.append({ reader.name().toString(), QString() });
        else if (reader.isCharacters() && !result.values.isEmpty())
            result.values.last().second += reader.text();
    }
    result.wellFormed = !reader.hasError();
    return result;
}

// The arguments are inserted as they are, so they must already be XML with their text escaped.
inline QByteArray envelope(const QByteArray &action, const QByteArray &type, const QByteArray &arguments)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:"
        + action + " xmlns:u=\"" + type + "\">" + arguments + "</u:" + action + "></s:Body></s:Envelope>";
}

// Text for an argument's content.
inline QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

inline QByteArray browseArguments(const QString &objectId, const QByteArray &flag, quint32 start,
    quint32 count, const QString &filter = QStringLiteral("*"))
{
    return "<ObjectID>" + escaped(objectId) + "</ObjectID><BrowseFlag>" + flag + "</BrowseFlag><Filter>"
        + escaped(filter) + "</Filter><StartingIndex>" + QByteArray::number(start)
        + "</StartingIndex><RequestedCount>" + QByteArray::number(count)
        + "</RequestedCount><SortCriteria></SortCriteria>";
}

// Quotes in the criteria are escaped too: title = "A" travels as title = &quot;A&quot; and the XML
// parser at the other end restores it.
inline QByteArray searchArguments(const QString &containerId, const QString &criteria, quint32 start,
    quint32 count, const QString &filter = QStringLiteral("*"))
{
    return "<ContainerID>" + escaped(containerId) + "</ContainerID><SearchCriteria>" + escaped(criteria)
        + "</SearchCriteria><Filter>" + escaped(filter) + "</Filter><StartingIndex>"
        + QByteArray::number(start) + "</StartingIndex><RequestedCount>" + QByteArray::number(count)
        + "</RequestedCount><SortCriteria></SortCriteria>";
}

// The HTTP request of one SOAP action on the device's control address of
// the service type, with extra header lines (a User-Agent, say).
inline QByteArray soapRequest(const QByteArray &serviceType, const QByteArray &action,
    const QByteArray &arguments, const QByteArray &extraHeaders = {})
{
    // Every type other than contentDirectory goes to the ConnectionManager address.
    const QByteArray path = serviceType == contentDirectory ? "/upnp/ContentDirectory/control"
                                                            : "/upnp/ConnectionManager/control";
    const QByteArray body = envelope(action, serviceType, arguments);
    // Each extra header line must bring its own \r\n, since Content-Length follows directly. The
    // length counts the bytes of the UTF-8 body, not characters.
    return "POST " + path
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPACTION: \""
        + serviceType + '#' + action + "\"\r\n" + extraHeaders
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

inline XmlTexts soapCall(quint16 port, const QByteArray &serviceType, const QByteArray &action,
    const QByteArray &arguments, const QByteArray &extraHeaders = {})
{
    RawHttpClient client;
    if (!client.connectTo(port))
        return {};
    const RawHttpReply reply = client.exchange(soapRequest(serviceType, action, arguments, extraHeaders));
    XmlTexts result = readXmlTexts(reply.body);
    // Set after parsing, because readXmlTexts() returns a new object with status 0.
    result.status = reply.status;
    return result;
}

inline RawHttpReply httpGet(quint16 port, const QByteArray &path)
{
    RawHttpClient client;
    if (!client.connectTo(port))
        return {};
    return client.exchange(httpRequest("GET", path));
}

inline XmlTexts deviceDescription(quint16 port)
{
    const RawHttpReply reply = httpGet(port, "/upnp/description.xml");
    XmlTexts result = readXmlTexts(reply.body);
    result.status = reply.status;
    return result;
}

} // namespace UpnpTest

#endif // UPNPCONTROL_H
