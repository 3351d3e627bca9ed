/*
 * Turns a stored setting into a usable port number.
 */
#include "zelmediaserverport.h"

quint16 ZelMediaServerPort::fromSetting(const QVariant &stored)
{
    bool ok = false;
    // An invalid variant gives an empty text and 65536 overflows; both leave ok false.
    const quint16 port = stored.toString().toUShort(&ok);
    return ok && port >= 1024 ? port : DEFAULT;
}
