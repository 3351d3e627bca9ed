/*
 * Describes a media server device with its two services and answers the actions called on them.
 * The constructor builds and registers both service descriptions; dispatch then picks a handler by
 * the action's service. Capabilities, the update id and the protocol lists are answered from state
 * variables, while browsing, searching and file requests go to the delegate. The setters change a
 * state variable and then publish its service through the one event publisher, which also handles
 * the event requests. The delegate is a bare pointer that starts as null, so the paths that use it
 * test it first.
 */
#include "zelmediaserver.h"

#include "logger.h"
#include "zeleventpublisher.h"
#include "zelhttprequest.h"
#include "zelhttprequestcontext.h"
#include "zelhttpresponse.h"
#include "zelsoap.h"
#include "zelupnpaction.h"
#include "zelupnpmediaserverdelegate.h"
#include "zelupnpresult.h"
#include "zelupnpservice.h"

#include <QXmlStreamWriter>

namespace {
const QByteArray contentDirectoryType = "urn:schemas-upnp-org:service:ContentDirectory:1";
const QByteArray connectionManagerType = "urn:schemas-upnp-org:service:ConnectionManager:1";

// The middle field is the direction: false for an argument the caller sends, true in the function
// below for one the device returns. The last field names the state variable the argument is tied
// to, which has to be declared in the same service.
ZelUpnpArgumentDescription in(const QByteArray &name, const QByteArray &variable)
{
    return { name, false, variable };
}

ZelUpnpArgumentDescription out(const QByteArray &name, const QByteArray &variable)
{
    return { name, true, variable };
}

// Unless told otherwise, a variable is not evented and has neither a list of allowed values nor a
// starting value.
ZelUpnpStateVariable variable(const QByteArray &name, const QByteArray &type, bool evented = false,
    const QList<QByteArray> &allowed = {}, const QString &value = {})
{
    return { name, type, evented, allowed, value };
}

std::shared_ptr<ZelUpnpService> makeContentDirectory()
{
    // Browse and Search return the same four values, so these are listed once and appended after
    // the inputs of each.
    const QList<ZelUpnpArgumentDescription> results
        = { out("Result", "A_ARG_TYPE_Result"), out("NumberReturned", "A_ARG_TYPE_Count"),
              out("TotalMatches", "A_ARG_TYPE_Count"), out("UpdateID", "A_ARG_TYPE_UpdateID") };
    // The three Get actions have one output each, tied to a variable that holds the answer, so
    // setArgumentsOutFromStateVariable can fill it. Browse and Search spell out the QList type
    // because a bare braced list cannot be added to another list.
    const QList<ZelUpnpActionDescription> actions = {
        { "GetSearchCapabilities", { out("SearchCaps", "SearchCapabilities") } },
        { "GetSortCapabilities", { out("SortCaps", "SortCapabilities") } },
        { "GetSystemUpdateID", { out("Id", "SystemUpdateID") } },
        { "Browse",
            QList<ZelUpnpArgumentDescription> { in("ObjectID", "A_ARG_TYPE_ObjectID"),
                in("BrowseFlag", "A_ARG_TYPE_BrowseFlag"), in("Filter", "A_ARG_TYPE_Filter"),
                in("StartingIndex", "A_ARG_TYPE_Index"), in("RequestedCount", "A_ARG_TYPE_Count"),
                in("SortCriteria", "A_ARG_TYPE_SortCriteria") }
                + results },
        { "Search",
            QList<ZelUpnpArgumentDescription> { in("ContainerID", "A_ARG_TYPE_ObjectID"),
                in("SearchCriteria", "A_ARG_TYPE_SearchCriteria"), in("Filter", "A_ARG_TYPE_Filter"),
                in("StartingIndex", "A_ARG_TYPE_Index"), in("RequestedCount", "A_ARG_TYPE_Count"),
                in("SortCriteria", "A_ARG_TYPE_SortCriteria") }
                + results },
    };
    // SystemUpdateID is the one evented variable here. It starts at 1, so there is a number to
    // report before setSystemUpdateId is first called.
    const QList<ZelUpnpStateVariable> variables = {
        variable("SearchCapabilities", "string"),
        variable("SortCapabilities", "string"),
        variable("SystemUpdateID", "ui4", true, {}, QStringLiteral("1")),
        variable("A_ARG_TYPE_ObjectID", "string"),
        variable("A_ARG_TYPE_Result", "string"),
        variable("A_ARG_TYPE_SearchCriteria", "string"),
        variable("A_ARG_TYPE_BrowseFlag", "string", false, { "BrowseMetadata", "BrowseDirectChildren" }),
        variable("A_ARG_TYPE_Filter", "string"),
        variable("A_ARG_TYPE_SortCriteria", "string"),
        variable("A_ARG_TYPE_Index", "ui4"),
        variable("A_ARG_TYPE_Count", "ui4"),
        variable("A_ARG_TYPE_UpdateID", "ui4"),
    };
    return std::make_shared<ZelUpnpService>(contentDirectoryType, "urn:upnp-org:serviceId:ContentDirectory",
        "ContentDirectory", actions, variables);
}

std::shared_ptr<ZelUpnpService> makeConnectionManager()
{
    const QList<ZelUpnpActionDescription> actions = {
        { "GetProtocolInfo", { out("Source", "SourceProtocolInfo"), out("Sink", "SinkProtocolInfo") } },
        { "GetCurrentConnectionIDs", { out("ConnectionIDs", "CurrentConnectionIDs") } },
        { "GetCurrentConnectionInfo",
            { in("ConnectionID", "A_ARG_TYPE_ConnectionID"), out("RcsID", "A_ARG_TYPE_RcsID"),
                out("AVTransportID", "A_ARG_TYPE_AVTransportID"),
                out("ProtocolInfo", "A_ARG_TYPE_ProtocolInfo"),
                out("PeerConnectionManager", "A_ARG_TYPE_ConnectionManager"),
                out("PeerConnectionID", "A_ARG_TYPE_ConnectionID"), out("Direction", "A_ARG_TYPE_Direction"),
                out("Status", "A_ARG_TYPE_ConnectionStatus") } },
    };
    // CurrentConnectionIDs starts as 0 and is not changed in this class: it is the one connection
    // that GetCurrentConnectionInfo accepts in dispatchConnectionManager. The A_ARG_TYPE_
    // variables only describe arguments and are not evented.
    const QList<ZelUpnpStateVariable> variables = {
        variable("SourceProtocolInfo", "string", true),
        variable("SinkProtocolInfo", "string", true),
        variable("CurrentConnectionIDs", "string", true, {}, QStringLiteral("0")),
        variable("A_ARG_TYPE_ConnectionStatus", "string", false,
            { "OK", "ContentFormatMismatch", "InsufficientBandwidth", "UnreliableChannel", "Unknown" }),
        variable("A_ARG_TYPE_ConnectionManager", "string"),
        variable("A_ARG_TYPE_Direction", "string", false, { "Input", "Output" }),
        variable("A_ARG_TYPE_ProtocolInfo", "string"),
        variable("A_ARG_TYPE_ConnectionID", "i4"),
        variable("A_ARG_TYPE_AVTransportID", "i4"),
        variable("A_ARG_TYPE_RcsID", "i4"),
    };
    return std::make_shared<ZelUpnpService>(connectionManagerType, "urn:upnp-org:serviceId:ConnectionManager",
        "ConnectionManager", actions, variables);
}

} // namespace

