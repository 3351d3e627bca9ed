# Finds one UPnP device through GUPnP's control point on the loopback
# interface and prints what GUPnP read from its description:
#   gupnp_find_device.py DEVICE_TYPE UDN TIMEOUT_SECONDS
# Exit status 0 when the device was found, 1 on time-out.
import sys

import gi

gi.require_version("GUPnP", "1.6")
from gi.repository import GLib, GUPnP  # noqa: E402

device_type, udn, timeout = sys.argv[1], sys.argv[2], int(sys.argv[3])
loop = GLib.MainLoop()
result = {"found": False}


def available(control_point, proxy):
    if proxy.get_udn() != udn:
        return
    print("udn=" + proxy.get_udn())
    print("location=" + proxy.get_location())
    print("friendly=" + (proxy.get_friendly_name() or ""))
    print("manufacturer=" + (proxy.get_manufacturer() or ""))
    print("model=" + (proxy.get_model_name() or ""))
    for service in proxy.list_services():
        print("service=" + service.get_service_type())
    icon = proxy.get_icon_url(None, -1, -1, -1, True)
    if icon and icon[0]:
        print("icon=" + icon[0])
    sys.stdout.flush()
    result["found"] = True
    loop.quit()


def give_up():
    loop.quit()
    return False


# A fixed port below the range the kernel gives out in the tests' network
# namespace. With port 0, GUPnP listens for HTTP on the number its SSDP socket
# got from the kernel, a UDP port, which a TCP connection of the test may hold.
CALLBACK_PORT = 55080
context = GUPnP.Context.new("lo", CALLBACK_PORT)
control_point = GUPnP.ControlPoint.new(context, device_type)
control_point.connect("device-proxy-available", available)
control_point.set_active(True)
GLib.timeout_add_seconds(timeout, give_up)
loop.run()
sys.exit(0 if result["found"] else 1)
