/*
 * Gives the delegate's callbacks their default bodies, so that a class derived from it overrides
 * just the ones it needs. The result callbacks drop what they are given, so a failed action goes
 * unnoticed unless its callback is overridden.
 */
#include "zelmediacontrollerdelegate.h"

ZelMediaControllerDelegate::~ZelMediaControllerDelegate() = default;

bool ZelMediaControllerDelegate::OnMRAdded(const ZelDeviceDataReference &)
{
    // Answering true by default means that a delegate which overrides only
    // OnMRStateVariablesChanged need not ask for the events itself.
    return true;
}

void ZelMediaControllerDelegate::OnMRRemoved(const ZelDeviceDataReference &) { }

void ZelMediaControllerDelegate::OnMRStateVariablesChanged(
    const ZelServiceDataReference &, const ZelEventVariableList &)
{ }

void ZelMediaControllerDelegate::OnGetPositionInfoResult(
    int, const ZelDeviceDataReference &, const ZelPositionInfo *)
{ }

void ZelMediaControllerDelegate::OnPauseResult(int, const ZelDeviceDataReference &) { }

void ZelMediaControllerDelegate::OnPlayResult(int, const ZelDeviceDataReference &) { }

void ZelMediaControllerDelegate::OnSeekResult(int, const ZelDeviceDataReference &) { }

void ZelMediaControllerDelegate::OnSetAVTransportURIResult(int, const ZelDeviceDataReference &, quint64) { }

void ZelMediaControllerDelegate::OnStopResult(int, const ZelDeviceDataReference &) { }

void ZelMediaControllerDelegate::OnSetMuteResult(int, const ZelDeviceDataReference &) { }

void ZelMediaControllerDelegate::OnSetVolumeResult(int, const ZelDeviceDataReference &) { }
