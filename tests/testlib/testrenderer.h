#ifndef TESTRENDERER_H
#define TESTRENDERER_H

// A MediaRenderer for tests of the control point (and of what plays through
// it): AVTransport:1 and RenderingControl:1 on the kit's device side, with
// scripted action answers, a record of the calls it got, and LastChange
// events sent through its event publisher. Host it on a ZelUpnpHost (with
// SSDP) or a bare ZelHttpServer (announced by hand).

#include "zeleventpublisher.h"
#include "zelhttprequest.h"
#include "zelhttprequestcontext.h"
#include "zelhttpresponse.h"
#include "zelupnpaction.h"
#include "zelupnpdevice.h"
#include "zelupnpresult.h"
#include "zelupnpservice.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QUrl>
#include <QWaitCondition>

#include <functional>

namespace TestRendererTables {
inline ZelUpnpArgumentDescription in(const QByteArray &name, const QByteArray &variable)
{
    return { name, false, variable };
}

inline ZelUpnpArgumentDescription out(const QByteArray &name, const QByteArray &variable)
{
    return { name, true, variable };
}

inline ZelUpnpStateVariable variable(const QByteArray &name, const QByteArray &type, bool evented = false)
{
    return { name, type, evented, {}, QString() };
}

inline std::shared_ptr<ZelUpnpService> avTransport()
{
    const auto instance = in("InstanceID", "A_ARG_TYPE_InstanceID");
    const QList<ZelUpnpActionDescription> actions = {
        { "SetAVTransportURI",
            { instance, in("CurrentURI", "AVTransportURI"),
                in("CurrentURIMetaData", "AVTransportURIMetaData") } },
        { "Play", { instance, in("Speed", "TransportPlaySpeed") } },
        { "Stop", { instance } },
        { "Pause", { instance } },
        { "Seek", { instance, in("Unit", "A_ARG_TYPE_SeekMode"), in("Target", "A_ARG_TYPE_SeekTarget") } },
        { "GetPositionInfo",
            { instance, out("Track", "CurrentTrack"), out("TrackDuration", "CurrentTrackDuration"),
                out("TrackMetaData", "CurrentTrackMetaData"), out("TrackURI", "CurrentTrackURI"),
                out("RelTime", "RelativeTimePosition"), out("AbsTime", "AbsoluteTimePosition"),
                out("RelCount", "RelativeCounterPosition"), out("AbsCount", "AbsoluteCounterPosition") } },
    };
    const QList<ZelUpnpStateVariable> variables = {
        variable("LastChange", "string", true),
        variable("TransportState", "string"),
        variable("TransportPlaySpeed", "string"),
        variable("AVTransportURI", "string"),
        variable("AVTransportURIMetaData", "string"),
        variable("CurrentTrack", "ui4"),
        variable("CurrentTrackDuration", "string"),
        variable("CurrentTrackMetaData", "string"),
        variable("CurrentTrackURI", "string"),
        variable("RelativeTimePosition", "string"),
        variable("AbsoluteTimePosition", "string"),
        variable("RelativeCounterPosition", "i4"),
        variable("AbsoluteCounterPosition", "i4"),
        variable("A_ARG_TYPE_SeekMode", "string"),
        variable("A_ARG_TYPE_SeekTarget", "string"),
        variable("A_ARG_TYPE_InstanceID", "ui4"),
    };
    return std::make_shared<ZelUpnpService>("urn:schemas-upnp-org:service:AVTransport:1",
        "urn:upnp-org:serviceId:AVTransport", "AVTransport", actions, variables);
}

inline std::shared_ptr<ZelUpnpService> renderingControl()
{
    const auto instance = in("InstanceID", "A_ARG_TYPE_InstanceID");
    const auto channel = in("Channel", "A_ARG_TYPE_Channel");
    const QList<ZelUpnpActionDescription> actions = {
        { "SetVolume", { instance, channel, in("DesiredVolume", "Volume") } },
        { "SetMute", { instance, channel, in("DesiredMute", "Mute") } },
        { "GetVolume", { instance, channel, out("CurrentVolume", "Volume") } },
    };
    const QList<ZelUpnpStateVariable> variables = {
        variable("LastChange", "string", true),
        variable("Volume", "ui2"),
        variable("Mute", "boolean"),
        variable("A_ARG_TYPE_Channel", "string"),
        variable("A_ARG_TYPE_InstanceID", "ui4"),
    };
    return std::make_shared<ZelUpnpService>("urn:schemas-upnp-org:service:RenderingControl:1",
        "urn:upnp-org:serviceId:RenderingControl", "RenderingControl", actions, variables);
}
} // namespace TestRendererTables

class TestRenderer : public ZelUpnpDevice
{
public:
    struct Answer
    {
        // A UPnPError code to answer with, or 0.
        int errorCode = 0;
        QList<QPair<QByteArray, QString>> outputs;
        // Holds the request until release() or releaseHeld() (or the
        // test's end), then answers as scripted.
        bool silent = false;
        // When set, the outputs as they are at the moment of the answer (a
        // place that moves on with the clock), in place of outputs. Called
        // on the renderer's thread with its lock held.
        std::function<QList<QPair<QByteArray, QString>>()> liveOutputs;
    };
    struct Call
    {
        QByteArray action;
        QList<QPair<QByteArray, QString>> arguments;
    };

