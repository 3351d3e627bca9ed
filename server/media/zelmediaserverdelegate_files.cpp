// File requests: the audio of tracks, cover pictures, station icons and the
// gapless-album documents behind the addresses Browse and Search hand out.

#include "zelmediaserverdelegate.h"

#include "appstoredir.h"
#include "filestatus.h"
#include "logger.h"
#include "serversettings.h"
#include "zelcategorytree.h"
#include "zelcoverart.h"
#include "zelfulltrackinfo.h"
#include "zelgaplessstream.h"
#include "zelhttpcontenttypes.h"
#include "zelhttpdate.h"
#include "zelhttprequest.h"
#include "zelhttprequestcontext.h"
#include "zelhttpresponse.h"
#include "zelhttpserver.h"
#include "zeliphonecover.h"
#include "zellibtranscodingstream.h"
#include "zelmediadb.h"
#include "zelmemoryinputstream.h"
#include "zeltranscodechannel.h"
#include "zelupnpresult.h"

#include <QFileInfo>
#include <QReadLocker>

#include <memory>

namespace {
// The categories whose item nodes list tracks the server serves; playlists,
// stations and the play queue only point at them.
bool servesTracks(int type)
{
    switch (type) {
    case ctAlbums:
    case ctAllTracks:
    case ctArtists:
    case ctArtistsAlbums:
    case ctComposers:
    case ctConductors:
    case ctFolders:
    case ctGenres:
    case ctGroupings:
    case ctInstruments:
    case ctOrchestras:
    case ctLibraries:
        return true;
    default:
        return false;
    }
}

int reject(ZelHttpResponse &response, const QString &logLine)
{
    Logger::message(logLine);
    response.setStatus(404, "Not found");
    return ZelUpnpResult::InternalError;
}

QString rejectedLine(const QString &path)
{
    return QStringLiteral("Queried '%1', rejected").arg(path);
}

// A track served as WAV records its WAV data size as its Size, which the next
// request hands back to the transcoder. Only a size the transcoder settled is
// stored, and never inside another writer's transaction. The copy in hand was
// read when the request began: only the Size column of the row as it stands
// now is written, so a tag edit stored meanwhile stays, and a track removed
// meanwhile is not stored again.
void storeWavSize(ZelMediaDb &db, ZelTrack &track, qint64 size)
{
    if (size <= 0)
        return;
    track.Size = size;
    if (ZelMediaDb::isTransactionActive())
        return;
    db.updateTrackSize(track.id, size);
}

QString trackFilePath(const ZelTrack &track)
{
    return track.FilePath + QLatin1Char('/') + track.FileName;
}

enum FormStart { AnyBefore, DigitBefore };

// Whether the whole name has the form "<anything>WORD" or "<anything>WORD.EXT"
// (EXT one or more characters without a dot), with a digit 0-9 right before
// WORD when asked. Tested from the last dot backwards, in time linear in the
// name, where a backtracking pattern match costs the square of a long name.
bool endsWithForm(const QString &name, QLatin1String word, FormStart start)
{
    const auto stemHasForm = [&](qsizetype stemLength) {
        const QStringView stem = QStringView(name).left(stemLength);
        if (!stem.endsWith(word))
            return false;
        if (start == AnyBefore)
            return true;
        const qsizetype before = stem.size() - word.size() - 1;
        return before >= 0 && stem.at(before) >= QLatin1Char('0') && stem.at(before) <= QLatin1Char('9');
    };
    if (stemHasForm(name.size()))
        return true;
    const qsizetype lastDot = name.lastIndexOf(QLatin1Char('.'));
    return lastDot >= 0 && lastDot + 1 < name.size() && stemHasForm(lastDot);
}
} // namespace

ZelMediaServerDelegate::FileRequestName ZelMediaServerDelegate::parseFileRequestName(const QString &name)
{
    FileRequestName parsed;
    QString word;
    if (endsWithForm(name, QLatin1String(".track"), AnyBefore)) {
        parsed.kind = FileRequestName::Track;
        word = QStringLiteral("track");
    } else if (endsWithForm(name, QLatin1String(".cover"), DigitBefore)) {
        parsed.kind = FileRequestName::Cover;
    } else if (endsWithForm(name, QLatin1String(".gapless"), DigitBefore)) {
        parsed.kind = FileRequestName::GaplessDocument;
        word = QStringLiteral("gapless");
    } else {
        return parsed;
    }
    parsed.parts = name.split(QLatin1Char('.'));
    // "ID.COUNT.track.EXT": the part between the id and the form's word is
    // the length of the gapless run the client asks for.
    if (!word.isEmpty() && parsed.parts.size() > 1 && parsed.parts.at(1) != word)
        parsed.gaplessCount = parsed.parts.takeAt(1).toInt();
    parsed.id = parsed.parts.first().toLongLong(&parsed.idIsNumber);
    return parsed;
}

