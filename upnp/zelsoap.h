#ifndef ZELSOAP_H
#define ZELSOAP_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class ZelUpnpAction;

// SOAP 1.1 envelopes of UPnP control: the request read with caps and
// without DTDs or entities, the response and the UPnPError fault written.
class ZelSoap
{
public:
    static constexpr int maxBodyBytes = 64 * 1024;
    static constexpr int maxDepth = 16;
    static constexpr int maxArguments = 64;

    struct Request
    {
        QByteArray actionName;
        QByteArray serviceType;
        // In document order; a repeated name stays repeated.
        QList<QPair<QByteArray, QString>> arguments;
    };

    // False with the reason for anything that is no well-formed envelope
    // with one action element in the Body.
    static bool parseRequest(const QByteArray &body, Request *request, QString *error);
    // The SOAPACTION header value: "serviceType#actionName", quoted or not.
    static bool parseSoapAction(const QByteArray &header, QByteArray *serviceType, QByteArray *actionName);

    static QByteArray response(const ZelUpnpAction &action, const QByteArray &serviceType);
    // The request envelope of a control point's action: the arguments in
    // the given order, their values escaped, in UTF-8.
    static QByteArray request(const QByteArray &serviceType, const QByteArray &actionName,
        const QList<QPair<QByteArray, QString>> &arguments);
    // Reads a device's answer to an action: the output arguments of a
    // response by name, or a fault's UPnPError code (0 when a fault carries
    // none). False with the reason for anything else.
    static bool parseResponse(const QByteArray &body, const QByteArray &actionName,
        QList<QPair<QByteArray, QString>> *outputs, int *faultCode, QString *error);
    static QByteArray fault(int code, const QString &description);
    static QString standardDescription(int code);
};

#endif // ZELSOAP_H