ZelMediaServer::ZelMediaServer(const QString &friendlyName, const QString &uuid, quint16 port)
    : ZelUpnpDevice("urn:schemas-upnp-org:device:MediaServer:1", friendlyName, "uuid:" + uuid.toUtf8(), port)
    , m_contentDirectory(makeContentDirectory())
    , m_connectionManager(makeConnectionManager())
    , m_events(std::make_unique<ZelEventPublisher>())
{
    // The device keeps its own pointers to the registered services, because dispatch compares
    // against them and the setters write through them.
    addService(m_contentDirectory);
    addService(m_connectionManager);
}

// Defaulted here and not in the header, where ZelEventPublisher is only declared: the unique_ptr
// needs the full type to delete it.
ZelMediaServer::~ZelMediaServer() = default;

void ZelMediaServer::setDelegate(ZelUpnpMediaServerDelegate *delegate)
{
    m_delegate = delegate;
}

void ZelMediaServer::setSourceProtocolInfo(const QString &list)
{
    // The value is stored before publishing, since publish is given only the service and has to
    // find the new list there.
    m_connectionManager->setStateVariableValue("SourceProtocolInfo", list);
    m_events->publish(m_connectionManager);
}

void ZelMediaServer::setSystemUpdateId(quint32 id)
{
    // The id is stored as given, without comparing it to the old one. Making it rise is up to the
    // caller, and an unchanged id is passed to publish as well.
    m_contentDirectory->setStateVariableValue("SystemUpdateID", QString::number(id));
    m_events->publish(m_contentDirectory);
}

ZelEventPublisher &ZelMediaServer::eventPublisher()
{
    return *m_events;
}

void ZelMediaServer::processEventRequest(const std::shared_ptr<ZelUpnpService> &service,
    const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response)
{
    // One publisher serves both services, so the service is passed along to tell it which one is
    // meant.
    m_events->handleRequest(service, request, context, response);
}

int ZelMediaServer::onGetSearchCapabilities(ZelUpnpAction &action)
{
    // SearchCaps is tied to the SearchCapabilities variable, and its value is the default answer.
    // A subclass can override this to give its own.
    return action.setArgumentsOutFromStateVariable();
}

int ZelMediaServer::onGetSortCapabilities(ZelUpnpAction &action)
{
    return action.setArgumentsOutFromStateVariable();
}

