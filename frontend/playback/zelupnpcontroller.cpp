#include "zelupnpcontroller.h"

#include "logger.h"
#include "zeldidl.h"
#include "zeldidlreader.h"
#include "zelgaplessxmlparser.h"
#include "zelhttpclient.h"
#include "zelhttpcontenttypes.h"
#include "zelmediacontroller.h"
#include "zelmediaobject.h"
#include "zelnetworkinterface.h"
#include "zelprotocolinfo.h"
#include "zelsettings.h"
#include "zelupnpengine.h"
#include "zelupnpresult.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QMutexLocker>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {
constexpr quint32 instanceId = 0;
constexpr int pollIntervalMs = 2000;
constexpr quint16 ssdpPort = 1900;
const QByteArray mediaRendererTarget = "urn:schemas-upnp-org:device:MediaRenderer:1";
constexpr int directedSearchMx = 5;
constexpr int directedSearchRepeatSeconds = 50;
constexpr int gaplessDocumentTimeoutMs = 10000;
// Places are whole seconds, cut: a place within a second of another may be
// the same moment.
constexpr qint64 placeSlackSeconds = 1;
// Two answers move on with the clock when the place grew by the time
// between them, give or take the cut seconds of both and the way there.
constexpr qint64 clockSlackMs = 1500;
constexpr int maxLoggedValueLength = 256;
// An answer that puts the place back before the start of the track of a
// gapless run named already, by no more than this, leaves that track named:
// the stream is at its turn, and naming the one before again for a moment
// made the bar flicker between the two.
constexpr qint64 boundaryHoldMs = 500;
// How long a renderer that has answered a hand-over may take to show that it
// has taken the stream before the next hand-over goes out all the same: a
// media server starting its transcoder takes seconds to begin a stream.
constexpr int settleTimeoutMs = 5000;
// The addresses handed over before the last one that the renderer's reports
// may still name while it takes up the last (Next pressed quickly).
constexpr int maxEarlierHandedUris = 4;
const QByteArray avTransportId = "urn:upnp-org:serviceId:AVTransport";
const QByteArray renderingControlId = "urn:upnp-org:serviceId:RenderingControl";

quint64 wholeSeconds(std::chrono::nanoseconds time)
{
    return quint64(std::chrono::duration_cast<std::chrono::seconds>(time).count());
}

ZelRendererDescription describe(const ZelDeviceDataReference &device)
{
    ZelRendererDescription description;
    description.id = device->uuid();
    description.name = device->friendlyName;
    description.location = device->baseUrl.toString();
    description.valid = true;
    return description;
}

// "00:01:15": hours, minutes and seconds, each at least two digits.
QString timeText(int seconds)
{
    const auto field = [](int value) { return QString::number(value).rightJustified(2, QLatin1Char('0')); };
    return field(seconds / 3600) + QLatin1Char(':') + field((seconds / 60) % 60) + QLatin1Char(':')
        + field(seconds % 60);
}

// A UPnP boolean: "1", "true" or "yes" (any letter case), or any non-zero
// number.
bool upnpBoolean(const QString &value)
{
    const QString text = value.trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        return true;
    return text.toInt() != 0;
}

// Whether two addresses name the same stream: the same text, or the same
// once read (a renderer may hand back the address it was given with its
// escapes written otherwise, or its host in capitals).
bool sameAddress(const QString &first, const QString &second)
{
    if (first == second)
        return true;
    const QUrl one(first);
    const QUrl other(second);
    return one.isValid() && other.isValid() && !one.isRelative() && one.scheme() == other.scheme()
        && one.host() == other.host() && one.port(80) == other.port(80)
        && one.path(QUrl::FullyDecoded) == other.path(QUrl::FullyDecoded)
        && one.query(QUrl::FullyDecoded) == other.query(QUrl::FullyDecoded);
}

const QString albumArtistRole = QStringLiteral("AlbumArtist");
const QString unknownText = QStringLiteral("Unknown");

// The album artist first, then the track artists joined with ", " unless
// they are just the album artist again: "Alpha; Beta, Gamma".
QString combinedArtists(const ZelFullTrackInfo &track)
{
    QStringList trackArtists;
    for (const ZelArtist &artist : track.artists)
        if (!artist.Name.isEmpty())
            trackArtists.append(artist.Name);
    const QString joined = trackArtists.join(QStringLiteral(", "));
    QStringList parts;
    if (!track.albumArtist.Name.isEmpty())
        parts.append(track.albumArtist.Name);
    if (!joined.isEmpty() && joined != track.albumArtist.Name)
        parts.append(joined);
    return parts.join(QStringLiteral("; "));
}

// By the time a record reaches the output its FileName holds only the
// extension with its dot (".flac"), which the kit would read as a name
// without an extension. A type the kit has no entry for (".radio") is
// announced with the content type the file server would send it with, as
// the media server does.
QString protocolInfoFor(const QString &fileName)
{
    const QString name
        = fileName.startsWith(QLatin1Char('.')) ? QStringLiteral("track") + fileName : fileName;
    ZelProtocolInfo info = ZelProtocolInfo::fromFileName(name);
    if (!info.isValid())
        info = ZelProtocolInfo::forContentType(
            QString::fromUtf8(ZelHttpContentTypes::contentTypeOfPath(name)));
    return info.toString();
}
} // namespace

ZelUPnPController::ZelUPnPController(QObject *parent)
    : ZelPlaybackControllerInterface(parent)
    , m_controlPointRef(std::make_shared<ZelControlPoint>("upnp:rootdevice"))
    , m_upnp(new ZelUpnpEngine)
    , m_timer(new QTimer(parent ? parent : this))
    , m_gapless(new ZelGaplessXmlParser(this))
{
    m_mediaController = new ZelMediaController(m_controlPointRef, this);
    m_upnp->addControlPoint(m_controlPointRef);
    const int started = m_upnp->start();
    if (started != ZelUpnpResult::Success)
        Logger::error(QStringLiteral("ZelUPnPController::ZelUPnPController(): UPnP Start: %1").arg(started));
    m_timer->setInterval(pollIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &ZelUPnPController::onPollTimer);
    m_epoch.start();
    m_clockTimer = new QTimer(this);
    m_clockTimer->setSingleShot(true);
    // A track boundary inside a gapless run is named at the tick that
    // reaches it: a coarse timer may fire 5 % late.
    m_clockTimer->setTimerType(Qt::PreciseTimer);
    connect(m_clockTimer, &QTimer::timeout, this, &ZelUPnPController::onClockTick);
    m_questionTimer = new QTimer(this);
    m_questionTimer->setSingleShot(true);
    m_questionTimer->setTimerType(Qt::PreciseTimer);
    connect(m_questionTimer, &QTimer::timeout, this, [this] {
        if (!m_isActive)
            return;
        updateActiveRendererState();
        if (m_timer)
            m_timer->start();
    });
    m_settleTimer = new QTimer(this);
    m_settleTimer->setSingleShot(true);
    connect(m_settleTimer, &QTimer::timeout, this, &ZelUPnPController::onSettleTimeout);
    startDirectedSearch();
}

ZelUPnPController::~ZelUPnPController()
{
    if (m_timer)
        m_timer->stop();
    m_clockTimer->stop();
    m_questionTimer->stop();
    m_settleTimer->stop();
    m_upnp->removeControlPoint(m_controlPointRef);
    const int result = m_upnp->stop();
    Logger::debug(QStringLiteral("~ZelUPnPController UPnP Stop: %1").arg(result));
    delete m_mediaController;
    m_mediaController = nullptr;
    delete m_upnp;
    m_upnp = nullptr;
}

void ZelUPnPController::startDirectedSearch()
{
    const QString address = ZelSettings::rendererSearchAddress();
    if (address.isEmpty())
        return;
    const QUrl url = directedSearchUrl(address);
    if (url.isEmpty()) {
        Logger::warning(QStringLiteral(
            "ZelUPnPController::startDirectedSearch(): General/RendererSearchAddress \"%1\" is not "
            "\"host\" or \"host:port\"; no directed renderer search.")
                            .arg(address));
        return;
    }
    const auto discover = [controlPoint = m_controlPointRef, url](const QHostAddress &host) {
        QUrl target = url;
        target.setHost(host.toString());
        if (controlPoint->discover(target, mediaRendererTarget, directedSearchMx, directedSearchRepeatSeconds)
            != ZelUpnpResult::Success)
            Logger::warning(QStringLiteral("ZelUPnPController::startDirectedSearch(): the directed renderer "
                                           "search to %1 cannot be sent.")
                                .arg(target.toString()));
    };
    const QHostAddress literal(url.host());
    if (!literal.isNull()) {
        discover(literal);
        return;
    }
    // A host name is looked up without holding up the caller.
    QHostInfo::lookupHost(url.host(), this, [url, discover](const QHostInfo &info) {
        for (const QHostAddress &host : info.addresses()) {
            if (host.protocol() == QAbstractSocket::IPv4Protocol) {
                discover(host);
                return;
            }
        }
        Logger::warning(QStringLiteral(
            "ZelUPnPController::startDirectedSearch(): no IPv4 address for the renderer search host %1: %2")
                            .arg(url.host(), info.errorString()));
    });
}

QUrl ZelUPnPController::directedSearchUrl(const QString &address)
{
    const QString text = address.trimmed();
    if (text.isEmpty() || text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('@'))
        || text.contains(QLatin1Char('?')) || text.contains(QLatin1Char('#')))
        return {};
    QUrl url(QStringLiteral("http://") + text + QLatin1Char('/'), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.port() == 0)
        return {};
    if (url.port() < 0)
        url.setPort(ssdpPort);
    return url;
}

QList<ZelRendererDescription> ZelUPnPController::getRenderers()
{
    QMutexLocker locker(&m_renderersLock);
    QList<ZelRendererDescription> renderers;
    for (const ZelDeviceDataReference &device : std::as_const(m_renderers))
        renderers.append(describe(device));
    return renderers;
}

