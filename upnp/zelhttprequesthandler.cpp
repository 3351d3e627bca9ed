/*
 * Defines the interface's virtual destructor here once, not in every includer.
 */
#include "zelhttprequesthandler.h"

ZelHttpRequestHandler::~ZelHttpRequestHandler() = default;
