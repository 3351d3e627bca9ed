/*
 * Anchors the abstract stream's vtable here through its out-of-line destructor.
 */
#include "zelinputstream.h"

ZelInputStream::~ZelInputStream() = default;
