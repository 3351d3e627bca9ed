/*
 * Reads and writes the SOAP envelopes of UPnP control for both sides: parseRequest with response
 * or fault serves a device, request with parseResponse a control point. Both envelope parsers walk
 * the tokens by depth, with the Envelope at 1, the Body at 2, the action, answer or fault at 3 and
 * its arguments at 4. They append to what the caller passes in, so it has to start empty, and
 * after a failure it may be partly filled. The writers build the envelope as text and escape the
 * values through ZelDidl.
 */
#include "zelsoap.h"

#include "zeldidl.h"
#include "zelsafexmlreader.h"
#include "zelupnpaction.h"

#include <QXmlStreamReader>

namespace {
const QString envelopeNamespace = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}
} // namespace

bool ZelSoap::parseRequest(const QByteArray &body, Request *request, QString *error)
{
    if (body.size() > maxBodyBytes)
        return fail(error, QStringLiteral("envelope too large"));
    ZelSafeXmlReader::Limits limits = ZelSafeXmlReader::defaultLimits();
    limits.maxDepth = maxDepth;
    ZelSafeXmlReader safeReader(body, limits);
    const QXmlStreamReader &reader = safeReader.reader();
    // Raised at each start and lowered only after an end has been handled, so both see the depth
    // of their own element.
    int depth = 0;
    bool inBody = false, sawEnvelope = false;
    int actionDepth = 0;
    QByteArray argumentName;
    QString argumentText;
    while (!safeReader.atEnd()) {
        switch (safeReader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (depth == 1) {
                if (reader.name() != QLatin1String("Envelope") || reader.namespaceUri() != envelopeNamespace)
                    return fail(error, QStringLiteral("not a SOAP envelope"));
                sawEnvelope = true;
            } else if (depth == 2 && reader.name() == QLatin1String("Body")
                && reader.namespaceUri() == envelopeNamespace) {
                inBody = true;
            } else if (depth == 3 && inBody) {
                // A name already set means a second element in the Body, or a Request that was
                // used before; both are refused.
                if (!request->actionName.isEmpty())
                    return fail(error, QStringLiteral("more than one action in the body"));
                request->actionName = reader.name().toUtf8();
                request->serviceType = reader.namespaceUri().toUtf8();
                actionDepth = depth;
            } else if (depth == 4 && actionDepth == 3) {
                if (request->arguments.size() >= maxArguments)
                    return fail(error, QStringLiteral("too many arguments"));
                argumentName = reader.name().toUtf8();
                argumentText.clear();
            } else if (depth > 4 && actionDepth == 3) {
                // Markup meant as a value, such as DIDL-Lite, has to arrive escaped and is then
                // plain text at depth 4.
                return fail(error, QStringLiteral("an argument holds elements"));
            }
            break;
        case QXmlStreamReader::Characters:
            // Text may come in several pieces, so it is appended; an argument without text keeps
            // an empty string.
            if (depth == 4 && actionDepth == 3)
                argumentText += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            if (depth == 4 && actionDepth == 3)
                request->arguments.append({ argumentName, argumentText });
            // actionDepth is 0 before the action, 3 inside it and -1 after it, so elements at
            // depth 4 in a Header are not taken for arguments.
            if (depth == 3)
                actionDepth = actionDepth == 3 ? -1 : actionDepth;
            if (depth == 2)
                inBody = false;
            --depth;
            break;
        default:
            break;
        }
    }
    if (safeReader.hasError())
        return fail(error, safeReader.errorString());
    if (!sawEnvelope || request->actionName.isEmpty())
        return fail(error, QStringLiteral("no action in the envelope"));
    return true;
}

bool ZelSoap::parseSoapAction(const QByteArray &header, QByteArray *serviceType, QByteArray *actionName)
{
    QByteArray value = header.trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    // For urn:schemas-upnp-org:service:AVTransport:1#Play the parts are everything before the #
    // and Play. A missing # gives -1 and is refused, as is an empty part on either side.
    const int hash = value.lastIndexOf('#');
    if (hash <= 0 || hash == value.size() - 1)
        return false;
    *serviceType = value.left(hash);
    *actionName = value.mid(hash + 1);
    return true;
}

QByteArray ZelSoap::response(const ZelUpnpAction &action, const QByteArray &serviceType)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                     "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                     "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
    // The answer's element is the action name with Response added, in the namespace of the service
    // type; parseResponse looks for that name.
    out += "<u:" + action.name() + "Response xmlns:u=\"" + ZelDidl::escape(QString::fromUtf8(serviceType))
        + "\">";
    // Values go out as escaped text: a Result's DIDL-Lite is text to the
    // envelope, never markup.
    // Appended piece by piece: a Result may be megabytes long. Room for it
    // is made once; escaping a DIDL-Lite document makes it about a third
    // longer.
    const QList<ZelUpnpAction::Output> outputs = action.outputValues();
    // The 256 leaves room for the closing tags. Each output counts its name twice plus five
    // bracket and slash characters, and its value at one and a half times its UTF-8 size, with
    // three bytes per QChar as the upper bound. A Result of 1000 UTF-8 bytes adds 12 + 5 + 1500 =
    // 1517. If that is too little, the array just grows again.
    qsizetype expected = out.size() + 256;
    for (const ZelUpnpAction::Output &output : outputs)
        expected += 2 * output.name.size() + 5
            + (output.utf8 ? output.utf8Text.size() : 3 * output.text.size()) * 3 / 2;
    out.reserve(expected);
    for (const ZelUpnpAction::Output &output : outputs) {
        out += '<';
        out += output.name;
        out += '>';
        if (output.utf8)
            ZelDidl::appendEscapedUtf8(out, output.utf8Text);
        else
            ZelDidl::appendEscaped(out, output.text);
        out += "</";
        out += output.name;
        out += '>';
    }
    out += "</u:" + action.name() + "Response></s:Body></s:Envelope>";
    return out;
}

