/*
 * Defines the interface's virtual destructor, so implementations can be deleted through it.
 */
#include "zelupnpmediaserverdelegate.h"

ZelUpnpMediaServerDelegate::~ZelUpnpMediaServerDelegate() = default;
