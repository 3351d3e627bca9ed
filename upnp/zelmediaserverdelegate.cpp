/*
 * Gives ZelMediaServerDelegate its destructor, defaulted out of line.
 */
#include "zelmediaserverdelegate.h"

ZelMediaServerDelegate::~ZelMediaServerDelegate() = default;
