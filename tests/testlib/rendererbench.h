#ifndef RENDERERBENCH_H
#define RENDERERBENCH_H

// What a test of the transport bar on a real renderer (gmediarender or
// Rygel's, from Debian's packages, in a process namespace of its own inside
// the private network namespace) needs around it: the media server's files
// and gapless documents served over loopback under its kind of addresses,
// the renderer started and seen answering searches, and the renderer chosen
// on the bar as a user chooses it. Starting a renderer needs the test's
// LOOPBACK_MULTICAST_LIBRARY definition (see peerprocess.h).
//
//   MediaFiles files; files.setFile(RendererBench::trackPath(81, 0), tone);
//   const QString name = RendererBench::startRenderer(peer, "gmediarender", dir);
//   QVERIFY(RendererBench::chooseRenderer(bar, network, name));

#include "controlpointfixture.h"
#include "peerprocess.h"
#include "zelhttprequest.h"
#include "zelhttprequesthandler.h"
#include "zelhttpresponse.h"
#include "zelhttpserver.h"
#include "zelplaycontrolwidget.h"
#include "zelsettings.h"
#include "zelupnpcontroller.h"
#include "zelupnpresult.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QWaitCondition>

#include <functional>

// Serves files and documents under the media server's addresses and counts
// the requests for each. Requests for a path may be held, as a media server
// slow to begin a stream holds them (the transcoder starting).
class MediaFiles : public ZelHttpRequestHandler
{
public:
    ~MediaFiles() override { releaseHeld(); }

    void setFile(const QByteArray &path, const QString &file)
    {
        QMutexLocker locker(&m_mutex);
        m_files.insert(path, file);
    }
    void setDocument(const QByteArray &path, const QByteArray &body)
    {
        QMutexLocker locker(&m_mutex);
        m_documents.insert(path, body);
    }
    int requests(const QByteArray &path) const
    {
        QMutexLocker locker(&m_mutex);
        return m_requests.value(path);
    }
    // Requests for the path's data wait from now on, counted as they arrive,
    // until releaseHeld() (or at most heldLimitMs); a HEAD request (Rygel's
    // look at a stream before it takes it) is answered.
    void holdRequests(const QByteArray &path)
    {
        QMutexLocker locker(&m_mutex);
        m_held.insert(path);
    }
    void releaseHeld()
    {
        QMutexLocker locker(&m_mutex);
        m_held.clear();
        m_released.wakeAll();
    }
    // Every path asked for so far, with how often.
    QHash<QByteArray, int> allRequests() const
    {
        QMutexLocker locker(&m_mutex);
        return m_requests;
    }

    void handleRequest(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response) override
    {
        QString file;
        QByteArray document;
        bool isDocument = false;
        {
            QMutexLocker locker(&m_mutex);
            ++m_requests[request.path];
            const QDeadlineTimer deadline(heldLimitMs);
            while (
                !request.isHead() && m_held.contains(request.path) && m_released.wait(&m_mutex, deadline)) { }
            file = m_files.value(request.path);
            isDocument = m_documents.contains(request.path);
            document = m_documents.value(request.path);
        }
        if (isDocument) {
            response.setBody(document, "text/xml; charset=\"utf-8\"");
            return;
        }
        if (file.isEmpty()
            || ZelHttpServer::serveFile(request, context, response, file) != ZelUpnpResult::Success)
            response.setStatus(404, "Not found");
    }

private:
    static constexpr int heldLimitMs = 30000;
    mutable QMutex m_mutex;
    QWaitCondition m_released;
    QSet<QByteArray> m_held;
    QHash<QByteArray, QString> m_files;
    QHash<QByteArray, QByteArray> m_documents;
    QHash<QByteArray, int> m_requests;
};