    TestRenderer(const QString &uuid, quint16 port, const QString &name = QStringLiteral("Test Renderer"))
        : ZelUpnpDevice("urn:schemas-upnp-org:device:MediaRenderer:1", name, "uuid:" + uuid.toUtf8(), port)
        , m_avTransport(TestRendererTables::avTransport())
        , m_renderingControl(TestRendererTables::renderingControl())
    {
        setManufacturer(QStringLiteral("Drovan Audio"));
        setModelName(QStringLiteral("Test Renderer"));
        addService(m_avTransport);
        addService(m_renderingControl);
    }
    ~TestRenderer() override { release(); }

    std::shared_ptr<ZelUpnpService> avTransport() const { return m_avTransport; }
    std::shared_ptr<ZelUpnpService> renderingControl() const { return m_renderingControl; }
    ZelEventPublisher &events() { return m_events; }

    void setAnswer(const QByteArray &action, const Answer &answer)
    {
        QMutexLocker locker(&m_mutex);
        m_answers.insert(action, answer);
    }
    // Holds every request of the action until release().
    void holdAnswers(const QByteArray &action)
    {
        Answer held;
        held.silent = true;
        setAnswer(action, held);
    }
    // Lets every held request answer: with that UPnPError code (501 unless
    // told), or with its scripted outputs for 0. Requests held later answer
    // at once the same way.
    void release(int errorCode = 501)
    {
        QMutexLocker locker(&m_mutex);
        m_released = true;
        m_releaseError = errorCode;
        m_changed.wakeAll();
    }
    // Lets the requests of the action held so far answer, as release() does;
    // the action's later requests are held again, by the answer scripted
    // for them.
    void releaseHeld(const QByteArray &action, int errorCode = 0)
    {
        QMutexLocker locker(&m_mutex);
        Gate &gate = m_gates[action];
        gate.released = gate.arrived;
        gate.error = errorCode;
        m_changed.wakeAll();
    }
    // Waits until that many requests of the action have arrived, answered
    // or held.
    bool waitForRequests(const QByteArray &action, int count, int timeoutMs = 20000)
    {
        QMutexLocker locker(&m_mutex);
        const QDeadlineTimer deadline(timeoutMs);
        while (m_gates.value(action).arrived < quint64(count))
            if (!m_changed.wait(&m_mutex, deadline))
                return m_gates.value(action).arrived >= quint64(count);
        return true;
    }
    QList<Call> calls() const
    {
        QMutexLocker locker(&m_mutex);
        return m_calls;
    }
    bool waitForCalls(int count, int timeoutMs = 20000)
    {
        QMutexLocker locker(&m_mutex);
        const QDeadlineTimer deadline(timeoutMs);
        while (m_calls.size() < count)
            if (!m_changed.wait(&m_mutex, deadline))
                return m_calls.size() >= count;
        return true;
    }
    int subscribeRequests() const
    {
        QMutexLocker locker(&m_mutex);
        return m_subscribeRequests;
    }
    int descriptionRequests() const
    {
        QMutexLocker locker(&m_mutex);
        return m_descriptionRequests;
    }
    // The SIDs of the subscriptions granted so far.
    QList<QByteArray> grantedSids() const
    {
        QMutexLocker locker(&m_mutex);
        return m_sids;
    }
    // Where the subscribers granted so far asked for their events.
    QList<QUrl> callbacks() const
    {
        QMutexLocker locker(&m_mutex);
        return m_callbacks;
    }
    int unsubscribeRequests() const
    {
        QMutexLocker locker(&m_mutex);
        return m_unsubscribeRequests;
    }
    // Sets LastChange of the service and sends it to the subscribers.
    void publishLastChange(const std::shared_ptr<ZelUpnpService> &service, const QString &document)
    {
        service->setStateVariableValue("LastChange", document);
        m_events.publish(service);
    }
    // Serves this document in place of the generated description.
    void setDescription(const QByteArray &xml)
    {
        QMutexLocker locker(&m_mutex);
        m_description = xml;
    }
    // Sends the initial event before the SUBSCRIBE answer, as some
    // renderers do.
    void setEventBeforeAnswer(bool early)
    {
        QMutexLocker locker(&m_mutex);
        m_early = early;
    }
    // The TIMEOUT granted to subscribers, whatever they ask for (0: as
    // asked).
    void setGrantedTimeout(int seconds)
    {
        QMutexLocker locker(&m_mutex);
        m_grantedTimeout = seconds;
    }

