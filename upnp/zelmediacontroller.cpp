/*
 * Keeps the list of media renderers found by a control point and sends them playback and volume
 * actions, passing events and results to a delegate. Devices enter and leave through the listener
 * callbacks, and m_mutex guards the list and the set of unanswered position queries. Actions are
 * asynchronous: a return of Success means only that the action was handed to the control point,
 * and the outcome comes later through the delegate. Result callbacks reach the controller through
 * a shared guard, since they may run after it is destroyed.
 */
#include "zelmediacontroller.h"

#include "logger.h"
#include "zelmediacontrollerdelegate.h"
#include "zelupnpresult.h"

#include <QMutexLocker>

ZelMediaController::ZelMediaController(
    ZelControlPointReference controlPoint, ZelMediaControllerDelegate *delegate)
    : m_controlPoint(std::move(controlPoint))
    , m_delegate(delegate)
    , m_guard(std::make_shared<Guard>())
{
    // The guard is filled in before the controller is registered, so it is complete by the time a
    // device callback can lead to an action.
    m_guard->controller = this;
    m_controlPoint->addListener(this);
}

ZelMediaController::~ZelMediaController()
{
    // First no more device callbacks, then no more results. Taking the guard's mutex waits for a
    // result being delivered on another thread; later ones find a null controller and do nothing.
    m_controlPoint->removeListener(this);
    QMutexLocker locker(&m_guard->mutex);
    m_guard->controller = nullptr;
}

bool ZelMediaController::isMediaRenderer(const ZelDeviceDataReference &device)
{
    // RenderingControl is not required, so a listed renderer can still make SetVolume() and
    // SetMute() return Failure.
    return device && ZelServiceData::typeMatches(device->deviceType, mediaRendererType)
        && device->findServiceByType(avTransportType);
}

int ZelMediaController::FindRenderer(const QString &uuid, ZelDeviceDataReference &device) const
{
    // When no renderer matches, the caller's device reference is left as it was.
    QMutexLocker locker(&m_mutex);
    for (const ZelDeviceDataReference &renderer : m_renderers) {
        if (renderer->uuid() == uuid) {
            device = renderer;
            return ZelUpnpResult::Success;
        }
    }
    return ZelUpnpResult::NotFound;
}

QList<ZelDeviceDataReference> ZelMediaController::renderers() const
{
    QMutexLocker locker(&m_mutex);
    // A copy, so the caller can go through it without the lock while devices come and go.
    return m_renderers;
}

void ZelMediaController::onDeviceAdded(const ZelDeviceDataReference &device)
{
    if (!isMediaRenderer(device))
        return;
    {
        QMutexLocker locker(&m_mutex);
        bool replaced = false;
        for (ZelDeviceDataReference &renderer : m_renderers) {
            if (renderer->udn != device->udn) {
                // Renderers are known by their UUID, the UDN without its
                // "uuid:": another device naming a listed renderer's UUID
                // under another UDN ("X" for "uuid:X") would be taken for
                // that renderer and get its actions.
                if (renderer->uuid() == device->uuid()) {
                    Logger::message(
                        QStringLiteral("[upnp] %1 at %2 not listed: its UUID is the one of %3 "
                                       "at %4")
                            .arg(QString::fromUtf8(device->udn.left(100)), device->location.toString(),
                                QString::fromUtf8(renderer->udn), renderer->location.toString()));
                    return;
                }
                continue;
            }
            // The same description announced again: nothing is replaced and the delegate is not
            // told twice.
            if (renderer == device)
                return;
            // The renderer came back (another port, a restart): the new
            // description takes the old one's place, and the delegate hears
            // of it under the same UDN; the old one's removal that follows
            // finds nothing to remove.
            m_positionPending.remove(renderer.get());
            // Assigned through the loop's reference, so the renderer keeps its place in the list.
            // The pending entry had to be removed before this, as renderer.get() now gives the new
            // description.
            renderer = device;
            replaced = true;
            break;
        }
        if (!replaced)
            m_renderers.append(device);
    }
    // Called after the lock is released, so the delegate may call back into the controller. Its
    // return value decides whether the services are subscribed to; without a delegate none are. A
    // renderer that came back passes here too, which subscribes to the services of its new
    // description.
    if (m_delegate && m_delegate->OnMRAdded(device))
        for (const ZelServiceDataReference &service : device->services)
            m_controlPoint->subscribe(service, false);
}