int ZelUPnPController::getRenderersCount()
{
    QMutexLocker locker(&m_renderersLock);
    return int(m_renderers.size());
}

ZelRendererDescription ZelUPnPController::getActiveRenderer()
{
    QMutexLocker locker(&m_activeRendererLock);
    return m_activeRenderer ? describe(m_activeRenderer) : ZelRendererDescription();
}

ZelRendererState ZelUPnPController::getActiveRendererState()
{
    QMutexLocker locker(&m_activeRendererLock);
    ZelRendererState state = m_rendererState;
    locker.unlock();
    // The flag means the end of the track only once the renderer stopped;
    // while it still plays the transport bar must not advance yet.
    if (state.isPlaying() && state.isAboutToFinish()) {
        Logger::debug(QStringLiteral(
            "ZelUPnPController::getActiveRendererState(): AboutToFinish during playing state."));
        state.setAboutToFinish(false);
    }
    return state;
}

int ZelUPnPController::setActiveRenderer(ZelRendererDescription renderer)
{
    QMutexLocker locker(&m_activeRendererLock);
    // The renderer already driven: its subscriptions stand.
    if (m_activeRenderer && m_activeRenderer->uuid() == renderer.id && m_avTransportService) {
        Logger::debug(QStringLiteral("ZelUPnPController::setActiveRenderer(): ") + renderer.name
            + QStringLiteral(" is active already."));
        return 0;
    }
    unsubscribeRendererEvents();
    Logger::debug(QStringLiteral("ZelUPnPController::setActiveRenderer(): ") + renderer.name
        + QStringLiteral(" - ") + renderer.location);
    // An unknown renderer leaves the one before active; it is subscribed
    // again below.
    const ZelDeviceDataReference before = m_activeRenderer;
    const int found = m_mediaController->FindRenderer(renderer.id, m_activeRenderer);
    if (m_activeRenderer != before)
        forgetActionsUnderway();
    if (m_activeRenderer && m_activeRenderer->uuid() != m_recordsOf) {
        // The answer to a track handed to the renderer let go of neither
        // releases nor drops a play for this one: it sent this one Play, or
        // marked the end of its track.
        m_awaitedUri = 0;
        m_playPending = false;
        switchRecordsTo(m_activeRenderer->uuid());
    }
    subscribeRendererEvents();
    return found == ZelUpnpResult::Success ? 0 : -1;
}

void ZelUPnPController::switchRecordsTo(const QString &renderer)
{
    QMutexLocker positionLocker(&m_positionLock);
    QMutexLocker mediaLocker(&m_mediaInfoLock);
    QMutexLocker gaplessLocker(&m_gaplessLock);
    // Each renderer plays what it was handed, the one let go of as well:
    // with one set of records the renderer chosen again was shown with the
    // track, place and number of the one driven meanwhile.
    if (!m_recordsOf.isEmpty()) {
        RendererRecords &kept = m_otherRecords[m_recordsOf];
        kept.state = m_rendererState;
        kept.playNextAfterStop = m_playNextAfterStop;
        kept.currentTrackUri = m_currentTrackUri;
        kept.handedTrackSeconds = m_handedTrackSeconds;
        kept.positionInfo = m_positionInfo;
        kept.streamPosition = m_streamPosition;
        kept.lastTrackMetaData = m_lastTrackMetaData;
        kept.mediaInfo = m_mediaInfo;
        kept.handedTrack = m_handedTrack;
        kept.handedTrackUri = m_handedTrackUri;
        kept.showsHandedTrack = m_showsHandedTrack;
        kept.staleCheck = m_staleCheck;
        kept.lastAnswerClock = m_lastAnswerClock;
        kept.gaplessDocument = m_gaplessDocument;
        kept.gaplessLoad = m_gaplessLoad;
    }
    RendererRecords taken = m_otherRecords.take(renderer);
    m_recordsOf = renderer;
    // What it did while it was not followed is told by its first event.
    m_rendererState = taken.state;
    m_rendererState.setAboutToFinish(false);
    m_playNextAfterStop = taken.playNextAfterStop;
    m_currentTrackUri = taken.currentTrackUri;
    m_handedTrackSeconds = taken.handedTrackSeconds;
    m_answerMayPrecedeSeek = false;
    m_positionInfo = taken.positionInfo;
    m_streamPosition = taken.streamPosition;
    m_lastTrackMetaData = taken.lastTrackMetaData;
    m_mediaInfo = taken.mediaInfo;
    m_handedTrack = taken.handedTrack;
    m_handedTrackUri = taken.handedTrackUri;
    m_showsHandedTrack = taken.showsHandedTrack;
    m_staleCheck = taken.staleCheck;
    m_lastAnswerClock = taken.lastAnswerClock;
    m_gaplessLoad = taken.gaplessLoad;
    m_gaplessDocument = taken.gaplessDocument;
    m_gapless->reset();
    if (!m_gaplessDocument.isEmpty())
        m_gapless->initFromXml(m_gaplessDocument);
    // Where it stands now is told by its next answer.
    m_clock.reset();
    m_earlierHandedUris.clear();
    m_announcedEntry = m_gapless->entryAt(m_streamPosition);
}

QString ZelUPnPController::resolveLocalAddress()
{
    const QString unspecified = QHostAddress(QHostAddress::AnyIPv4).toString();
    QMutexLocker locker(&m_activeRendererLock);
    if (!m_activeRenderer) {
        Logger::message(QStringLiteral("ZelUPnPController::resolveLocalAddress(): Active renderer is NULL."));
        return unspecified;
    }
    const QString address
        = localAddressFor(m_activeRenderer->localInterfaceAddress, ZelNetworkInterface::all());
    if (!address.isEmpty())
        return address;
    Logger::message(QStringLiteral("ZelUPnPController::resolveLocalAddress(): Can't resolve address."));
    return unspecified;
}

QString ZelUPnPController::localAddressFor(
    const QHostAddress &reached, const QList<ZelNetworkInterface> &interfaces)
{
    bool isIpv4 = false;
    const quint32 reachedBits = reached.toIPv4Address(&isIpv4);
    if (!isIpv4 || reachedBits == 0)
        return {};
    // The address the renderer was reached through is the one it can reach
    // back, whatever other addresses its interface has.
    for (const ZelNetworkInterface &interface : interfaces)
        for (const auto &entry : interface.addresses)
            if (entry.first.toIPv4Address() == reachedBits)
                return QHostAddress(reachedBits).toString();
    // Not an address of this machine as such (the connection was
    // translated on its way): one of ours in the same network.
    for (const ZelNetworkInterface &interface : interfaces) {
        for (const auto &entry : interface.addresses) {
            const quint32 address = entry.first.toIPv4Address();
            const quint32 netmask = entry.second.toIPv4Address();
            if (netmask != 0 && (address & netmask) == (reachedBits & netmask))
                return QHostAddress(address).toString();
        }
    }
    return {};
}

ZelDeviceDataReference ZelUPnPController::activeDevice()
{
    QMutexLocker locker(&m_activeRendererLock);
    return m_activeRenderer;
}

void ZelUPnPController::play()
{
    Logger::debug(QStringLiteral("ZelUPnPController::play();"));
    ZelDeviceDataReference device;
    {
        // The test of the approval and the mark of a pending play are one
        // step, so a result arriving in between cannot be missed.
        QMutexLocker locker(&m_activeRendererLock);
        if (m_awaitedUri != 0) {
            Logger::debug(QStringLiteral(
                "ZelUPnPController::play(): delay Play command until AVTransport will be approved."));
            m_playPending = true;
            return;
        }
        m_playNextAfterStop = true;
        m_playPending = false;
        device = m_activeRenderer;
        if (device)
            ++m_playsUnderway;
    }
    if (device
        && m_mediaController->Play(device, instanceId, QStringLiteral("1")) != ZelUpnpResult::Success) {
        QMutexLocker locker(&m_activeRendererLock);
        if (device == m_activeRenderer && m_playsUnderway > 0)
            --m_playsUnderway;
        if (device == m_activeRenderer)
            handOverAnswered();
    }
}

void ZelUPnPController::stop()
{
    Logger::debug(QStringLiteral("ZelUPnPController::stop();"));
    m_playNextAfterStop = false;
    ZelDeviceDataReference device;
    {
        QMutexLocker locker(&m_activeRendererLock);
        if (!m_activeRenderer)
            return;
        m_rendererState.setAboutToFinish(false);
        // A Play still waiting for the renderer to take its track would
        // start it after the user's stop.
        if (m_playPending)
            Logger::debug(QStringLiteral("ZelUPnPController::stop(): the delayed Play is dropped."));
        m_playPending = false;
        device = m_activeRenderer;
    }
    m_mediaController->Stop(device, instanceId);
}

void ZelUPnPController::pause()
{
    Logger::debug(QStringLiteral("ZelUPnPController::pause();"));
    if (const ZelDeviceDataReference device = activeDevice())
        m_mediaController->Pause(device, instanceId);
}

void ZelUPnPController::setTrack(
    const QString &serverBaseUrl, const QString &trackUrl, const ZelFullTrackInfo &track)
{
    handOver(serverBaseUrl, trackUrl, track, false);
}

void ZelUPnPController::setTrackAndPlay(
    const QString &serverBaseUrl, const QString &trackUrl, const ZelFullTrackInfo &track)
{
    handOver(serverBaseUrl, trackUrl, track, true);
}