    void handleRequest(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response) override
    {
        QByteArray description;
        {
            QMutexLocker locker(&m_mutex);
            description = m_description;
            if (request.path == descriptionPath())
                ++m_descriptionRequests;
        }
        if (!description.isEmpty() && request.path == descriptionPath()) {
            response.setBody(description, "text/xml; charset=\"utf-8\"");
            return;
        }
        ZelUpnpDevice::handleRequest(request, context, response);
    }

protected:
    int dispatch(ZelUpnpAction &action, const ZelHttpRequestContext &) override
    {
        QMutexLocker locker(&m_mutex);
        m_calls.append({ action.name(), action.inputs() });
        const quint64 ticket = ++m_gates[action.name()].arrived;
        m_changed.wakeAll();
        const Answer answer = m_answers.value(action.name());
        if (answer.silent) {
            const auto releasedNow
                = [&] { return m_released || m_gates.value(action.name()).released >= ticket; };
            const QDeadlineTimer deadline(120000);
            while (!releasedNow() && m_changed.wait(&m_mutex, deadline)) { }
            const int error = !releasedNow() ? 501
                : m_released                 ? m_releaseError
                                             : m_gates.value(action.name()).error;
            if (error != 0) {
                action.setError(error, QStringLiteral("Action Failed"));
                return ZelUpnpResult::InternalError;
            }
        } else if (answer.errorCode != 0) {
            action.setError(answer.errorCode, QStringLiteral("Scripted error"));
            return ZelUpnpResult::InternalError;
        }
        for (const auto &output : answer.liveOutputs ? answer.liveOutputs() : answer.outputs)
            action.setArgumentValue(output.first, output.second);
        return ZelUpnpResult::Success;
    }

    void processEventRequest(const std::shared_ptr<ZelUpnpService> &service, const ZelHttpRequest &request,
        const ZelHttpRequestContext &context, ZelHttpResponse &response) override
    {
        ZelHttpRequest asked = request;
        bool early = false;
        {
            QMutexLocker locker(&m_mutex);
            if (request.method == "SUBSCRIBE")
                ++m_subscribeRequests;
            else
                ++m_unsubscribeRequests;
            if (m_grantedTimeout > 0 && request.method == "SUBSCRIBE")
                asked.headers.set("TIMEOUT", "Second-" + QByteArray::number(m_grantedTimeout));
            early = m_early && request.method == "SUBSCRIBE" && request.headers.contains("CALLBACK");
        }
        m_events.handleRequest(service, asked, context, response);
        if (response.statusCode() == 200 && request.headers.contains("CALLBACK")) {
            QMutexLocker locker(&m_mutex);
            m_sids.append(response.headers().value("SID"));
            const QByteArray callback = request.headers.value("CALLBACK");
            m_callbacks.append(QUrl(QString::fromUtf8(callback.mid(1, callback.indexOf('>') - 1))));
        }
        if (!early || response.statusCode() != 200)
            return;
        // The initial event goes out now, before the answer with the SID.
        response.afterSent = nullptr;
        const QByteArray callback = request.headers.value("CALLBACK");
        const QUrl url(QString::fromUtf8(callback.mid(1, callback.indexOf('>') - 1)));
        QByteArray body = "<?xml version=\"1.0\"?><e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">";
        for (const auto &variable : service->eventedVariables())
            body += "<e:property><" + variable.name + '>' + variable.value.toHtmlEscaped().toUtf8() + "</"
                + variable.name + "></e:property>";
        body += "</e:propertyset>";
        QTcpSocket socket;
        socket.connectToHost(url.host(), quint16(url.port(80)));
        if (!socket.waitForConnected(5000))
            return;
        socket.write("NOTIFY " + url.path().toUtf8() + " HTTP/1.1\r\nHOST: " + url.host().toUtf8()
            + "\r\nNT: upnp:event\r\nNTS: upnp:propchange\r\nSID: " + response.headers().value("SID")
            + "\r\nSEQ: 0\r\nCONTENT-TYPE: text/xml\r\nCONTENT-LENGTH: " + QByteArray::number(body.size())
            + "\r\nCONNECTION: close\r\n\r\n" + body);
        socket.waitForBytesWritten(5000);
        socket.waitForReadyRead(5000);
    }

private:
    // The requests of one action: how many arrived, up to which of them
    // releaseHeld() let go, and with what error.
    struct Gate
    {
        quint64 arrived = 0;
        quint64 released = 0;
        int error = 0;
    };

    std::shared_ptr<ZelUpnpService> m_avTransport;
    std::shared_ptr<ZelUpnpService> m_renderingControl;
    ZelEventPublisher m_events;
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    QHash<QByteArray, Answer> m_answers;
    QHash<QByteArray, Gate> m_gates;
    QList<Call> m_calls;
    QByteArray m_description;
    bool m_released = false;
    int m_releaseError = 501;
    bool m_early = false;
    int m_grantedTimeout = 0;
    QList<QByteArray> m_sids;
    QList<QUrl> m_callbacks;
    int m_descriptionRequests = 0;
    int m_subscribeRequests = 0;
    int m_unsubscribeRequests = 0;
};

#endif // TESTRENDERER_H
