#ifndef ZELMEDIACONTROLLER_H
#define ZELMEDIACONTROLLER_H

#include "zelcontrolpoint.h"
#include "zelcontrolpointlistener.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class ZelMediaControllerDelegate;

// Follows a control point's devices and keeps the media renderers among
// them: a device (root or embedded) of type MediaRenderer with an
// AVTransport service. Sends the AVTransport and RenderingControl actions
// of instance 0 and reports their results, the renderers' arrival and
// departure and their events to the delegate, on the kit's thread.
class ZelMediaController : public ZelControlPointListener
{
public:
    static constexpr const char *avTransportType = "urn:schemas-upnp-org:service:AVTransport:*";
    static constexpr const char *renderingControlType = "urn:schemas-upnp-org:service:RenderingControl:*";
    static constexpr const char *mediaRendererType = "urn:schemas-upnp-org:device:MediaRenderer:*";

    // The delegate must outlive the controller.
    ZelMediaController(ZelControlPointReference controlPoint, ZelMediaControllerDelegate *delegate);
    ~ZelMediaController() override;

    ZelMediaController(const ZelMediaController &) = delete;
    ZelMediaController &operator=(const ZelMediaController &) = delete;

    // 0 with the renderer of that UUID in device, or NotFound with device
    // left as it was.
    int FindRenderer(const QString &uuid, ZelDeviceDataReference &device) const;
    QList<ZelDeviceDataReference> renderers() const;

    // userData comes back with the result, so a caller that sent several
    // can tell which one was answered.
    int SetAVTransportURI(const ZelDeviceDataReference &device, quint32 instance, const QString &uri,
        const QString &metadata, quint64 userData = 0);
    int Play(const ZelDeviceDataReference &device, quint32 instance, const QString &speed);
    int Stop(const ZelDeviceDataReference &device, quint32 instance);
    int Pause(const ZelDeviceDataReference &device, quint32 instance);
    int Seek(
        const ZelDeviceDataReference &device, quint32 instance, const QString &unit, const QString &target);
    // Not sent while another GetPositionInfo to the same renderer waits for
    // its answer, so a slow renderer's polls never pile up ahead of other
    // actions.
    int GetPositionInfo(const ZelDeviceDataReference &device, quint32 instance);
    int SetVolume(const ZelDeviceDataReference &device, quint32 instance, const QString &channel, int volume);
    int SetMute(const ZelDeviceDataReference &device, quint32 instance, const QString &channel, bool mute);

    void onDeviceAdded(const ZelDeviceDataReference &device) override;
    void onDeviceRemoved(const ZelDeviceDataReference &device) override;
    void onEventNotify(
        const ZelServiceDataReference &service, const ZelEventVariableList &variables) override;

    static bool isMediaRenderer(const ZelDeviceDataReference &device);

private:
    using ResultCall = void (ZelMediaControllerDelegate::*)(int, const ZelDeviceDataReference &);
    using Deliver = std::function<void(ZelMediaControllerDelegate &, int, const ZelDeviceDataReference &)>;
    struct Guard
    {
        QMutex mutex;
        ZelMediaController *controller = nullptr;
    };

    int invoke(const ZelDeviceDataReference &device, const char *serviceType, const QByteArray &action,
        const ZelControlPoint::Arguments &arguments, ResultCall call);
    int invoke(const ZelDeviceDataReference &device, const char *serviceType, const QByteArray &action,
        const ZelControlPoint::Arguments &arguments, Deliver deliver);

    ZelControlPointReference m_controlPoint;
    ZelMediaControllerDelegate *m_delegate;
    std::shared_ptr<Guard> m_guard;
    mutable QMutex m_mutex;
    QList<ZelDeviceDataReference> m_renderers;
    QSet<ZelDeviceData *> m_positionPending;
};

#endif // ZELMEDIACONTROLLER_H
