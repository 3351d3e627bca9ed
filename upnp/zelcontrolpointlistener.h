#ifndef ZELCONTROLPOINTLISTENER_H
#define ZELCONTROLPOINTLISTENER_H

#include "zeldevicedata.h"
#include "zeleventvariable.h"
#include "zelservicedata.h"

// What a control point tells the objects that follow it. Every call runs
// on the kit's thread.
class ZelControlPointListener
{
public:
    virtual ~ZelControlPointListener();
    // Once per device (the root device and each embedded one) when its
    // description has been read.
    virtual void onDeviceAdded(const ZelDeviceDataReference &device) = 0;
    // At byebye, when its announcements expire, and at stop.
    virtual void onDeviceRemoved(const ZelDeviceDataReference &device) = 0;
    virtual void onEventNotify(const ZelServiceDataReference &service, const ZelEventVariableList &variables)
        = 0;
};

#endif // ZELCONTROLPOINTLISTENER_H
