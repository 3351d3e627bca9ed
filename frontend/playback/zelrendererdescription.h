#ifndef ZELRENDERERDESCRIPTION_H
#define ZELRENDERERDESCRIPTION_H

#include <QList>
#include <QMetaType>
#include <QString>

// One renderer a playback output can drive: a sound device of this computer
// or a network media renderer. Its identity is id, name and location; two
// descriptions that differ only in validity or kind are the same renderer,
// which is what keys a renderer's play queue.
class ZelRendererDescription
{
public:
    // The UPnP device UUID, the local output module's name, or an output's
    // placeholder id.
    QString id;
    // What the user sees: the friendly name or the output's description.
    QString name;
    // The device's URL base, the local device's long name (empty when the
    // module has no separate devices), or "localhost" in the local placeholder.
    QString location;
    // True in every description an output lists; false in the placeholder an
    // output starts with.
    bool valid = false;
    // "LocalRenderer" for this computer's devices; empty for network renderers.
    QString kind;

    bool operator==(const ZelRendererDescription &other) const
    {
        return id == other.id && name == other.name && location == other.location;
    }
    bool operator!=(const ZelRendererDescription &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(ZelRendererDescription)

#endif // ZELRENDERERDESCRIPTION_H