void ZelUPnPController::handOver(
    const QString &serverBaseUrl, const QString &trackUrl, const ZelFullTrackInfo &track, bool play)
{
    const QString metadata = didlFromTrackInfo(track, serverBaseUrl, trackUrl);
    const qint64 trackSeconds = track.album.Gapless == 0 ? qint64(track.track.Duration) : 0;
    ZelDeviceDataReference device;
    QString renderer;
    quint64 request = 0;
    quint64 load = 0;
    // Whether the track is shown at once: it waits behind another.
    bool shown = false;
    {
        // One step under the renderer lock: the reports of the stream before
        // stop counting, the address they must name becomes the new one, and
        // the answer that lets them count again is numbered. A report that
        // came between a closed gate and its number found nothing to wait
        // for: it opened the gate and wrote the old stream's place back.
        QMutexLocker activeLocker(&m_activeRendererLock);
        m_playNextAfterStop = true;
        m_currentTrackUri = trackUrl;
        m_handedTrackSeconds = trackSeconds;
        m_answerMayPrecedeSeek = false;
        // A track handed over has not ended: an end kept from the one
        // before must not be read as its own.
        m_rendererState.setAboutToFinish(false);
        load = m_gaplessLoad = ++m_gaplessLoads;
        renderer = m_recordsOf;
        StaleCheck check;
        check.followed = false;
        check.handedClock.start();
        {
            // The track starts at its beginning: where the stream before it
            // stood is no place in it (read against the new run's document it
            // named one of the run's later tracks).
            QMutexLocker positionLocker(&m_positionLock);
            // Where the stream before stands now: at its last answer, or as
            // far on as it can have got since. Without an answer about it
            // (nothing played yet) the place is not known. A track handed
            // over before the renderer told anything of the one before keeps
            // that one's place, moved on by the time since: the renderer may
            // still play the stream from before both, and without the place
            // its first stale answer was taken, which in a gapless run named
            // a later track and moved the queue.
            if (m_lastAnswerClock.isValid()) {
                check.placeBeforeFrom = check.placeBeforeTo = m_streamPosition;
                check.placeBeforeMoves = m_rendererState.isPlaying();
                if (check.placeBeforeMoves)
                    check.placeBeforeTo += std::min<qint64>(
                        (m_lastAnswerClock.elapsed() + 999) / 1000, 2 * pollIntervalMs / 1000);
            } else if (!m_staleCheck.followed && m_staleCheck.placeBeforeTo >= m_staleCheck.placeBeforeFrom) {
                check.placeBeforeFrom = m_staleCheck.placeBeforeFrom;
                check.placeBeforeTo = m_staleCheck.placeBeforeTo;
                check.placeBeforeMoves = m_staleCheck.placeBeforeMoves;
                if (check.placeBeforeMoves && m_staleCheck.handedClock.isValid())
                    check.placeBeforeTo += (m_staleCheck.handedClock.elapsed() + 999) / 1000;
            }
            m_lastAnswerClock.invalidate();
            m_lastTrackMetaData.clear();
            m_streamPosition = 0;
            m_positionInfo.position = 0;
            m_positionInfo.duration = trackSeconds;
            m_clock.reset();
            m_clock.setLength(0);
            QMutexLocker mediaLocker(&m_mediaInfoLock);
            m_mediaInfo.resetTrack();
            m_showsHandedTrack = false;
            m_handedTrack = track;
            if (!m_handedTrackUri.isEmpty()) {
                m_earlierHandedUris.append(m_handedTrackUri);
                while (m_earlierHandedUris.size() > maxEarlierHandedUris)
                    m_earlierHandedUris.removeFirst();
            }
            m_handedTrackUri = trackUrl;
            QMutexLocker gaplessLocker(&m_gaplessLock);
            m_gapless->reset();
            m_gaplessDocument.clear();
            m_announcedEntry = ZelGaplessXmlParser::NoEntry;
        }
        if (m_activeRenderer) {
            m_reportsOfHandedTrack = false;
            m_staleCheck = check;
            // The play waits for the answer from before the track is sent: an
            // answer that came between sending and a separate play would
            // find nothing pending, and the play would then go out even for
            // a track the renderer refused.
            request = m_awaitedUri = ++m_uriRequests;
            m_playPending = play;
            device = m_activeRenderer;
            if (play) {
                Logger::debug(QStringLiteral("ZelUPnPController::play();"));
                Logger::debug(QStringLiteral(
                    "ZelUPnPController::play(): delay Play command until AVTransport will be approved."));
            }
            if (m_handOverPhase != HandOverPhase::Settled) {
                // The renderer has not taken the track handed over before:
                // this one waits, in place of any that waited before it.
                Logger::debug(QStringLiteral("ZelUPnPController::handOver(): %1 waits until the renderer "
                                             "has taken the track handed over before.")
                                  .arg(withoutSecrets(trackUrl)));
                m_gatheredHandOver = HandOverRequest { trackUrl, metadata, request };
                device.reset();
                // Shown as what plays from now on, as a track handed over is
                // once the renderer has taken it.
                QMutexLocker mediaLocker(&m_mediaInfoLock);
                m_mediaInfo.track = m_handedTrack;
                m_showsHandedTrack = true;
                shown = true;
            } else {
                m_handOverPhase = HandOverPhase::Answering;
                m_sentUri = request;
                m_sentUriText = trackUrl;
            }
        }
    }
    loadGaplessDocument(serverBaseUrl, track, renderer, load);
    if (device)
        sendHandOver(device, HandOverRequest { trackUrl, metadata, request });
    else if (play && !shown)
        this->play();
    if (shown && m_isActive) {
        emit onActiveRendererStateChangeSignal();
        emit onTrackPositionInfoSignal();
    }
}

void ZelUPnPController::sendHandOver(const ZelDeviceDataReference &device, const HandOverRequest &handOver)
{
    const int sent = m_mediaController->SetAVTransportURI(
        device, instanceId, handOver.trackUrl, handOver.metadata, handOver.request);
    if (sent == ZelUpnpResult::Success)
        return;
    // Nothing went out, so nothing will answer: the track counts as refused.
    Logger::warning(QStringLiteral("ZelUPnPController::sendHandOver(): %1 could not be sent (%2).")
                        .arg(withoutSecrets(handOver.trackUrl))
                        .arg(sent));
    OnSetAVTransportURIResult(sent, device, handOver.request);
}

void ZelUPnPController::handOverAnswered()
{
    // A Play pending for the track under way is about to go out; one
    // pending while another track is gathered is that one's.
    if (m_handOverPhase != HandOverPhase::Answering || m_sentUri != 0 || m_playsUnderway > 0
        || (m_playPending && !m_gatheredHandOver))
        return;
    m_handOverPhase = HandOverPhase::Settling;
    m_settlingClock.start();
    QMetaObject::invokeMethod(
        this, [this] { m_settleTimer->start(settleTimeoutMs); }, Qt::QueuedConnection);
}

std::optional<ZelUPnPController::HandOverRequest> ZelUPnPController::handOverSettled()
{
    m_handOverPhase = HandOverPhase::Settled;
    if (!m_gatheredHandOver)
        return std::nullopt;
    if (!m_activeRenderer) {
        m_gatheredHandOver.reset();
        return std::nullopt;
    }
    const HandOverRequest next = *std::exchange(m_gatheredHandOver, std::nullopt);
    Logger::debug(QStringLiteral("ZelUPnPController::handOverSettled(): the renderer has taken the track "
                                 "handed over before; %1 goes out now.")
                      .arg(withoutSecrets(next.trackUrl)));
    m_handOverPhase = HandOverPhase::Answering;
    m_sentUri = next.request;
    m_sentUriText = next.trackUrl;
    return next;
}

void ZelUPnPController::onSettleTimeout()
{
    ZelDeviceDataReference device;
    std::optional<HandOverRequest> next;
    {
        QMutexLocker locker(&m_activeRendererLock);
        if (m_handOverPhase != HandOverPhase::Settling)
            return;
        // A later settling restarted the timer's count.
        if (m_settlingClock.elapsed() < settleTimeoutMs) {
            m_settleTimer->start(int(settleTimeoutMs - m_settlingClock.elapsed()));
            return;
        }
        Logger::debug(QStringLiteral("ZelUPnPController::onSettleTimeout(): the renderer showed nothing of "
                                     "the track handed over within %1 ms.")
                          .arg(settleTimeoutMs));
        next = handOverSettled();
        device = m_activeRenderer;
    }
    if (next)
        sendHandOver(device, *next);
}

void ZelUPnPController::loadGaplessDocument(
    const QString &serverBaseUrl, const ZelFullTrackInfo &track, const QString &renderer, quint64 load)
{
    if (track.album.Gapless == 0)
        return;
    // The renderer plays one stream from this track to the end of the run
    // and reports times in it; the run's document says where each track
    // starts. It is the address the track's metadata names as its creator.
    const QUrl url(serverBaseUrl + QStringLiteral("%20!!All%20Tracks/")
            + QStringLiteral("%1.%2.gapless.xml").arg(track.track.id).arg(track.track.GaplessCount),
        QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http")) {
        Logger::warning(QStringLiteral("ZelUPnPController::loadGaplessDocument(): no document at %1")
                            .arg(url.toString()));
        return;
    }
    ZelHttpClient::send(
        "GET", url, ZelHttpHeaders(), QByteArray(), gaplessDocumentTimeoutMs,
        [this, load, url, renderer](const ZelHttpClient::Reply &reply) {
            if (!reply.ok || reply.status != 200) {
                Logger::message(
                    QStringLiteral("ZelUPnPController::loadGaplessDocument(): %1 not read: %2")
                        .arg(url.toString(),
                            reply.ok ? QStringLiteral("status %1").arg(reply.status) : reply.error));
                return;
            }
            const QString document = QString::fromUtf8(reply.body);
            // For the renderer it was asked for, driven now or not; a track
            // handed over to it since has a run of its own.
            QMutexLocker activeLocker(&m_activeRendererLock);
            if (renderer == m_recordsOf && load == m_gaplessLoad) {
                bool crossed = false;
                {
                    QMutexLocker positionLocker(&m_positionLock);
                    const qint64 place = streamPlaceNow();
                    QMutexLocker gaplessLocker(&m_gaplessLock);
                    m_gapless->initFromXml(document);
                    m_gaplessDocument = document;
                    // What is shown until now is the track the run begins
                    // with; a stream that has gone past it names another.
                    m_announcedEntry = m_gapless->entryAt(0);
                    crossed = m_gapless->entryAt(place) != m_announcedEntry;
                }
                activeLocker.unlock();
                if (crossed && m_isActive) {
                    {
                        QMutexLocker positionLocker(&m_positionLock);
                        announceEntryAt(streamPlaceNow());
                    }
                    emit onActiveRendererStateChangeSignal();
                    emit onTrackPositionInfoSignal();
                }
                return;
            }
            const auto kept = m_otherRecords.find(renderer);
            if (renderer != m_recordsOf && kept != m_otherRecords.end() && kept->gaplessLoad == load)
                kept->gaplessDocument = document;
        },
        this);
}

