#ifndef ZELUPNPRESULT_H
#define ZELUPNPRESULT_H

// Result codes of the UPnP kit. The media server returns and logs them as
// plain numbers, so their values are fixed. A device's UPnPError code (401,
// 701, ...) is passed on as it is, so the kit's own failures are negative.
namespace ZelUpnpResult {
constexpr int Success = 0;
// Nothing known under the name or id asked for.
constexpr int NotFound = -1;
constexpr int Failure = -20001;
// The device did not answer within the time-out.
constexpr int TimedOut = -20002;
// No connection, or the connection broke before the whole answer.
constexpr int ConnectionFailed = -20003;
// The device answered with something that is no valid answer.
constexpr int InvalidResponse = -20004;
// A socket of the kit cannot be bound.
constexpr int BindFailed = -20005;
// The kit is not running, or stopped while the request waited.
constexpr int NotRunning = -20006;
constexpr int InternalError = -20008;
constexpr int NoSuchFile = -20101;
constexpr int ReadFailed = -20300;
} // namespace ZelUpnpResult

#endif // ZELUPNPRESULT_H
