# Browses and searches a media server through GUPnP's service proxy and reads
# the answers with GUPnP-AV's DIDL-Lite parser:
#   gupnp_browse_search.py UDN CONTAINER_ID KEYWORD TIMEOUT_SECONDS
# Prints "container=" for the root's containers, "browse-item=" for the
# container's items, "search-item=" for a title search in the root, and the
# "browse-returned=" and "search-returned=" counts; exit 0 when all three
# answers came, 1 otherwise.
import sys

import gi

gi.require_version("GUPnP", "1.6")
gi.require_version("GUPnPAV", "1.0")
from gi.repository import GLib, GObject, GUPnP, GUPnPAV  # noqa: E402

udn, container, keyword, timeout = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
loop = GLib.MainLoop()
state = {"done": False, "seen": False}
CD = "urn:schemas-upnp-org:service:ContentDirectory:1"
RESULTS = ["Result", "NumberReturned", "TotalMatches", "UpdateID"]
TYPES = [GObject.TYPE_STRING, GObject.TYPE_UINT, GObject.TYPE_UINT, GObject.TYPE_UINT]


def call(service, name, names, values):
    action = GUPnP.ServiceProxyAction.new_from_list(name, names, values)
    service.call_action(action, None)
    ok, results = action.get_result_list(RESULTS, TYPES)
    return results


def parse(didl, prefix):
    parser = GUPnPAV.DIDLLiteParser()
    parser.connect("container-available", lambda p, c: print("container=" + (c.get_title() or "")))
    parser.connect("item-available", lambda p, i: print(prefix + "=" + (i.get_title() or "")))
    parser.parse_didl(didl)


def available(control_point, device):
    if device.get_udn() != udn or state["seen"]:
        return
    state["seen"] = True
    service = device.get_service(CD)
    browse = ["ObjectID", "BrowseFlag", "Filter", "StartingIndex", "RequestedCount", "SortCriteria"]
    root = call(service, "Browse", browse, ["0", "BrowseDirectChildren", "*", 0, 0, ""])
    parse(root[0], "root-item")
    items = call(service, "Browse", browse, [container, "BrowseDirectChildren", "*", 0, 0, ""])
    parse(items[0], "browse-item")
    print("browse-returned=%d" % items[1])
    found = call(service, "Search",
                 ["ContainerID", "SearchCriteria", "Filter", "StartingIndex", "RequestedCount", "SortCriteria"],
                 ["0", '(dc:title contains "%s")' % keyword, "*", 0, 0, ""])
    parse(found[0], "search-item")
    print("search-returned=%d" % found[1])
    sys.stdout.flush()
    state["done"] = True
    loop.quit()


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
sys.exit(0 if state["done"] else 1)