void ZelUPnPController::seek(int mode, qint64 target)
{
    if (mode == 1) {
        seekToTime(target);
        return;
    }
    if (mode != 0)
        return;
    if (target < 0) {
        Logger::warning(
            QStringLiteral("ZelUPnPController::seek(): track number %1 is negative; nothing sent.")
                .arg(target));
        return;
    }
    if (const ZelDeviceDataReference device = activeDevice())
        requestSeek(device, QStringLiteral("TRACK_NR"), QString::number(target));
}

void ZelUPnPController::requestSeek(
    const ZelDeviceDataReference &device, const QString &unit, const QString &target)
{
    {
        QMutexLocker locker(&m_activeRendererLock);
        if (m_seekUnderway) {
            m_waitingSeek = { device, unit, target };
            return;
        }
        m_seekUnderway = device;
    }
    sendSeek({ device, unit, target });
}

void ZelUPnPController::sendSeek(const SeekRequest &request)
{
    if (m_mediaController->Seek(request.device, instanceId, request.unit, request.target)
        != ZelUpnpResult::Success) {
        QMutexLocker locker(&m_activeRendererLock);
        if (m_seekUnderway != request.device)
            return;
        m_seekUnderway.reset();
        m_waitingSeek = SeekRequest();
    }
}

void ZelUPnPController::seekToTime(qint64 seconds)
{
    if (seconds < 0 || seconds > std::numeric_limits<int>::max()) {
        Logger::warning(QStringLiteral("ZelUPnPController::seekToTime(): %1 s is out of range; nothing sent.")
                            .arg(seconds));
        return;
    }
    // The run's length within a gapless run; 0 for a single track.
    qint64 streamLength = 0;
    {
        // Within a gapless run the renderer counts in the run's stream, from
        // the start of the track it plays now, the one the bar shows.
        QMutexLocker positionLocker(&m_positionLock);
        ZelTrackPositionInfo playing;
        playing.position = streamPlaceNow();
        ZelTrackPositionInfo target;
        target.position = seconds;
        QMutexLocker locker(&m_gaplessLock);
        m_gapless->adjustPositionInfo(playing);
        m_gapless->streamTimeFromTrackTime(target);
        seconds = std::clamp<qint64>(target.position, 0, std::numeric_limits<int>::max());
        if (!m_gapless->tracks().isEmpty())
            streamLength = target.duration;
    }
    ZelDeviceDataReference device;
    {
        // Whether the track is near its end is known from where it is sent:
        // a renderer sent to the end stops there before the next position
        // answer could tell, and its stop is then the track's end, not the
        // user's.
        QMutexLocker activeLocker(&m_activeRendererLock);
        device = m_activeRenderer;
        QMutexLocker positionLocker(&m_positionLock);
        const qint64 length = streamLength > 0 ? streamLength
            : m_positionInfo.duration > 0      ? m_positionInfo.duration
                                               : m_handedTrackSeconds;
        if (device && m_rendererState.isPlaying() && length > 0) {
            m_rendererState.updateAboutToFinish(quint64(seconds), quint64(length));
            m_answerMayPrecedeSeek = true;
        }
        // The renderer goes there now; its next answer tells how far it got.
        if (device)
            m_clock.setPlace(seconds * 1000, ZelStreamClock::WholeSecondMs, m_epoch.elapsed());
    }
    if (device) {
        requestSeek(device, QStringLiteral("REL_TIME"), timeText(int(seconds)));
        scheduleClockTick();
    }
}

void ZelUPnPController::setVolume(quint32 volume)
{
    Logger::debug(QStringLiteral("ZelUPnPController::setVolume(): %1").arg(volume));
    const int asked = int(qMin<quint32>(volume, quint32(std::numeric_limits<int>::max())));
    ZelDeviceDataReference device;
    {
        QMutexLocker locker(&m_activeRendererLock);
        if (!m_activeRenderer)
            return;
        if (m_volumeChangeUnderway) {
            m_waitingVolume = asked;
            m_waitingVolumeRenderer = m_activeRenderer;
            return;
        }
        m_volumeChangeUnderway = m_activeRenderer;
        m_sentVolume = asked;
        device = m_activeRenderer;
    }
    sendVolume(device, asked);
}

void ZelUPnPController::sendVolume(const ZelDeviceDataReference &device, int volume)
{
    if (m_mediaController->SetVolume(device, instanceId, QStringLiteral("Master"), volume)
        != ZelUpnpResult::Success) {
        QMutexLocker locker(&m_activeRendererLock);
        if (m_volumeChangeUnderway != device)
            return;
        m_volumeChangeUnderway.reset();
        m_waitingVolume = -1;
        m_waitingVolumeRenderer.reset();
    }
}

void ZelUPnPController::forgetActionsUnderway()
{
    m_seekUnderway.reset();
    m_waitingSeek = SeekRequest();
    m_volumeChangeUnderway.reset();
    m_waitingVolume = -1;
    m_waitingVolumeRenderer.reset();
    m_playsUnderway = 0;
    m_reportsOfHandedTrack = true;
    // A hand-over under way with the renderer driven before settles nothing
    // for this one, and one gathered for it is not sent to another.
    m_handOverPhase = HandOverPhase::Settled;
    m_sentUri = 0;
    m_sentUriText.clear();
    if (m_gatheredHandOver) {
        Logger::debug(QStringLiteral("ZelUPnPController::forgetActionsUnderway(): the hand-over of %1, "
                                     "gathered for the renderer driven before, is dropped.")
                          .arg(withoutSecrets(m_gatheredHandOver->trackUrl)));
        if (m_awaitedUri == m_gatheredHandOver->request) {
            m_awaitedUri = 0;
            m_playPending = false;
        }
        m_gatheredHandOver.reset();
    }
}

void ZelUPnPController::setMute(bool mute)
{
    if (const ZelDeviceDataReference device = activeDevice())
        m_mediaController->SetMute(device, instanceId, QStringLiteral("Master"), mute);
}

void ZelUPnPController::setActive(bool active)
{
    if (active == m_isActive)
        return;
    m_isActive = active;
    {
        // Leaving keeps the services, so coming back follows the same
        // renderer again.
        QMutexLocker locker(&m_activeRendererLock);
        if (m_avTransportService) {
            m_controlPointRef->subscribe(m_avTransportService, !active);
            if (m_renderingControlService)
                m_controlPointRef->subscribe(m_renderingControlService, !active);
        }
    }
    if (active) {
        m_timer->start();
        scheduleClockTick();
    } else {
        m_timer->stop();
        m_clockTimer->stop();
        m_questionTimer->stop();
    }
}

ZelTrackPositionInfo ZelUPnPController::getTrackPositionInfo()
{
    QMutexLocker locker(&m_positionLock);
    ZelTrackPositionInfo info = m_positionInfo;
    // Where the renderer is now, as the clock carries it on from its last
    // answer.
    if (m_clock.isKnown())
        info.position = streamPlaceNow();
    // Within a gapless run the stream's times become the playing track's.
    QMutexLocker gaplessLocker(&m_gaplessLock);
    qint64 trackTime = 0;
    const int entry = m_gapless->entryAt(info.position, &trackTime);
    if (entry != ZelGaplessXmlParser::NoEntry) {
        info.position = trackTime;
        info.duration = m_gapless->tracks().at(entry).duration;
    }
    return info;
}

ZelMediaInfo ZelUPnPController::getMediaInfo()
{
    qint64 streamPosition = 0;
    {
        QMutexLocker locker(&m_positionLock);
        streamPosition = streamPlaceNow();
    }
    ZelMediaInfo info;
    {
        QMutexLocker locker(&m_mediaInfoLock);
        info = m_mediaInfo;
    }
    // Within a gapless run: the title and artists of the track the stream
    // plays now, not of the one it began with.
    QMutexLocker locker(&m_gaplessLock);
    m_gapless->adjustMediaInfo(info, streamPosition);
    return info;
}

void ZelUPnPController::subscribeRendererEvents()
{
    if (!m_activeRenderer)
        return;
    m_avTransportService = m_activeRenderer->findServiceByType(ZelMediaController::avTransportType);
    if (m_avTransportService)
        m_controlPointRef->subscribe(m_avTransportService, false);
    m_renderingControlService = m_activeRenderer->findServiceByType(ZelMediaController::renderingControlType);
    if (m_renderingControlService)
        m_controlPointRef->subscribe(m_renderingControlService, false);
}

void ZelUPnPController::unsubscribeRendererEvents()
{
    if (m_avTransportService) {
        m_controlPointRef->subscribe(m_avTransportService, true);
        m_avTransportService.reset();
    }
    if (m_renderingControlService) {
        m_controlPointRef->subscribe(m_renderingControlService, true);
        m_renderingControlService.reset();
    }
}

