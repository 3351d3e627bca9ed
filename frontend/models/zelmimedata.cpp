/*
 * Construction and destruction add nothing to what QMimeData does.
 */
#include "zelmimedata.h"

ZelMimeData::ZelMimeData() = default;

ZelMimeData::~ZelMimeData() = default;
