/*
 * Gives the listener interface its virtual destructor, defaulted out of line.
 */
#include "zelcontrolpointlistener.h"

ZelControlPointListener::~ZelControlPointListener() = default;
