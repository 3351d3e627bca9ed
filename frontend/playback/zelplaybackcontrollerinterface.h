#ifndef ZELPLAYBACKCONTROLLERINTERFACE_H
#define ZELPLAYBACKCONTROLLERINTERFACE_H

#include "zelfulltrackinfo.h"
#include "zelmediainfo.h"
#include "zelrendererdescription.h"
#include "zelrendererstate.h"
#include "zeltrackpositioninfo.h"

#include <QList>
#include <QObject>
#include <QString>

// One playback output: the family of renderers it drives (this computer's
// sound devices, or network media renderers) behind one face. The transport
// bar owns every output, keeps exactly one of them active and reaches it only
// through this interface; the play queues key a renderer's queue by its
// description.
//
// Every output keeps this contract:
// - Nothing throws. A renderer that cannot be selected gives -1; any other
//   failure is logged and leaves the recorded state as it was.
// - The records it hands out are fresh copies; it keeps no reference to them.
// - Its signals may come from a thread of its own (the engine's event thread,
//   the UPnP kit's threads). Receivers on the GUI thread use the automatic
//   connection, which queues them, and read the records again when they run.
// - It is driven only while active: setActive(true) starts following the
//   active renderer (engine events, subscriptions, polling), setActive(false)
//   stops following it without stopping playback.
class ZelPlaybackControllerInterface : public QObject
{
    Q_OBJECT

public:
    explicit ZelPlaybackControllerInterface(QObject *parent = nullptr);
    ~ZelPlaybackControllerInterface() override;

    // The address as it may be shown and logged: without the user name and
    // password it may carry ("http://user:secret@host/..."), and without its
    // query and fragment, which may carry a key ("?token=..."), also when it
    // does not read as a URL (addressWithoutSecrets, which the server uses
    // too).
    static QString withoutSecrets(const QString &address);

    // The renderers this output can drive now. An output may refresh its list
    // first, and then emits onDeviceListChangeSignal when the list changed.
    virtual QList<ZelRendererDescription> getRenderers() = 0;
    // The number of entries in the current list, without refreshing it.
    virtual int getRenderersCount() = 0;
    // The renderer chosen with setActiveRenderer, or the output's placeholder
    // (valid false) before any choice.
    virtual ZelRendererDescription getActiveRenderer() = 0;
    // The last state recorded for the active renderer.
    virtual ZelRendererState getActiveRendererState() = 0;
    // 0 when the renderer is now the active one (also when it already was,
    // in which case nothing changes); -1 when it could not be selected. What
    // stays selected after a failure is the output's own affair.
    virtual int setActiveRenderer(ZelRendererDescription renderer) = 0;
    // The address under which the active renderer reaches this computer; it
    // takes the place of "localhost" in the media server's URLs.
    virtual QString resolveLocalAddress() = 0;
    // Starts or resumes the track last given with setTrack.
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    // Makes track the current track without starting it. trackUrl is the
    // HTTP address the media server serves it under, serverBaseUrl the
    // server's base address ending in "/".
    virtual void setTrack(
        const QString &serverBaseUrl, const QString &trackUrl, const ZelFullTrackInfo &track)
        = 0;
    // setTrack with the same arguments, then play; the recorded state's
    // about-to-finish flag is cleared before play, so the new track's start
    // is not taken for the old one's end.
    virtual void setTrackAndPlay(
        const QString &serverBaseUrl, const QString &trackUrl, const ZelFullTrackInfo &track)
        = 0;
    // Mode 0: go to track number target of the current media; mode 1: as
    // seekToTime(target); any other mode is ignored. An output may leave it
    // unimplemented.
    virtual void seek(int mode, qint64 target) = 0;
    // Goes to that many seconds from the start of the current track.
    virtual void seekToTime(qint64 seconds) = 0;
    // In the unit of the output; the new volume comes back through
    // onVolumeGetSignal (at once, or when the renderer reports it).
    virtual void setVolume(quint32 volume) = 0;
    // The new state comes back through onMuteGetSignal.
    virtual void setMute(bool mute) = 0;
    // true: this output becomes the one in use and follows its active
    // renderer; false: it stops following. Playback itself is not stopped.
    virtual void setActive(bool active) = 0;
    // The last position learnt, adjusted to the current track.
    virtual ZelTrackPositionInfo getTrackPositionInfo() = 0;
    // What is loaded on the active renderer.
    virtual ZelMediaInfo getMediaInfo() = 0;
    // Whether the current track's time has moved since it was loaded: the
    // sign that it plays. The position is in whole seconds, so an output
    // that knows its time more finely answers for tracks shorter than one.
    virtual bool currentTrackAdvanced() { return getTrackPositionInfo().position > 0; }

signals:
    // The output learnt or set the active renderer's volume.
    void onVolumeGetSignal(quint32 volume);
    // The output learnt or set the mute state.
    void onMuteGetSignal(bool mute);
    // A new position is available through getTrackPositionInfo.
    void onTrackPositionInfoSignal();
    // The renderer list changed.
    void onDeviceListChangeSignal();
    // The active renderer's recorded state changed, or within a gapless album
    // the current track changed: read getActiveRendererState,
    // getTrackPositionInfo and getMediaInfo again. A state that says
    // about-to-finish is the natural end of the track.
    void onActiveRendererStateChangeSignal();
};

#endif // ZELPLAYBACKCONTROLLERINTERFACE_H