void ZelMediaController::onDeviceRemoved(const ZelDeviceDataReference &device)
{
    {
        QMutexLocker locker(&m_mutex);
        // A description that was never listed, or was already replaced by a newer one, is not in
        // the list, so the delegate hears of no removal.
        if (!m_renderers.removeOne(device))
            return;
        m_positionPending.remove(device.get());
    }
    if (m_delegate)
        m_delegate->OnMRRemoved(device);
}

void ZelMediaController::onEventNotify(
    const ZelServiceDataReference &service, const ZelEventVariableList &variables)
{
    const ZelDeviceDataReference device = service->device();
    {
        QMutexLocker locker(&m_mutex);
        // Events count only for a description listed now; those of other devices, or of a replaced
        // description, are dropped.
        if (!device || !m_renderers.contains(device))
            return;
    }
    if (m_delegate)
        m_delegate->OnMRStateVariablesChanged(service, variables);
}

int ZelMediaController::invoke(const ZelDeviceDataReference &device, const char *serviceType,
    const QByteArray &action, const ZelControlPoint::Arguments &arguments, ResultCall call)
{
    // Wraps the delegate's member function in a functor, for results that carry nothing but the
    // code and the device.
    return invoke(device, serviceType, action, arguments,
        [call](ZelMediaControllerDelegate &delegate, int result, const ZelDeviceDataReference &device) {
            (delegate.*call)(result, device);
        });
}

int ZelMediaController::invoke(const ZelDeviceDataReference &device, const char *serviceType,
    const QByteArray &action, const ZelControlPoint::Arguments &arguments, Deliver deliver)
{
    const ZelServiceDataReference service = device ? device->findServiceByType(serviceType) : nullptr;
    // In this case the delegate is not called; the return value is the only sign of the failure.
    if (!service) {
        Logger::debug(QStringLiteral("[upnp] %1 not sent: the renderer has no %2 service")
                          .arg(QString::fromUtf8(action), QString::fromLatin1(serviceType)));
        return ZelUpnpResult::Failure;
    }
    // The callback holds the guard and not the controller, so it can outlive the controller. It
    // also holds the device, so the delegate gets a live reference even if the renderer was
    // removed meanwhile.
    std::shared_ptr<Guard> guard = m_guard;
    m_controlPoint->invokeAction(service, action, arguments,
        [guard, device, deliver = std::move(deliver)](int result, const ZelControlPoint::Arguments &) {
            // Held while the delegate runs, which keeps the controller from being destroyed on
            // another thread in the middle of the call.
            QMutexLocker locker(&guard->mutex);
            if (guard->controller && guard->controller->m_delegate)
                deliver(*guard->controller->m_delegate, result, device);
        });
    return ZelUpnpResult::Success;
}

int ZelMediaController::SetAVTransportURI(const ZelDeviceDataReference &device, quint32 instance,
    const QString &uri, const QString &metadata, quint64 userData)
{
    // Needs a functor of its own, because userData is not sent to the renderer but returned with
    // the result, letting the delegate tell which request was answered.
    return invoke(device, avTransportType, "SetAVTransportURI",
        { { "InstanceID", QString::number(instance) }, { "CurrentURI", uri },
            { "CurrentURIMetaData", metadata } },
        [userData](ZelMediaControllerDelegate &delegate, int result, const ZelDeviceDataReference &device) {
            delegate.OnSetAVTransportURIResult(result, device, userData);
        });
}

int ZelMediaController::Play(const ZelDeviceDataReference &device, quint32 instance, const QString &speed)
{
    return invoke(device, avTransportType, "Play",
        { { "InstanceID", QString::number(instance) }, { "Speed", speed } },
        &ZelMediaControllerDelegate::OnPlayResult);
}

int ZelMediaController::Stop(const ZelDeviceDataReference &device, quint32 instance)
{
    return invoke(device, avTransportType, "Stop", { { "InstanceID", QString::number(instance) } },
        &ZelMediaControllerDelegate::OnStopResult);
}

int ZelMediaController::Pause(const ZelDeviceDataReference &device, quint32 instance)
{
    return invoke(device, avTransportType, "Pause", { { "InstanceID", QString::number(instance) } },
        &ZelMediaControllerDelegate::OnPauseResult);
}

