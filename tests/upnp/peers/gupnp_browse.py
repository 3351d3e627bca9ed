# Browses a media server through GUPnP's service proxy, reads the Result
# with GUPnP-AV's DIDL-Lite parser and subscribes to SystemUpdateID:
#   gupnp_browse.py UDN TIMEOUT_SECONDS
# Prints "title=", "class=", "res=", "returned=", "event=" lines; exit 0
# when the browse answer and the initial event both came, 1 otherwise.
# GUPnP answers 200 to an event that reaches it before it has taken in the
# SID of its SUBSCRIBE answer, and drops it: a process slowed by load may see
# the initial event first. A subscription whose initial event did not come
# is made anew, until the time limit.
import sys

import gi

gi.require_version("GUPnP", "1.6")
gi.require_version("GUPnPAV", "1.0")
from gi.repository import GLib, GObject, GUPnP, GUPnPAV  # noqa: E402

udn, timeout = sys.argv[1], int(sys.argv[2])
loop = GLib.MainLoop()
state = {"browsed": False, "evented": False, "proxy": None}
CD = "urn:schemas-upnp-org:service:ContentDirectory:1"


def finish_if_done():
    if state["browsed"] and state["evented"]:
        loop.quit()


def on_item(parser, item):
    print("title=" + (item.get_title() or ""))
    print("class=" + (item.get_upnp_class() or ""))
    for resource in item.get_resources():
        print("res=" + (resource.get_uri() or ""))


def on_event(proxy, variable, value, *user):
    print("event=%s=%s" % (variable, value))
    sys.stdout.flush()
    state["evented"] = True
    finish_if_done()


def available(control_point, device):
    if device.get_udn() != udn or state["proxy"] is not None:
        return
    service = device.get_service(CD)
    state["proxy"] = service
    action = GUPnP.ServiceProxyAction.new_from_list(
        "Browse",
        ["ObjectID", "BrowseFlag", "Filter", "StartingIndex", "RequestedCount", "SortCriteria"],
        ["0", "BrowseDirectChildren", "*", 0, 0, ""])
    service.call_action(action, None)
    ok, values = action.get_result_list(["Result", "NumberReturned"], [GObject.TYPE_STRING, GObject.TYPE_UINT])
    parser = GUPnPAV.DIDLLiteParser()
    parser.connect("item-available", on_item)
    parser.parse_didl(values[0])
    print("returned=%d" % values[1])
    sys.stdout.flush()
    state["browsed"] = True
    service.add_notify("SystemUpdateID", GObject.TYPE_UINT, on_event, None)
    service.set_subscribed(True)
    GLib.timeout_add_seconds(3, subscribe_again_if_quiet)
    finish_if_done()


def subscribe_again_if_quiet():
    if state["evented"]:
        return False
    print("subscribing again")
    sys.stdout.flush()
    state["proxy"].set_subscribed(False)
    state["proxy"].set_subscribed(True)
    return True


def give_up():
    loop.quit()
    return False


# A fixed port below the range the kernel gives out in the tests' network
# namespace. With port 0, GUPnP listens for HTTP on the number its SSDP socket
# got from the kernel, a UDP port, which a TCP connection of the test may hold.
CALLBACK_PORT = 55080
context = GUPnP.Context.new("lo", CALLBACK_PORT)
control_point = GUPnP.ControlPoint.new(context, "urn:schemas-upnp-org:device:MediaServer:1")
control_point.connect("device-proxy-available", available)
control_point.set_active(True)
GLib.timeout_add_seconds(timeout, give_up)
loop.run()
sys.exit(0 if state["browsed"] and state["evented"] else 1)