void ZelMediaServer::writeExtraDeviceElements(QXmlStreamWriter &writer) const
{
    // The first argument is a namespace, not a prefix: QXmlStreamWriter uses the prefix declared
    // for it, or declares one itself if there is none.
    writer.writeTextElement(QStringLiteral("urn:schemas-dlna-org:device-1-0"), QStringLiteral("X_DLNADOC"),
        QStringLiteral("DMS-1.50"));
}

int ZelMediaServer::dispatch(ZelUpnpAction &action, const ZelHttpRequestContext &context)
{
    // Services are compared as pointers. With two registered, an action that is not the
    // ContentDirectory's is taken as the ConnectionManager's.
    if (action.service() == m_contentDirectory)
        return dispatchContentDirectory(action, context);
    return dispatchConnectionManager(action);
}

int ZelMediaServer::dispatchContentDirectory(ZelUpnpAction &action, const ZelHttpRequestContext &context)
{
    const QByteArray name = action.name();
    if (name == "GetSearchCapabilities")
        return onGetSearchCapabilities(action);
    if (name == "GetSortCapabilities")
        return onGetSortCapabilities(action);
    if (name == "GetSystemUpdateID")
        return action.setArgumentsOutFromStateVariable();
    // Tested only here, so that the three actions above are answered without a delegate too.
    // Everything below fails without one, an unknown action name included.
    if (!m_delegate)
        return ZelUpnpResult::InternalError;
    const QString filter = action.inputValue("Filter");
    // toUInt gives 0 for a text that is not an unsigned 32-bit number: "20" reads as 20, while
    // "-1" or an empty text reads as 0 and starts at the first object.
    const quint32 start = action.inputValue("StartingIndex").trimmed().toUInt();
    const quint32 count = action.inputValue("RequestedCount").trimmed().toUInt();
    const QString sort = action.inputValue("SortCriteria");
    if (name == "Browse") {
        const QString objectId = action.inputValue("ObjectID");
        // BrowseMetadata asks about the object itself; a different flag falls through to its
        // children.
        if (action.inputValue("BrowseFlag") == QLatin1String("BrowseMetadata"))
            return m_delegate->onBrowseMetadata(action, objectId, filter, start, count, sort, context);
        return m_delegate->onBrowseDirectChildren(action, objectId, filter, start, count, sort, context);
    }
    if (name == "Search") {
        const QString container = action.inputValue("ContainerID");
        const QString criteria = action.inputValue("SearchCriteria");
        // Empty or "*" criteria ask for every object: the container's
        // children.
        if (criteria.trimmed().isEmpty() || criteria.trimmed() == QLatin1String("*"))
            return m_delegate->onBrowseDirectChildren(action, container, filter, start, count, sort, context);
        // The criteria go on as they were received; trimming served only the test above.
        return m_delegate->onSearchContainer(
            action, container, criteria, filter, start, count, sort, context);
    }
    // No name matched. The UPnP error 401 (Invalid Action) is stored in the action, while the
    // return value only says that the call failed.
    action.setError(401, ZelSoap::standardDescription(401));
    return ZelUpnpResult::InternalError;
}

int ZelMediaServer::dispatchConnectionManager(ZelUpnpAction &action)
{
    const QByteArray name = action.name();
    if (name == "GetProtocolInfo" || name == "GetCurrentConnectionIDs")
        return action.setArgumentsOutFromStateVariable();
    if (name == "GetCurrentConnectionInfo") {
        // Connection 0 is the only one. An ID of 1 gets error 706, but a text that is no number
        // reads as 0 and is accepted.
        if (action.inputValue("ConnectionID").trimmed().toInt() != 0) {
            action.setError(706, ZelSoap::standardDescription(706));
            return ZelUpnpResult::InternalError;
        }
        // Sets all seven outputs declared in makeConnectionManager. In ConnectionManager terms, -1
        // means that there is no such instance or peer connection, and Output that this side sends
        // the media.
        action.setArgumentValue("RcsID", QStringLiteral("-1"));
        action.setArgumentValue("AVTransportID", QStringLiteral("-1"));
        action.setArgumentValue("ProtocolInfo", QString());
        action.setArgumentValue("PeerConnectionManager", QString());
        action.setArgumentValue("PeerConnectionID", QStringLiteral("-1"));
        action.setArgumentValue("Direction", QStringLiteral("Output"));
        action.setArgumentValue("Status", QStringLiteral("OK"));
        return ZelUpnpResult::Success;
    }
    action.setError(401, ZelSoap::standardDescription(401));
    return ZelUpnpResult::InternalError;
}

int ZelMediaServer::processFileRequest(
    const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response)
{
    // The base device answers file requests until a delegate is set; from then on each one goes to
    // the delegate, whose result is returned unchanged.
    if (!m_delegate)
        return ZelUpnpDevice::processFileRequest(request, context, response);
    return m_delegate->processFileRequest(request, context, response);
}