namespace RendererBench {

constexpr int longWait = 60000;

// The media server runs on this machine: the bar puts the address under
// which the renderer reaches it into the track addresses.
inline void useLocalMediaServer()
{
    ZelSettings::setMediaServerHostLocal(true);
    ZelSettings::setMediaServerAddress(QStringLiteral("localhost"));
}

// The media server's address path of a track: a single file for a run of 0,
// else the stream of that many tracks of a gapless run from it on ("kind"
// "gapless.xml" for the run's document).
inline QByteArray trackPath(qint64 id, int runLength, const QByteArray &kind = "track.wav")
{
    return "/%20!!All%20Tracks/" + QByteArray::number(id) + '.' + QByteArray::number(runLength) + '.' + kind;
}

// The gapless document of a run of tracks of equal length (seconds each),
// numbered from 1, from the one at index first on.
inline QByteArray gaplessDocument(const QStringList &titles, int first, int seconds)
{
    QByteArray xml = "<?xml version=\"1.0\"?><!DOCTYPE DrovanAudioGaplessAlbumInfo>"
                     "<DrovanAudioGaplessAlbumInfo version=\"1.0\"><CurrentTrack><title>"
        + titles.at(first).toUtf8() + "</title></CurrentTrack><TrackList>";
    for (int i = 0; i < titles.size(); ++i)
        xml += "<track><title>" + titles.at(i).toUtf8() + "</title><artists>Peer Band</artists><trackNumber>"
            + QByteArray::number(i + 1) + "</trackNumber><discNumber>1</discNumber><duration>"
            + QByteArray::number(seconds) + "</duration><position>" + QByteArray::number(i * seconds)
            + "</position></track>";
    return xml + "</TrackList></DrovanAudioGaplessAlbumInfo>";
}

#ifdef LOOPBACK_MULTICAST_LIBRARY
// Starts the renderer ("gmediarender", or "rygel" for Rygel's) with its
// files in the folder, to run for at most limitSeconds, and waits until it
// answers searches; its friendly name ("*" for Rygel's, which is named after
// the machine), empty when it did not come up.
inline QString startRenderer(
    RunningPeer &peer, const QString &which, const QDir &folder, int limitSeconds = 240)
{
    QString name = QStringLiteral("*");
    QString started;
    if (which == QLatin1String("gmediarender")) {
        name = QStringLiteral("Corvane Bar gmediarender");
        started = startGmediarender(peer, name, QStringLiteral("5a1f0c2e-0000-4000-8000-00000000e101"),
            folder.filePath(QStringLiteral("gmediarender.log")), limitSeconds);
    } else {
        started = startRygelPlaybin(peer, folder, limitSeconds);
    }
    if (!started.isEmpty()) {
        qWarning().noquote() << started;
        return QString();
    }
    // A lookout that searches often waits for the renderer to come up; the
    // output's own search at its start then finds it at once.
    ZelControlPoint::Options options;
    options.searchMx = 1;
    options.searchIntervalMs = 2000;
    ControlPointFixture lookout(options);
    if (lookout.start() != ZelUpnpResult::Success)
        return QString();
    const bool up = lookout.delegate.waitFor(
        [&] {
            for (const ZelDeviceDataReference &renderer : lookout.controller->renderers())
                if (name == QLatin1String("*") || renderer->friendlyName == name)
                    return true;
            return false;
        },
        120000);
    return up ? name : QString();
}
#endif

// Waits until the network output has found a renderer whose name is wanted
// and chooses it on the bar, as the renderer list does.
inline bool chooseRenderer(
    ZelPlayControlWidget &bar, ZelUPnPController *network, const std::function<bool(const QString &)> &wanted)
{
    // Renderers come up a while after they start; the output searches
    // again every minute, and hears their announcements.
    int index = -1;
    const bool found = QTest::qWaitFor(
        [&] {
            const QList<ZelRendererDescription> renderers = network->getRenderers();
            for (int i = 0; i < renderers.size(); ++i)
                if (wanted(renderers.at(i).name))
                    index = i;
            return index >= 0;
        },
        120000);
    if (!found)
        return false;
    auto *combo = bar.findChild<QComboBox *>(QStringLiteral("rendererList"));
    const QString rendererName = network->getRenderers().at(index).name;
    if (!QTest::qWaitFor([&] { return combo->findText(rendererName) >= 0; }, longWait))
        return false;
    int chosen = -1;
    QMetaObject::invokeMethod(
        &bar, "setActiveRendererSlot", Q_RETURN_ARG(int, chosen), Q_ARG(int, combo->findText(rendererName)));
    return chosen == 0;
}

// The same for the renderer of that name ("*": any).
inline bool chooseRenderer(ZelPlayControlWidget &bar, ZelUPnPController *network, const QString &name)
{
    return chooseRenderer(
        bar, network, [&name](const QString &found) { return name == QLatin1String("*") || found == name; });
}

} // namespace RendererBench

#endif // RENDERERBENCH_H
