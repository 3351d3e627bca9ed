#include "zelplaybackcontrollerinterface.h"

#include "formatutils.h"

ZelPlaybackControllerInterface::ZelPlaybackControllerInterface(QObject *parent)
    : QObject(parent)
{ }

ZelPlaybackControllerInterface::~ZelPlaybackControllerInterface() = default;

QString ZelPlaybackControllerInterface::withoutSecrets(const QString &address)
{
    return addressWithoutSecrets(address);
}
