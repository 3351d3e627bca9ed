#ifndef ZELUPNPRESULT_H
#define ZELUPNPRESULT_H

// Result codes of the UPnP kit. The media server returns and logs them as
// plain numbers, so their values are fixed.
namespace ZelUpnpResult {
constexpr int Success = 0;
constexpr int InternalError = -20008;
constexpr int NoSuchFile = -20101;
constexpr int ReadFailed = -20300;
} // namespace ZelUpnpResult

#endif // ZELUPNPRESULT_H
