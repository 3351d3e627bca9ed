#include "zelplaybackcontrollerinterface.h"

ZelPlaybackControllerInterface::ZelPlaybackControllerInterface(QObject *parent)
    : QObject(parent)
{ }

ZelPlaybackControllerInterface::~ZelPlaybackControllerInterface() = default;
