#ifndef ZELMEDIACONTROLLERDELEGATE_H
#define ZELMEDIACONTROLLERDELEGATE_H

#include "zeldevicedata.h"
#include "zeleventvariable.h"
#include "zelpositioninfo.h"
#include "zelservicedata.h"

// What a media controller reports about media renderers. Every callback
// runs on the kit's thread; the defaults do nothing. A result is 0, the
// renderer's UPnPError code, or a failure of the kit's own (ZelUpnpResult).
class ZelMediaControllerDelegate
{
public:
    virtual ~ZelMediaControllerDelegate();

    // True lets the kit subscribe to the renderer's services by itself.
    virtual bool OnMRAdded(const ZelDeviceDataReference &device);
    virtual void OnMRRemoved(const ZelDeviceDataReference &device);
    virtual void OnMRStateVariablesChanged(
        const ZelServiceDataReference &service, const ZelEventVariableList &variables);

    // info is null unless the answer carried a position.
    virtual void OnGetPositionInfoResult(
        int result, const ZelDeviceDataReference &device, const ZelPositionInfo *info);
    virtual void OnPauseResult(int result, const ZelDeviceDataReference &device);
    virtual void OnPlayResult(int result, const ZelDeviceDataReference &device);
    virtual void OnSeekResult(int result, const ZelDeviceDataReference &device);
    // userData is what the request was sent with.
    virtual void OnSetAVTransportURIResult(
        int result, const ZelDeviceDataReference &device, quint64 userData);
    virtual void OnStopResult(int result, const ZelDeviceDataReference &device);
    virtual void OnSetMuteResult(int result, const ZelDeviceDataReference &device);
    virtual void OnSetVolumeResult(int result, const ZelDeviceDataReference &device);
};

#endif // ZELMEDIACONTROLLERDELEGATE_H