bool ZelUPnPController::OnMRAdded(const ZelDeviceDataReference &device)
{
    bool replaced = false;
    {
        // A renderer that came back (another port, a restart) takes its old
        // place in the list.
        QMutexLocker locker(&m_renderersLock);
        for (ZelDeviceDataReference &renderer : m_renderers) {
            if (renderer->uuid() == device->uuid()) {
                renderer = device;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            m_renderers.append(device);
        QMutexLocker activeLocker(&m_activeRendererLock);
        if (replaced && m_activeRenderer && m_activeRenderer->uuid() == device->uuid()) {
            // Everything goes to it there from now on; its events are
            // followed anew (the old subscriptions went with the old one).
            Logger::message(
                QStringLiteral("ZelUPnPController::OnMRAdded(): the active renderer %1 is back at %2")
                    .arg(device->friendlyName, device->baseUrl.toString()));
            m_activeRenderer = device;
            forgetActionsUnderway();
            m_avTransportService.reset();
            m_renderingControlService.reset();
            if (m_isActive) {
                subscribeRendererEvents();
            } else {
                // Kept for the next activation, which subscribes them.
                m_avTransportService = device->findServiceByType(ZelMediaController::avTransportType);
                m_renderingControlService
                    = device->findServiceByType(ZelMediaController::renderingControlType);
            }
        }
    }
    const QUrl &base = device->baseUrl;
    Logger::message(QStringLiteral("ZelUPnPController::OnMRAdded(): Added: ") + device->friendlyName
        + QStringLiteral(" : ") + device->uuid() + QStringLiteral("; Base URL: ") + base.host()
        + QStringLiteral(" : ") + QString::number(base.port(80)) + QStringLiteral(" - ") + base.path()
        + QStringLiteral("; Scheme: ") + base.scheme() + QStringLiteral("; Type: ")
        + QString::fromUtf8(device->deviceType));
    emit onDeviceListChangeSignal();
    // The output subscribes only to the renderer it drives.
    return false;
}

void ZelUPnPController::OnMRRemoved(const ZelDeviceDataReference &device)
{
    bool removed = false;
    {
        QMutexLocker locker(&m_renderersLock);
        if (device)
            removed = m_renderers.removeOne(device);
    }
    if (!removed) {
        if (!device)
            Logger::debug(QStringLiteral("ZelUPnPController::OnMRRemoved(): Null device can't be removed"));
        else
            Logger::debug(QStringLiteral("ZelUPnPController::OnMRRemoved(): No such device to remove: ")
                + device->friendlyName);
        return;
    }
    Logger::debug(QStringLiteral("ZelUPnPController::OnMRRemoved(): ") + device->friendlyName);
    {
        QMutexLocker locker(&m_activeRendererLock);
        if (m_activeRenderer == device) {
            unsubscribeRendererEvents();
            m_activeRenderer.reset();
            m_rendererState.setInvalid();
            clockFollowsState();
            forgetActionsUnderway();
        }
    }
    emit onActiveRendererStateChangeSignal();
    emit onDeviceListChangeSignal();
}

void ZelUPnPController::OnPlayResult(int result, const ZelDeviceDataReference &device)
{
    Logger::debug(
        QStringLiteral("ZelUPnPController::OnPlayResult(): %1 : %2").arg(device->friendlyName).arg(result));
    QMutexLocker locker(&m_activeRendererLock);
    if (device == m_activeRenderer && m_playsUnderway > 0) {
        --m_playsUnderway;
        handOverAnswered();
    }
}

void ZelUPnPController::OnSeekResult(int result, const ZelDeviceDataReference &device)
{
    Logger::debug(
        QStringLiteral("ZelUPnPController::OnSeekResult(): %1 : %2").arg(device->friendlyName).arg(result));
    SeekRequest next;
    {
        // The answer of a renderer driven before releases nothing.
        QMutexLocker locker(&m_activeRendererLock);
        if (!m_seekUnderway || device != m_seekUnderway)
            return;
        next = std::exchange(m_waitingSeek, SeekRequest());
        m_seekUnderway = next.device;
    }
    if (next.device)
        sendSeek(next);
}

void ZelUPnPController::OnStopResult(int result, const ZelDeviceDataReference &device)
{
    Logger::debug(
        QStringLiteral("ZelUPnPController::OnStopResult(): %1 : %2").arg(device->friendlyName).arg(result));
    // A refused Stop leaves the state to the renderer's events.
    if (!m_isActive || result != ZelUpnpResult::Success)
        return;
    QMutexLocker locker(&m_activeRendererLock);
    if (device == m_activeRenderer) {
        m_rendererState.setStopped();
        clockFollowsState();
    }
}

void ZelUPnPController::OnSetVolumeResult(int result, const ZelDeviceDataReference &device)
{
    Logger::debug(QStringLiteral("ZelUPnPController::OnSetVolumeResult(): %1 : %2")
                      .arg(device->friendlyName)
                      .arg(result));
    ZelDeviceDataReference next;
    int volume = -1;
    bool taken = false;
    {
        QMutexLocker locker(&m_activeRendererLock);
        if (!m_volumeChangeUnderway || device != m_volumeChangeUnderway)
            return;
        volume = std::exchange(m_waitingVolume, -1);
        next = std::exchange(m_waitingVolumeRenderer, nullptr);
        if (volume < 0)
            next.reset();
        m_volumeChangeUnderway = next;
        // The renderer's own report of a change it took may have come before
        // its answer, while the change was under way: the answer tells it.
        taken = !next && result == ZelUpnpResult::Success && device == m_activeRenderer;
        if (next)
            m_sentVolume = volume;
        else if (taken)
            volume = m_sentVolume;
    }
    if (next)
        sendVolume(next, volume);
    else if (taken && m_isActive)
        announceVolume(device, quint32(volume));
}

void ZelUPnPController::OnPauseResult(int result, const ZelDeviceDataReference &device)
{
    Logger::debug(
        QStringLiteral("ZelUPnPController::OnPauseResult(): %1 : %2").arg(device->friendlyName).arg(result));
    if (!m_isActive || result != ZelUpnpResult::Success)
        return;
    QMutexLocker locker(&m_activeRendererLock);
    if (device == m_activeRenderer) {
        m_rendererState.setPaused();
        clockFollowsState();
    }
}

void ZelUPnPController::OnSetAVTransportURIResult(
    int result, const ZelDeviceDataReference &device, quint64 request)
{
    bool startPlay = false;
    bool ended = false;
    bool taken = false;
    bool shown = false;
    std::optional<HandOverRequest> next;
    ZelDeviceDataReference nextDevice;
    {
        // The answer to the latest track approves it, refused or not: a
        // refused URI must not block later plays. An answer to a track
        // handed over before it neither starts nor drops the play that waits
        // for the latest. The answer is logged under the lock, so a play
        // that follows the line finds the URI approved.
        QMutexLocker locker(&m_activeRendererLock);
        Logger::debug(QStringLiteral("ZelUPnPController::OnSetAVTransportURIResult(): %1").arg(result));
        if (!m_activeRenderer || !device || device->uuid() != m_activeRenderer->uuid()) {
            Logger::debug(QStringLiteral("ZelUPnPController::OnSetAVTransportURIResult(): the answer of a "
                                         "renderer no longer driven; ignored."));
            return;
        }
        if (request != 0 && request == m_sentUri)
            m_sentUri = 0;
        const bool answersSent = m_sentUri == 0 && m_handOverPhase == HandOverPhase::Answering;
        if (request != m_awaitedUri) {
            Logger::debug(QStringLiteral("ZelUPnPController::OnSetAVTransportURIResult(): the answer to an "
                                         "earlier track; waiting for the latest."));
            // A track gathered meanwhile goes out once the renderer has taken
            // this one, or at once when it refused it (nothing changed).
            if (answersSent && result != ZelUpnpResult::Success) {
                next = handOverSettled();
                nextDevice = m_activeRenderer;
            } else if (answersSent) {
                handOverAnswered();
            }
        } else {
            m_awaitedUri = 0;
            if (result != ZelUpnpResult::Success) {
                Logger::warning(QStringLiteral("ZelUPnPController::OnSetAVTransportURIResult(): the renderer "
                                               "refused the track (%1)%2")
                                    .arg(result)
                                    .arg(m_playPending ? QStringLiteral("; the delayed Play is dropped.")
                                                       : QStringLiteral(".")));
                // A track that was to play and cannot is at its end at once,
                // as the local engine reports a stream it cannot open: the
                // queue moves on.
                if (m_playPending) {
                    m_rendererState.setStopped();
                    m_rendererState.setAboutToFinish(true);
                    ended = true;
                }
                m_playPending = false;
                if (answersSent)
                    handOverSettled();
            } else {
                // The renderer has taken the track: it is what the renderer
                // plays from now on, shown as such until the renderer names
                // it, at its beginning. A renderer that is given the address
                // it plays already (Previous, or a track chosen again, within
                // a gapless run) reports nothing new until the stream has
                // started again, which a media server may be slow to begin:
                // the bar showed the track the stream before had reached
                // meanwhile.
                taken = true;
                QMutexLocker mediaLocker(&m_mediaInfoLock);
                shown = showHandedTrackIfUnnamed();
            }
            startPlay = m_playPending;
            // Without a Play to follow, the renderer is to show it took the
            // track; the Play's answer says when otherwise.
            if (!startPlay && answersSent && result == ZelUpnpResult::Success)
                handOverAnswered();
        }
    }
    if ((ended || shown) && m_isActive)
        emit onActiveRendererStateChangeSignal();
    if (taken && m_isActive)
        emit onTrackPositionInfoSignal();
    if (startPlay) {
        Logger::debug(
            QStringLiteral("ZelUPnPController::OnSetAVTransportURIResult(): starting delayed playback."));
        play();
    }
    if (next)
        sendHandOver(nextDevice, *next);
}

void ZelUPnPController::onPollTimer()
{
    qint64 delay = 0;
    {
        QMutexLocker locker(&m_positionLock);
        delay = m_clock.questionDelayMs(m_epoch.elapsed());
    }
    if (delay <= 0) {
        updateActiveRendererState();
        return;
    }
    // Never sooner than 2 s after the question before.
    m_timer->stop();
    m_questionTimer->start(int(delay));
}

void ZelUPnPController::updateActiveRendererState()
{
    bool playing = false;
    {
        QMutexLocker locker(&m_activeRendererLock);
        playing = m_rendererState.isPlaying();
    }
    if (playing)
        requestPositionInfo();
}

void ZelUPnPController::requestPositionInfo()
{
    const ZelDeviceDataReference device = activeDevice();
    if (!device)
        return;
    // The time it goes out bounds the place the answer tells, and is noted
    // before it goes: the answer may come before the call returns, and read
    // with the time of the question before it, it put the place a second
    // on. The kit sends one question at a time; while one is out its time
    // stays.
    bool noted = false;
    {
        QMutexLocker locker(&m_positionLock);
        if (!m_positionQuestionOut) {
            m_positionAskedMs = m_epoch.elapsed();
            m_positionQuestionOut = noted = true;
        }
    }
    if (m_mediaController->GetPositionInfo(device, instanceId) != ZelUpnpResult::Success && noted) {
        QMutexLocker locker(&m_positionLock);
        m_positionQuestionOut = false;
    }
}

void ZelUPnPController::OnGetPositionInfoResult(
    int, const ZelDeviceDataReference &device, const ZelPositionInfo *info)
{
    bool trackChanged = false;
    bool clockRuns = false;
    qint64 askedMs = 0;
    {
        // Every result, of whatever renderer, ends the question out.
        QMutexLocker positionLocker(&m_positionLock);
        m_positionQuestionOut = false;
        askedMs = m_positionAskedMs;
    }
    {
        // A place past the start of the stream handed over last shows that
        // the renderer has taken it: a track gathered meanwhile goes out.
        std::optional<HandOverRequest> next;
        {
            QMutexLocker activeLocker(&m_activeRendererLock);
            if (m_activeRenderer && info && device == m_activeRenderer
                && m_handOverPhase == HandOverPhase::Settling && info->relTime.count() > 0
                && sameAddress(info->trackUri, m_sentUriText))
                next = handOverSettled();
        }
        if (next)
            sendHandOver(device, *next);
    }
    {
        QMutexLocker activeLocker(&m_activeRendererLock);
        if (!m_activeRenderer || !info || device != m_activeRenderer)
            return;
        if (!m_reportsOfHandedTrack) {
            // The renderer answers in the order it was asked: until it has
            // answered the track handed over and its Play, an answer was
            // asked for before them, and tells where the stream before
            // stood.
            if (m_awaitedUri != 0 || m_playPending || m_playsUnderway > 0) {
                Logger::debug(QStringLiteral("ZelUPnPController::OnGetPositionInfoResult(): asked for before "
                                             "the track handed over (%1); dropped.")
                                  .arg(withoutSecrets(info->trackUri)));
                return;
            }
            m_reportsOfHandedTrack = true;
        }
        const quint64 position = wholeSeconds(info->relTime);
        const quint64 duration = wholeSeconds(info->trackDuration);
        // An answer naming another address is about another controller's
        // stream, which may stand anywhere (below).
        if (!m_staleCheck.followed
            && (info->trackUri.isEmpty() || sameAddress(info->trackUri, m_currentTrackUri))) {
            const qint64 place = qint64(position);
            StaleCheck &check = m_staleCheck;
            const qint64 sinceLast = check.lastPlace >= 0 ? check.lastClock.elapsed() : 0;
            const bool movedWithClock = check.lastPlace >= 0 && place > check.lastPlace
                && std::abs((place - check.lastPlace) * 1000 - sinceLast) <= clockSlackMs;
            // The beginning of the track names the track handed over,
            // whichever stream it is told of.
            const bool placeBefore = place > 0 && place >= check.placeBeforeFrom - placeSlackSeconds
                && place <= check.placeBeforeTo + placeSlackSeconds;
            const bool standsStill = place > 0 && place == check.lastPlace && sinceLast >= 1000;
            check.lastPlace = place;
            check.lastClock.start();
            if (movedWithClock) {
                check.followed = true;
            } else if (placeBefore || standsStill) {
                Logger::debug(QStringLiteral("ZelUPnPController::OnGetPositionInfoResult(): %1 s into the "
                                             "stream handed over is %2; dropped.")
                                  .arg(position)
                                  .arg(placeBefore ? QStringLiteral("the place the stream before had reached")
                                                   : QStringLiteral("a place that stands still")));
                return;
            }
        }
        m_lastAnswerClock.start();
        QMutexLocker positionLocker(&m_positionLock);
        // A renderer that does not know the length of the track it plays
        // ("NOT_IMPLEMENTED", or none) still moves through it: the length
        // the library knows tells when it is near its end, or the end would
        // read as a user's stop and the queue would not go on.
        const quint64 length = duration != 0 || position == 0 ? duration : quint64(m_handedTrackSeconds);
        // A renderer that has just finished a track may answer with a length
        // of 0 before its STOPPED event: that answer must not take back the
        // end the last real answer saw.
        // Only one position question is out at a time: the first answer
        // after a seek may tell where the renderer was before it.
        const bool mayPrecedeSeek = std::exchange(m_answerMayPrecedeSeek, false);
        if (m_rendererState.isPlaying() && length != 0 && !mayPrecedeSeek)
            m_rendererState.updateAboutToFinish(position, length);
        m_positionInfo.renderer.name = m_activeRenderer->friendlyName;
        m_positionInfo.renderer.id = m_activeRenderer->uuid();
        m_positionInfo.trackNumber = int(info->track);
        m_positionInfo.duration = qint64(duration);
        m_positionInfo.position = qint64(position);
        m_positionInfo.trackUri = info->trackUri;
        m_streamPosition = qint64(position);
        // The clock carries the place on from here until the next answer.
        // One that may tell the place from before a seek leaves the place
        // the seek set.
        const qint64 now = m_epoch.elapsed();
        if (!mayPrecedeSeek) {
            const qint64 placeMs
                = std::chrono::duration_cast<std::chrono::milliseconds>(info->relTime).count();
            m_clock.takeAnswer(placeMs, placeMs % 1000 == 0, askedMs, now);
        }
        m_clock.setLength(qint64(length) * 1000);
        if (!m_rendererState.isPlaying())
            m_clock.stop(now);
        clockRuns = m_clock.isRunning();
        // Within a gapless run the times are the run's stream's: they become
        // the playing track's when read, and a new track is announced as the
        // stream crosses into it. The end above is the run's.
        if (announceEntryAt(streamPlaceNow()))
            trackChanged = true;
        Logger::debug(QStringLiteral("ZelUPnPController::OnGetPositionInfoResult(): time: %1, duration: %2")
                          .arg(position)
                          .arg(duration));
        // An empty URI is a renderer that has let go of the finished track,
        // not another controller's.
        if (!info->trackUri.isEmpty() && !sameAddress(info->trackUri, m_currentTrackUri)) {
            m_playNextAfterStop = false;
            QMutexLocker mediaLocker(&m_mediaInfoLock);
            if (forgetHandedTrackShown())
                trackChanged = true;
            Logger::debug(QStringLiteral("ZelUPnPController::OnGetPositionInfoResult(): Another controller "
                                         "found. Disable to play next after stop."));
        }
        if (!info->trackMetaData.isEmpty() && info->trackMetaData != m_lastTrackMetaData) {
            m_lastTrackMetaData = info->trackMetaData;
            // Logged by its size: the document names the address it plays,
            // a station's with the user, password and key it may carry.
            Logger::debug(QStringLiteral("ZelUPnPController::OnGetPositionInfoResult(): track metadata "
                                         "(%1 characters)")
                              .arg(info->trackMetaData.size()));
            // Metadata that is no document ("NOT_IMPLEMENTED", the answer of a
            // renderer that keeps none) tells nothing: what the renderer
            // reported before stays.
            bool read = false;
            const ZelFullTrackInfo reported = trackInfoFromDidl(info->trackMetaData, &read);
            if (read) {
                setCurrentTrackInfo(reported);
                trackChanged = true;
            }
        }
    }
    if (clockRuns)
        clockMayHaveStarted();
    if (trackChanged)
        emit onActiveRendererStateChangeSignal();
    emit onTrackPositionInfoSignal();
}

void ZelUPnPController::clockMayHaveStarted()
{
    QMetaObject::invokeMethod(this, &ZelUPnPController::onClockTick, Qt::QueuedConnection);
}

qint64 ZelUPnPController::streamPlaceNow()
{
    return streamPlaceAt(m_epoch.elapsed());
}

qint64 ZelUPnPController::streamPlaceAt(qint64 nowMs)
{
    const qint64 place = m_clock.isKnown() ? m_clock.placeMs(nowMs) : m_streamPosition * 1000;
    QMutexLocker gaplessLocker(&m_gaplessLock);
    return heldInAnnouncedEntry(place) / 1000;
}

qint64 ZelUPnPController::heldInAnnouncedEntry(qint64 placeMs) const
{
    const QList<ZelGaplessTrackEntry> tracks = m_gapless->tracks();
    if (m_announcedEntry < 0 || m_announcedEntry >= tracks.size())
        return placeMs;
    const qint64 start = (tracks.at(m_announcedEntry).position - m_gapless->startOffset()) * 1000;
    return placeMs < start && start - placeMs <= boundaryHoldMs ? start : placeMs;
}

bool ZelUPnPController::announceEntryAt(qint64 streamSeconds)
{
    QMutexLocker gaplessLocker(&m_gaplessLock);
    const int entry = m_gapless->entryAt(streamSeconds);
    return std::exchange(m_announcedEntry, entry) != entry;
}

bool ZelUPnPController::clockFollowsState()
{
    QMutexLocker positionLocker(&m_positionLock);
    const bool wasRunning = m_clock.isRunning();
    if (m_rendererState.isPlaying())
        m_clock.start(m_epoch.elapsed());
    else
        m_clock.stop(m_epoch.elapsed());
    return !wasRunning && m_clock.isRunning();
}

qint64 ZelUPnPController::clockTickDelayMs(qint64 nowMs) const
{
    const qint64 place = m_clock.placeMs(nowMs);
    // A place held at the end of the stream moves no more.
    if (!m_clock.isRunning() || m_clock.placeMs(nowMs + 1000) <= place)
        return -1;
    // Just past the turn of the second, so the place read then has turned.
    return 1000 - place % 1000 + 1;
}

void ZelUPnPController::scheduleClockTick()
{
    qint64 delay = -1;
    if (m_isActive) {
        QMutexLocker positionLocker(&m_positionLock);
        delay = clockTickDelayMs(m_epoch.elapsed());
    }
    if (delay < 0)
        m_clockTimer->stop();
    else
        m_clockTimer->start(int(delay));
}

void ZelUPnPController::onClockTick()
{
    if (!m_isActive)
        return;
    bool running = false;
    bool trackChanged = false;
    qint64 delay = -1;
    {
        QMutexLocker positionLocker(&m_positionLock);
        // The place is read once: the tick set next is for the turn after
        // the place passed on now, so no turn goes by unannounced.
        const qint64 now = m_epoch.elapsed();
        running = m_clock.isRunning();
        if (running)
            trackChanged = announceEntryAt(streamPlaceAt(now));
        delay = clockTickDelayMs(now);
    }
    if (delay < 0)
        m_clockTimer->stop();
    else
        m_clockTimer->start(int(delay));
    if (!running)
        return;
    emit onTrackPositionInfoSignal();
    if (trackChanged)
        emit onActiveRendererStateChangeSignal();
}

void ZelUPnPController::OnMRStateVariablesChanged(
    const ZelServiceDataReference &service, const ZelEventVariableList &variables)
{
    QString log = QStringLiteral("ZelUPnPController::OnMRStateVariablesChanged(): ")
        + QString::fromUtf8(service->serviceType) + QStringLiteral(" : ") + QString::fromUtf8(service->name())
        + QStringLiteral(" : ") + QString::fromUtf8(service->serviceId);
    // A metadata document, or any long value, is logged by its size: an
    // event may carry hundreds of them.
    const auto logVariable = [&log](const ZelEventVariable &variable) {
        const bool metadata = variable.name == QLatin1String("AVTransportURIMetaData")
            || variable.name == QLatin1String("CurrentTrackMetaData");
        // A station's address may carry a password or a key.
        const bool address = variable.name.endsWith(QLatin1String("URI"));
        log += QStringLiteral("\n---\nName: ") + variable.name + QStringLiteral("\nValue: ")
            + (metadata || variable.value.size() > maxLoggedValueLength
                    ? QStringLiteral("(%1 characters)").arg(variable.value.size())
                    : (address ? withoutSecrets(variable.value) : variable.value));
    };
    bool stateChanged = false;
    bool volumeChanged = false;
    bool muteChanged = false;
    quint32 volume = 0;
    bool mute = false;
    {
        // A renderer let go of may still have events under way.
        QMutexLocker activeLocker(&m_activeRendererLock);
        if (!m_activeRenderer || service->device() != m_activeRenderer) {
            Logger::debug(log + QStringLiteral(": not the active renderer's; ignored."));
            return;
        }
    }
    const ZelDeviceDataReference device = service->device();
    std::optional<HandOverRequest> next;
    bool clockStarted = false;
    if (service->serviceId == avTransportId) {
        QMutexLocker activeLocker(&m_activeRendererLock);
        // Asked again in the step that writes: a switch of renderer between
        // the question above and these writes let a late event of the
        // renderer let go of into the records of the one chosen.
        if (device != m_activeRenderer) {
            Logger::debug(log + QStringLiteral(": not the active renderer's; ignored."));
            return;
        }
        // The end of a track belongs to the transport state. While playing
        // it is only near (the last position answer found it): a STOPPED of
        // our own track makes it the track's end, any other state drops it.
        // An end reached stays through transitional states and events
        // without a state, until the renderer plays or pauses again or the
        // next track is handed over: the transport bar reads the state
        // later, queued, and must still find the end however many events
        // came in between.
        const bool wasAboutToFinish = m_rendererState.isAboutToFinish();
        const bool endReached = wasAboutToFinish && !m_rendererState.isPlaying();
        QString handedUri;
        {
            QMutexLocker mediaLocker(&m_mediaInfoLock);
            handedUri = m_handedTrackUri;
        }
        // Whether the event names the address handed over last, or another.
        bool namesHanded = false;
        bool namesOther = false;
        for (const ZelEventVariable &variable : variables) {
            const bool current = variable.name == QLatin1String("CurrentTrackURI");
            if ((!current && variable.name != QLatin1String("AVTransportURI")) || variable.value.isEmpty())
                continue;
            if (sameAddress(variable.value, handedUri))
                namesHanded = true;
            else if (current)
                namesOther = true;
        }
        // The renderer names the address it was handed last: what it
        // reports from now on is of that track.
        if (!m_reportsOfHandedTrack && namesHanded)
            m_reportsOfHandedTrack = true;
        if (namesHanded)
            m_staleCheck.handedAddressNamed = true;
        bool playingNow = false;
        bool transportStateTold = false;
        bool settledState = false;
        // Values about the track are taken only of the track handed over: a
        // stale address of the stream before, taken, made every later answer
        // about the new track look like another controller's, and the queue
        // did not go on at its end; a stale length was shown as its own.
        const bool ofHandedTrack = m_reportsOfHandedTrack && !namesOther;
        // Only the event's last track metadata is read: each earlier one
        // would be replaced by it.
        const ZelEventVariable *lastMetadata = nullptr;
        for (const ZelEventVariable &variable : variables) {
            logVariable(variable);
            if (variable.name == QLatin1String("TransportState")) {
                if (variable.value == QLatin1String("PLAYING")) {
                    m_rendererState.setPlaying();
                    m_rendererState.setAboutToFinish(false);
                    playingNow = true;
                } else if (variable.value == QLatin1String("PAUSED_PLAYBACK")) {
                    m_rendererState.setPaused();
                    m_rendererState.setAboutToFinish(false);
                } else if (variable.value == QLatin1String("STOPPED")) {
                    m_rendererState.setStopped();
                    m_rendererState.setAboutToFinish(m_playNextAfterStop && wasAboutToFinish);
                } else {
                    m_rendererState.setInvalid();
                    m_rendererState.setAboutToFinish(endReached);
                }
                stateChanged = true;
                transportStateTold = true;
                // Anything but a state between two is the renderer done
                // with setting up what it was handed.
                settledState = variable.value != QLatin1String("TRANSITIONING");
            } else if (variable.name == QLatin1String("CurrentTrackURI")) {
                // The renderer's own spelling of the address handed over is
                // what its answers name.
                QMutexLocker mediaLocker(&m_mediaInfoLock);
                if (!variable.value.isEmpty() && sameAddress(variable.value, handedUri)) {
                    m_currentTrackUri = variable.value;
                } else if (!variable.value.isEmpty() && !m_reportsOfHandedTrack
                    && std::any_of(m_earlierHandedUris.cbegin(), m_earlierHandedUris.cend(),
                        [&variable](const QString &uri) { return sameAddress(variable.value, uri); })) {
                    // A track handed over before this one, which the renderer
                    // still plays or sets up: the one handed over is to come.
                    log += QStringLiteral(" (of a track handed over before; not taken)");
                    continue;
                } else if (!variable.value.isEmpty()) {
                    log += QStringLiteral(" (not the address handed over; not taken)");
                    if (forgetHandedTrackShown())
                        stateChanged = true;
                }
                // What the renderer says it plays, for a renderer that keeps
                // no metadata (below).
                m_mediaInfo.currentUri = variable.value;
            } else if (variable.name == QLatin1String("CurrentTrackDuration")) {
                if (ofHandedTrack) {
                    QMutexLocker positionLocker(&m_positionLock);
                    m_positionInfo.duration = qint64(convertStringToTime(variable.value));
                } else {
                    log += QStringLiteral(" (not of the track handed over; not taken)");
                }
            } else if (variable.name == QLatin1String("AVTransportURIMetaData")
                || variable.name == QLatin1String("CurrentTrackMetaData")) {
                if (!variable.value.isEmpty())
                    lastMetadata = &variable;
            }
        }
        // The renderer says it plays the address handed over: its answers
        // are about that stream from now on, wherever it stands.
        if (playingNow && m_staleCheck.handedAddressNamed)
            m_staleCheck.followed = true;
        if (settledState && m_handOverPhase == HandOverPhase::Settling)
            next = handOverSettled();
        if (transportStateTold)
            clockStarted = clockFollowsState();
        // Metadata from before is the track before's: shown as the new
        // one's, its title moved the new queue, or sent it on.
        if (lastMetadata && !m_reportsOfHandedTrack)
            Logger::debug(QStringLiteral("ZelUPnPController::OnMRStateVariablesChanged(): track metadata of "
                                         "the stream before the track handed over; not taken."));
        else if (lastMetadata) {
            bool read = false;
            const ZelFullTrackInfo reported = trackInfoFromDidl(lastMetadata->value, &read);
            if (read) {
                setCurrentTrackInfo(reported);
                stateChanged = true;
            }
        }
        // A renderer that keeps no metadata ("NOT_IMPLEMENTED", or none at
        // all) never names what it plays: while it plays the address it was
        // handed, that is the handed track, not a record without a title.
        if (m_rendererState.isPlaying() || m_rendererState.isPaused()) {
            QMutexLocker mediaLocker(&m_mediaInfoLock);
            showHandedTrackIfUnnamed();
        }
    } else if (service->serviceId == renderingControlId) {
        for (const ZelEventVariable &variable : variables) {
            logVariable(variable);
            if (variable.name == QLatin1String("Volume")) {
                volume = variable.value.trimmed().toUInt();
                volumeChanged = true;
            } else if (variable.name == QLatin1String("Mute")) {
                mute = upnpBoolean(variable.value);
                muteChanged = true;
            }
        }
    } else {
        for (const ZelEventVariable &variable : variables)
            logVariable(variable);
    }
    Logger::debug(log);
    if (next)
        sendHandOver(device, *next);
    if (clockStarted)
        clockMayHaveStarted();
    if (!m_isActive)
        return;
    if (volumeChanged || muteChanged) {
        // A volume of the renderer let go of is not this one's.
        QMutexLocker locker(&m_activeRendererLock);
        if (device != m_activeRenderer) {
            Logger::debug(QStringLiteral("ZelUPnPController::OnMRStateVariablesChanged(): volume or mute of "
                                         "a renderer no longer driven; not passed on."));
            volumeChanged = muteChanged = false;
        }
    }
    if (stateChanged) {
        bool silent = false;
        {
            QMutexLocker activeLocker(&m_activeRendererLock);
            QMutexLocker mediaLocker(&m_mediaInfoLock);
            silent = m_mediaInfo.track.track.Title.isEmpty()
                && (m_rendererState.isPlaying() || m_rendererState.isPaused());
        }
        if (silent)
            Logger::error(
                QStringLiteral("Renderer is playing but we didn't get any song information from it! "
                               "Fix It!\n"));
        emit onActiveRendererStateChangeSignal();
    }
    bool volumeChangeUnderway = false;
    if (volumeChanged) {
        QMutexLocker locker(&m_activeRendererLock);
        volumeChangeUnderway = bool(m_volumeChangeUnderway);
    }
    if (volumeChanged && volumeChangeUnderway)
        Logger::debug(QStringLiteral("ZelUPnPController::OnMRStateVariablesChanged(): volume %1 reported "
                                     "while a change is under way; not passed on.")
                          .arg(volume));
    else if (volumeChanged)
        announceVolume(device, volume);
    if (muteChanged)
        emit onMuteGetSignal(mute);
}

void ZelUPnPController::announceVolume(const ZelDeviceDataReference &device, quint32 volume)
{
    // Asked again on the GUI thread, where the renderer is chosen: a volume
    // checked here and queued reached the slider after the user had chosen
    // another renderer, and moved it to the one let go of.
    QMetaObject::invokeMethod(
        this,
        [this, device, volume] {
            if (!m_isActive || activeDevice() != device) {
                Logger::debug(
                    QStringLiteral("ZelUPnPController::announceVolume(): volume %1 of a renderer no "
                                   "longer driven; not passed on.")
                        .arg(volume));
                return;
            }
            emit onVolumeGetSignal(volume);
        },
        Qt::QueuedConnection);
}

bool ZelUPnPController::showHandedTrackIfUnnamed()
{
    const ZelTrack &shown = m_mediaInfo.track.track;
    if (shown.id > 0 || !shown.Title.isEmpty() || m_handedTrackUri.isEmpty()
        || (!m_mediaInfo.currentUri.isEmpty() && !sameAddress(m_mediaInfo.currentUri, m_handedTrackUri)))
        return false;
    m_mediaInfo.track = m_handedTrack;
    m_showsHandedTrack = true;
    return true;
}

bool ZelUPnPController::forgetHandedTrackShown()
{
    if (!std::exchange(m_showsHandedTrack, false))
        return false;
    m_mediaInfo.resetTrack();
    return true;
}

void ZelUPnPController::setCurrentTrackInfo(const ZelFullTrackInfo &track)
{
    QMutexLocker locker(&m_mediaInfoLock);
    // What the renderer names is what it plays.
    m_showsHandedTrack = false;
    // A document without a file extension is not one of ours: only its title
    // (and the album name, which such a reading leaves empty) is taken.
    if (track.track.FileName.isEmpty()) {
        m_mediaInfo.track.track.Title = track.track.Title;
        m_mediaInfo.track.album.Name = track.album.Name;
    } else {
        m_mediaInfo.track = track;
    }
}

QString ZelUPnPController::didlFromTrackInfo(
    const ZelFullTrackInfo &track, const QString &serverBaseUrl, const QString &trackUrl)
{
    ZelMediaObject object;
    object.kind = ZelMediaObject::Kind::Container;
    object.restricted = true;
    object.searchable = false;
    object.title = track.track.Title;

    if (track.album.Gapless != 0) {
        const QString gaplessUrl = serverBaseUrl + QStringLiteral("%20!!All%20Tracks/")
            + QStringLiteral("%1.%2.gapless.xml").arg(track.track.id).arg(track.track.GaplessCount);
        Logger::debug(QStringLiteral("ZelUPnPController::didlFromTrackInfo(): gapless: ") + gaplessUrl);
        object.creator = gaplessUrl;
    } else {
        object.creator = unknownText;
    }

    // The combined text is written even when it is empty.
    object.artists.append({ combinedArtists(track), QString() });
    if (!track.albumArtist.Name.isEmpty())
        object.artists.append({ track.albumArtist.Name, albumArtistRole });
    object.genres = { unknownText };
    if (!track.coverArts.isEmpty())
        object.albumArts.append(
            { serverBaseUrl + QString::number(track.coverArts.first().id) + QStringLiteral(".cover"),
                QString() });
    object.longDescription = track.track.FileName;
    // The renderer hands the number back: it is how a report is matched to
    // the track.
    const quint32 trackNumber = quint32(quint64(track.track.id) & 0xFFFFFFFFu);
    if (trackNumber != 0)
        object.originalTrackNumber = trackNumber;

    ZelMediaResource resource;
    resource.uri = trackUrl;
    resource.durationMs = qint64(track.track.Duration) * 1000;
    resource.size = quint64(qMax<qint64>(0, track.track.Size));
    resource.bitrate = track.track.BPM;
    resource.bitsPerSample = track.track.BitsPerSample;
    resource.sampleFrequency = track.track.SampleRate;
    resource.protocolInfo = protocolInfoFor(track.track.FileName);
    object.resources.append(resource);

    return QString::fromUtf8(ZelDidl::header() + object.toDidl(QStringLiteral("*")) + ZelDidl::footer());
}

ZelFullTrackInfo ZelUPnPController::trackInfoFromDidl(const QString &didl, bool *read)
{
    if (read)
        *read = false;
    // By its size only: its resources name a station's address as given,
    // with the user, password and key it may carry.
    Logger::debug(QStringLiteral("ZelUPnPController::trackInfoFromDidl(): %1 characters").arg(didl.size()));

    QList<ZelMediaObject> objects;
    QString error;
    if (!ZelDidlReader::parse(didl, &objects, &error)) {
        Logger::error(QStringLiteral("ZelUPnPController::trackInfoFromDidl(): XML Error!"));
        return ZelFullTrackInfo();
    }
    if (objects.isEmpty()) {
        Logger::error(
            QStringLiteral("ZelUPnPController::trackInfoFromDidl(): Xml is correct, but not didl!"));
        return ZelFullTrackInfo();
    }

    const ZelMediaObject &object = objects.first();
    ZelFullTrackInfo info;
    info.track.Title = object.title;

    if (!object.artists.isEmpty()) {
        auto albumArtist = std::find_if(object.artists.cbegin(), object.artists.cend(),
            [](const ZelMediaPerson &artist) { return artist.role == albumArtistRole; });
        info.albumArtist.Name = albumArtist != object.artists.cend()
            ? albumArtist->name
            : object.artists.first().name.section(QLatin1Char(';'), 0, 0);
    }

    info.track.id = qint64(object.originalTrackNumber.value_or(0));

    QString extension;
    if (object.longDescription.startsWith(QLatin1Char('.')))
        extension = object.longDescription;
    if (!object.resources.isEmpty()) {
        const ZelMediaResource &resource = object.resources.first();
        info.track.BPM = resource.bitrate.value_or(0);
        info.track.BitsPerSample = resource.bitsPerSample.value_or(0);
        info.track.SampleRate = resource.sampleFrequency.value_or(0);
        if (extension.isEmpty()) {
            const qsizetype dot = resource.uri.lastIndexOf(QLatin1Char('.'));
            if (dot >= 0)
                extension = resource.uri.mid(dot);
        }
    }
    info.track.FileName = extension;

    if (!object.resources.isEmpty() && !object.resources.first().uri.isEmpty()) {
        const qint64 uriId = trackIdFromUri(object.resources.first().uri);
        if (uriId > 0 && uriId != info.track.id) {
            Logger::debug(
                QStringLiteral("ZelUPnPController::trackInfoFromDidl(): UriId != OriginalTrackNumber. "
                               "Replacing trackId with UriId"));
            info.track.id = uriId;
        }
    }

    if (!object.albumArts.isEmpty())
        info.coverArts.append(ZelCoverArt(-1, object.albumArts.first().uri, QString(), QString(), -1));
    if (read)
        *read = true;
    return info;
}

qint64 ZelUPnPController::trackIdFromUri(const QString &uri)
{
    if (uri.isEmpty())
        return -1;
    // The last part after a ":" is the path, behind the port of an absolute
    // address.
    QString path = uri.split(QLatin1Char(':')).last();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString fileName = path.split(QLatin1Char('/')).last();
    const QStringList parts = fileName.split(QLatin1Char('.'));
    if (parts.size() != 3 && parts.size() != 4)
        return -1;
    bool ok = false;
    const qint64 id = parts.first().toLongLong(&ok);
    return ok && id > 0 ? id : -1;
}

quint64 ZelUPnPController::convertStringToTime(const QString &text)
{
    quint64 total = 0;
    QString rest = text;
    for (const quint64 multiplier : { quint64(3600), quint64(60), quint64(1) }) {
        const int colon = rest.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            const int dot = rest.indexOf(QLatin1Char('.'));
            if (dot >= 0)
                rest.truncate(dot);
            total += rest.toULongLong();
            break;
        }
        total += rest.left(colon).toULongLong() * multiplier;
        rest = rest.mid(colon + 1);
    }
    Logger::debug(QStringLiteral("ZelUPnPController::convertStringToTime(%1): %2").arg(text).arg(total));
    return total;
}