// The WAV size stored for a track, which the transcoder takes as the
// stream's length, belongs to the file as the last scan found it. A file
// changed since, unseen (replaced while the server did not run, or before
// the watcher's refresh), is measured anew, or a longer version would be cut
// off at the old length and a shorter one padded with silence. A track
// stored without its file's time keeps its size.
qint64 ZelMediaServerDelegate::knownWavSize(const ZelTrack &track)
{
    if (track.Size <= 0 || !track.Modified.isValid())
        return track.Size;
    return fileStatus(trackFilePath(track)).modified == track.Modified ? track.Size : 0;
}

QByteArray ZelMediaServerDelegate::mimeTypeOf(const QString &path)
{
    if (path.endsWith(QLatin1String(".flac"), Qt::CaseInsensitive))
        return QByteArrayLiteral("audio/flac");
    return ZelHttpContentTypes::contentTypeOfPath(path);
}

int ZelMediaServerDelegate::processFileRequest(
    const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response)
{
    Logger::message(QStringLiteral("[upnp_file] ProcessFileRequest"));
    response.setHeader("Accept-Ranges", "bytes");
    if (request.method != "GET" && request.method != "HEAD") {
        response.setStatus(500, "Internal Server Error");
        return ZelUpnpResult::InternalError;
    }

    QString path = QString::fromUtf8(request.path);
    // A client that decoded "%2F" would split the category into two
    // segments; "+" stands for a blank in the addresses some clients send.
    path.replace(QLatin1String("Artists/Albums"), QLatin1String("Artists%2FAlbums"));
    Logger::message(QStringLiteral("[upnp_file] Requested path: ") + path);
    if (path.contains(QLatin1Char('+'))) {
        path.replace(QLatin1Char('+'), QLatin1String("%20"));
        Logger::message(QStringLiteral("[upnp_file] Changed path: ") + path);
    }
    const QByteArray range = request.headers.value("Range");
    Logger::message(QStringLiteral("[upnp_file] Range: ")
        + (request.headers.contains("Range") ? QString::fromUtf8(range) : QStringLiteral("NULL")));

    QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return reject(response, rejectedLine(path));
    const QString fileName = segments.takeLast();
    const QStringList containerKeys = splitObjectId(segments.join(QLatin1Char('/')));

    Logger::message(QStringLiteral("[upnp_file] Locking the tree..."));
    QSharedPointer<QReadLocker> locker = m_tree->readLocker();
    Logger::message(QStringLiteral("[upnp_file] Tree has been locked"));

    const FileRequestName name = parseFileRequestName(fileName);
    switch (name.kind) {
    case FileRequestName::Track:
        return processTrackRequest(request, context, response, name, containerKeys, path, locker);
    case FileRequestName::Cover:
        return processCoverRequest(request, context, response, name, containerKeys, path, locker);
    case FileRequestName::GaplessDocument:
        return processGaplessDocumentRequest(request, context, response, name, path, locker);
    case FileRequestName::Unknown:
        break;
    }
    locker.reset();
    Logger::error(QStringLiteral("Unknown media type in the query: '%1'").arg(path));
    response.setStatus(404, "Not found");
    return ZelUpnpResult::InternalError;
}

bool ZelMediaServerDelegate::holdsServedTrack(const ZelCategoryNodeRef &node, qint64 trackId)
{
    if (node.isItem())
        return node.hasItem(trackId);
    if (node.type() != ctArtistsAlbums)
        return false;
    // An artist node whose albums were listed as its own tracks.
    for (const QSharedPointer<ZelCategoryNode> &child : std::as_const(node.node->children)) {
        const ZelCategoryNodeRef album(child, node.tree);
        if (album.isItem() && album.hasItem(trackId))
            return true;
    }
    return false;
}