int ZelMediaController::Seek(
    const ZelDeviceDataReference &device, quint32 instance, const QString &unit, const QString &target)
{
    // Unit and target go out as given; the target has to be written in the form its unit calls
    // for.
    return invoke(device, avTransportType, "Seek",
        { { "InstanceID", QString::number(instance) }, { "Unit", unit }, { "Target", target } },
        &ZelMediaControllerDelegate::OnSeekResult);
}

int ZelMediaController::SetVolume(
    const ZelDeviceDataReference &device, quint32 instance, const QString &channel, int volume)
{
    // Goes to the RenderingControl service, unlike the transport actions above. The volume is sent
    // as given, without a range check.
    return invoke(device, renderingControlType, "SetVolume",
        { { "InstanceID", QString::number(instance) }, { "Channel", channel },
            { "DesiredVolume", QString::number(volume) } },
        &ZelMediaControllerDelegate::OnSetVolumeResult);
}

int ZelMediaController::SetMute(
    const ZelDeviceDataReference &device, quint32 instance, const QString &channel, bool mute)
{
    return invoke(device, renderingControlType, "SetMute",
        { { "InstanceID", QString::number(instance) }, { "Channel", channel },
            { "DesiredMute", mute ? QStringLiteral("1") : QStringLiteral("0") } },
        &ZelMediaControllerDelegate::OnSetMuteResult);
}

// Allows one unanswered query per renderer, so regular polling does not pile up requests at a slow
// one. It does not use invoke() because it has to clear the pending mark and read the output
// arguments.
int ZelMediaController::GetPositionInfo(const ZelDeviceDataReference &device, quint32 instance)
{
    const ZelServiceDataReference service = device ? device->findServiceByType(avTransportType) : nullptr;
    if (!service)
        return ZelUpnpResult::Failure;
    {
        // Check and insert share one lock, so of two threads asking at once only one gets through.
        // The set holds plain pointers; the callback's device reference keeps the address from
        // being reused while its query is open.
        QMutexLocker locker(&m_mutex);
        if (m_positionPending.contains(device.get())) {
            Logger::debug(
                QStringLiteral("[upnp] GetPositionInfo for %1 dropped: the last one is not answered yet")
                    .arg(device->friendlyName));
            return ZelUpnpResult::Failure;
        }
        m_positionPending.insert(device.get());
    }
    std::shared_ptr<Guard> guard = m_guard;
    m_controlPoint->invokeAction(service, "GetPositionInfo", { { "InstanceID", QString::number(instance) } },
        [guard, device](int result, const ZelControlPoint::Arguments &outputs) {
            // The guard's mutex is taken before m_mutex; code that needs both must keep this order
            // to avoid a deadlock.
            QMutexLocker locker(&guard->mutex);
            ZelMediaController *controller = guard->controller;
            if (!controller)
                return;
            {
                QMutexLocker pending(&controller->m_mutex);
                // Cleared for failed answers too, or one error would block this renderer's queries
                // for good. The inner lock ends before the delegate is called, so the delegate can
                // ask for the next position from its callback.
                controller->m_positionPending.remove(device.get());
            }
            if (!controller->m_delegate)
                return;
            if (result != ZelUpnpResult::Success) {
                // On failure the info pointer is null, so the delegate has to look at the result
                // first.
                controller->m_delegate->OnGetPositionInfoResult(result, device, nullptr);
                return;
            }
            ZelPositionInfo info;
            // Arguments are matched by name, so their order does not matter; unknown ones are
            // skipped and missing ones keep the defaults of ZelPositionInfo. A track that is not a
            // number becomes 0.
            for (const auto &output : outputs) {
                if (output.first == "Track")
                    info.track = output.second.trimmed().toUInt();
                else if (output.first == "TrackDuration")
                    info.trackDuration = ZelPositionInfo::parseTime(output.second);
                else if (output.first == "TrackMetaData")
                    info.trackMetaData = output.second;
                else if (output.first == "TrackURI")
                    info.trackUri = output.second;
                else if (output.first == "RelTime")
                    info.relTime = ZelPositionInfo::parseTime(output.second);
                else if (output.first == "AbsTime")
                    info.absTime = ZelPositionInfo::parseTime(output.second);
            }
            // The info lives on this callback's stack, so the delegate must copy what it wants to
            // keep.
            controller->m_delegate->OnGetPositionInfoResult(result, device, &info);
        });
    return ZelUpnpResult::Success;
}