QByteArray ZelSoap::fault(int code, const QString &description)
{
    // The faultcode and faultstring are the same for every error; what went wrong is told by the
    // errorCode in the detail, which parseResponse reads back.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault>"
           "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
           "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>"
        + QByteArray::number(code) + "</errorCode><errorDescription>" + ZelDidl::escape(description)
        + "</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
}

// A code that is not listed gets the same text as 501.
QString ZelSoap::standardDescription(int code)
{
    switch (code) {
    case 401:
        return QStringLiteral("Invalid Action");
    case 402:
        return QStringLiteral("Invalid Args");
    case 501:
        return QStringLiteral("Action Failed");
    case 701:
        return QStringLiteral("No such object");
    case 706:
        return QStringLiteral("No such connection");
    case 800:
        return QStringLiteral("Internal error");
    default:
        return QStringLiteral("Action Failed");
    }
}

QByteArray ZelSoap::request(const QByteArray &serviceType, const QByteArray &actionName,
    const QList<QPair<QByteArray, QString>> &arguments)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                     "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                     "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
    out += "<u:" + actionName + " xmlns:u=\"" + ZelDidl::escape(QString::fromUtf8(serviceType)) + "\">";
    // Element names are written as given, so they have to be valid XML names; the values are
    // escaped.
    for (const auto &argument : arguments) {
        out += '<' + argument.first + '>';
        ZelDidl::appendEscaped(out, argument.second);
        out += "</" + argument.first + '>';
    }
    out += "</u:" + actionName + "></s:Body></s:Envelope>";
    return out;
}

bool ZelSoap::parseResponse(const QByteArray &body, const QByteArray &actionName,
    QList<QPair<QByteArray, QString>> *outputs, int *faultCode, QString *error)
{
    ZelSafeXmlReader reader(body);
    bool inBody = false, sawEnvelope = false, sawAnswer = false, inFault = false, sawFault = false;
    int answerDepth = 0;
    QByteArray name;
    QString text;
    QString errorCodeText;
    QString elementText;
    *faultCode = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        QXmlStreamReader &r = reader.reader();
        const int depth = reader.depth();
        if (token == QXmlStreamReader::StartElement) {
            elementText.clear();
            if (depth == 1) {
                if (r.name() != QLatin1String("Envelope") || r.namespaceUri() != envelopeNamespace)
                    return fail(error, QStringLiteral("not a SOAP envelope"));
                sawEnvelope = true;
            } else if (depth == 2) {
                // Set anew at each element of depth 2, so the children of a Header are skipped.
                inBody = r.name() == QLatin1String("Body") && r.namespaceUri() == envelopeNamespace;
            } else if (depth == 3 && inBody) {
                if (r.name() == QLatin1String("Fault") && r.namespaceUri() == envelopeNamespace) {
                    inFault = sawFault = true;
                } else if (r.name() == QString::fromUtf8(actionName + "Response")) {
                    sawAnswer = true;
                    answerDepth = depth;
                } else {
                    return fail(error, QStringLiteral("unexpected element %1 in the body").arg(r.name()));
                }
            } else if (depth == 4 && answerDepth == 3) {
                if (outputs->size() >= maxArguments)
                    return fail(error, QStringLiteral("too many output arguments"));
                name = r.name().toUtf8();
                text.clear();
            }
        } else if (token == QXmlStreamReader::Characters) {
            // Fault text is needed only for the short errorCode, so collecting stops once a piece
            // has brought it to 64 characters or more.
            if (depth == 4 && answerDepth == 3)
                text += r.text();
            else if (inFault && elementText.size() < 64)
                elementText += r.text();
        } else if (token == QXmlStreamReader::EndElement) {
            // Text of elements nested inside an output is left out, and the output keeps its own
            // text. The end at depth 3 sets answerDepth back to 0. elementText was cleared at the
            // latest start, so at the end of errorCode it holds that element's text: " 701 " is
            // trimmed to 701.
            if (depth == 4 && answerDepth == 3)
                outputs->append({ name, text });
            else if (depth == 3)
                answerDepth = inFault = false;
            else if (inFault && r.name() == QLatin1String("errorCode"))
                errorCodeText = elementText.trimmed();
        }
    }
    if (reader.hasError())
        return fail(error, reader.errorString());
    if (!sawEnvelope || (!sawAnswer && !sawFault))
        return fail(error, QStringLiteral("no answer in the envelope"));
    // A fault counts as an answer that was read, so the result is true with no outputs; a code
    // that is not a number becomes 0.
    if (sawFault) {
        bool ok = false;
        const int code = errorCodeText.toInt(&ok);
        *faultCode = ok ? code : 0;
        outputs->clear();
    }
    return true;
}