int ZelMediaServerDelegate::processTrackRequest(const ZelHttpRequest &request,
    const ZelHttpRequestContext &context, ZelHttpResponse &response, const FileRequestName &name,
    const QStringList &containerKeys, const QString &path, QSharedPointer<QReadLocker> &locker)
{
    Logger::debug(
        QStringLiteral("[upnp_track] agent: ") + QString::fromUtf8(request.headers.value("User-Agent")));
    if (name.parts.size() < 2 || !name.idIsNumber || name.id <= 0)
        return reject(response, rejectedLine(path));
    Logger::message(QStringLiteral("[upnp_file] Path has been parsed"));

    const ZelCategoryNodeRef node = m_tree->nodeRefByPath(containerKeys);
    if (!node.isValid() || !servesTracks(node.type()) || !holdsServedTrack(node, name.id)) {
        const QString fileName = path.split(QLatin1Char('/'), Qt::SkipEmptyParts).last();
        const QString queried = (containerKeys + QStringList(fileName)).join(QLatin1Char('/'));
        locker.reset();
        return reject(response, QStringLiteral("Queried '%1', rejected: not found in our tree").arg(queried));
    }
    Logger::message(QStringLiteral("[upnp_file] Node was found, unlocking"));
    locker.reset();

    ZelMediaDb &db = m_database.local();
    ZelTrack track = db.getTrack(name.id);
    track.GaplessCount = name.gaplessCount;
    ZelFullTrackInfo info;
    info.track = track;
    info.album = db.getAlbum(track.idAlbum);
    const QString filePath = trackFilePath(track);

    int result = ZelUpnpResult::Success;
    if (info.album.Gapless != 0 || ServerSettings::toggleGapless() == 1) {
        Logger::message(QStringLiteral("[upnp_file] gapless serving"));
        result = serveGapless(request, context, response, track);
    } else if (name.extension() == QLatin1String("wav") || needsTranscoding(info)) {
        Logger::message(QStringLiteral("[upnp_file] transcoded serving"));
        result = serveTranscoded(request, context, response, filePath, track);
    } else {
        Logger::message(QStringLiteral("[upnp_file] simple serving"));
        result = serveFile(request, context, response, filePath);
    }
    Logger::message(QStringLiteral("[upnp_file] We are done with serving"));
    if (result != ZelUpnpResult::Success)
        return reject(response,
            QStringLiteral("Queried '%2', rejected: some error occured (%1)").arg(result).arg(path));
    return ZelUpnpResult::Success;
}

int ZelMediaServerDelegate::processCoverRequest(const ZelHttpRequest &request,
    const ZelHttpRequestContext &context, ZelHttpResponse &response, const FileRequestName &name,
    const QStringList &containerKeys, const QString &path, QSharedPointer<QReadLocker> &locker)
{
    if (name.parts.size() < 2 || !name.idIsNumber || name.id <= 0) {
        locker.reset();
        return reject(response, rejectedLine(path));
    }
    const ZelCategoryNodeRef node = m_tree->nodeRefByPath(containerKeys);
    const bool station = node.isValid() && node.type() == ctRadios;
    locker.reset();
    ZelMediaDb &db = m_database.local();
    const int kind = clientType(request);

    QString file;
    if (station) {
        // Every station shows the same icon: the id is not looked at.
        Logger::message(QStringLiteral("Serving a cover art for radio."));
        file = appRadioPicturesDir() + QStringLiteral("fstream-icon.")
            + (kind == 2 ? QStringLiteral("bmp") : QStringLiteral("png"));
    } else {
        const ZelCoverArt cover = db.getCoverArt(name.id);
        if (cover.id < 0)
            return reject(response, QStringLiteral("Queried '%1', rejected: cover art not found").arg(path));
        if (kind == 2) {
            file = cover.BmpFileName;
        } else if (kind == 3 && cover.scaledFileName.contains(QLatin1String("_scaled"))) {
            file = QString(cover.scaledFileName).replace(QLatin1String("_scaled"), QLatin1String("_iPhone"));
            writeIPhoneCover(cover.FileName, file);
        } else {
            // A preview name without "_scaled" would give an "_iPhone" name
            // that is the preview (or the cover) itself, which the 160 x 160
            // copy would overwrite: such a client gets the cover as it is.
            file = cover.FileName;
        }
    }
    if (serveFile(request, context, response, file) != ZelUpnpResult::Success)
        return reject(response, QStringLiteral("Queried '%1', rejected: some error occured").arg(path));
    return ZelUpnpResult::Success;
}

