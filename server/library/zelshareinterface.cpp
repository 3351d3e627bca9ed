/*
 * Defines the virtual destructor that lets back ends be deleted through this interface.
 */
#include "zelshareinterface.h"

ZelShareInterface::~ZelShareInterface() = default;
