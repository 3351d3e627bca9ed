#ifndef ZELMEDIASERVERPORT_H
#define ZELMEDIASERVERPORT_H

#include <QVariant>

// The HTTP port the media server serves on, read from its stored setting
// Server/Port: a number from 1024 to 65535, or 56565 for anything else (no
// setting, a smaller number, a text that is no number). The server listens
// on it and the frontend puts it into every track address, so both sides read
// the setting with this one rule.
class ZelMediaServerPort
{
public:
    static constexpr quint16 DEFAULT = 56565;

    static quint16 fromSetting(const QVariant &stored);
};

#endif // ZELMEDIASERVERPORT_H