int ZelMediaServerDelegate::processGaplessDocumentRequest(const ZelHttpRequest &request,
    const ZelHttpRequestContext &context, ZelHttpResponse &response, const FileRequestName &name,
    const QString &path, QSharedPointer<QReadLocker> &locker)
{
    locker.reset();
    // No test of the id: an unknown one gets the document of a record with
    // id -1, a run of that record alone.
    ZelTrack track = m_database.local().getTrack(name.id);
    track.GaplessCount = name.gaplessCount;
    const QByteArray document = gaplessAlbumXml(track);
    // Built for this request and handed over as it is: no file to pile up
    // in the gapless folder, and no other request can overwrite it midway.
    const int result = ZelHttpServer::serveStream(request, context, response,
        std::make_shared<ZelMemoryInputStream>(document), mimeTypeOf(QStringLiteral("gapless.xml")));
    if (result != ZelUpnpResult::Success)
        return reject(response, QStringLiteral("Queried '%1', rejected: some error occured").arg(path));
    return ZelUpnpResult::Success;
}

int ZelMediaServerDelegate::serveFile(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
    ZelHttpResponse &response, const QString &path)
{
    const QFileInfo info(path);
    const bool exists = !path.isEmpty() && info.exists();
    Logger::message(
        QStringLiteral("File %1").arg(exists ? QStringLiteral("exists") : QStringLiteral("doesn't exist")));
    Logger::message(QStringLiteral("File size is ") + QString::number(exists ? info.size() : 0));
    const int result = ZelHttpServer::serveFile(request, context, response, path);
    const QByteArray type = mimeTypeOf(path);
    Logger::debug(QStringLiteral("Set mime-type to ") + QString::fromUtf8(type));
    if (response.hasEntity())
        response.setContentType(type);
    return result;
}

int ZelMediaServerDelegate::serveTranscoded(const ZelHttpRequest &request,
    const ZelHttpRequestContext &context, ZelHttpResponse &response, const QString &path, ZelTrack &track)
{
    auto stream = std::make_shared<ZelLibTranscodingStream>(path, knownWavSize(track));
    if (stream->init() < 0) {
        stream.reset();
        Logger::message(QStringLiteral("Return standart file without transcoding"));
        return serveFile(request, context, response, path);
    }
    storeWavSize(m_database.local(), track, stream->wavSize());
    response.setHeader("Last-Modified", ZelHttpDate::format(QFileInfo(path).lastModified()));
    response.setHeader("Cache-Control", "max-age=0,must-revalidate");
    return ZelHttpServer::serveStream(request, context, response, stream, "audio/x-wav");
}

int ZelMediaServerDelegate::serveGapless(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
    ZelHttpResponse &response, ZelTrack &track)
{
    auto stream = std::make_shared<ZelGaplessStream>();
    if (stream->init() < 0) {
        stream.reset();
        Logger::message(QStringLiteral("Return standart file without gapless"));
        return serveFile(request, context, response, trackFilePath(track));
    }
    ZelMediaDb &db = m_database.local();
    const QList<ZelTrack> run = getGaplessTracks(track);
    for (ZelTrack member : run) {
        const QString file = trackFilePath(member);
        Logger::debug(QStringLiteral("Add file to gapless playback: ") + file);
        qint64 size = knownWavSize(member);
        const int added = stream->appendFile(file, size);
        if (added == ZelTranscodeChannel::FormatDiffers && !stream->files().isEmpty()) {
            // The run is chosen from the track records; a file that differs
            // from them all the same ends it, and the tracks before it play.
            Logger::warning(
                QStringLiteral("The format of %1 differs from the gapless run's; the run ends before it")
                    .arg(file));
            break;
        }
        if (added < 0 && added != ZelUpnpResult::ReadFailed && !stream->files().isEmpty()) {
            // A later file the transcoder cannot open (gone since the scan,
            // no audio) is its own track's failure, recorded as such; it
            // ends the run too. Failing the answer made every track before
            // it unplayable as well.
            Logger::warning(QStringLiteral("%1 cannot be decoded (%2); the gapless run ends before it")
                                .arg(file)
                                .arg(added));
            break;
        }
        if (added != 0)
            return ZelUpnpResult::ReadFailed;
        storeWavSize(db, member, size);
    }
    return ZelHttpServer::serveStream(request, context, response, stream, "audio/x-wav");
}
