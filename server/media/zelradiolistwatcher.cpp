#include "zelradiolistwatcher.h"

#include "formatutils.h"
#include "logger.h"
#include "serversettings.h"
#include "zelcategorytype.h"
#include "zeldbmediaservercontroller.h"
#include "zelmediadb.h"
#include "zelparserplaylist.h"
#include "zelreplylimits.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace {

// An error text as it may be logged: a network error names the address it
// was about ("Error transferring http://user:secret@host/a.pls - …"), and a
// station's address may carry a user, a password or a key.
QString errorWithoutSecrets(const QString &error)
{
    static const QRegularExpression address(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://\\S*"));
    QString shown;
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = address.globalMatch(error);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        shown += QStringView(error).mid(done, match.capturedStart() - done);
        shown += addressWithoutSecrets(match.captured());
        done = match.capturedEnd();
    }
    shown += QStringView(error).mid(done);
    return shown;
}

QString textOf(const QJsonObject &station, const QString &key)
{
    const QJsonValue value = station.value(key);
    return value.isString() ? value.toString().trimmed() : QString();
}

// "Station-Bitrate" comes as text ("128") or as a number. Anything that is
// not a finite number counts as 0: a NaN differs from every stored value and
// would rewrite the station on every run.
double bitrateOf(const QJsonObject &station)
{
    const QJsonValue value = station.value(QStringLiteral("Station-Bitrate"));
    double bitrate = 0.0;
    if (value.isDouble()) {
        bitrate = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        bitrate = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            bitrate = 0.0;
    }
    return std::isfinite(bitrate) ? bitrate : 0.0;
}

} // namespace

ZelRadioListWatcher::ZelRadioListWatcher(QObject *parent)
    : QObject(parent)
    , m_manager(this)
    , m_timer(this)
{
    connect(&m_manager, &QNetworkAccessManager::finished, this, &ZelRadioListWatcher::downloadFinished);
    connect(&m_timer, &QTimer::timeout, this, &ZelRadioListWatcher::checkForChanges);
    m_timer.start(INTERVAL_MS);
    checkForChanges();
}

QString ZelRadioListWatcher::listPath()
{
    return QStringLiteral("/radio/Corvane/stations.php");
}

void ZelRadioListWatcher::checkForChanges()
{
    QString base = ServerSettings::radioListUrl().trimmed();
    // No service is built in: without a base address the list is never asked.
    if (base.isEmpty())
        return;
    if (m_busy) {
        Logger::message(
            QStringLiteral("ZelRadioListWatcher::checkForChanges(): the last run has not ended yet"));
        return;
    }
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl address(base + listPath());
    if (!address.isValid() || address.host().isEmpty()) {
        Logger::warning(
            QStringLiteral("ZelRadioListWatcher::checkForChanges(): Server/RadioListUrl is not an "
                           "address: ")
            + base);
        return;
    }

    Logger::message(QStringLiteral("Quering for radio API"));
    m_busy = true;
    QNetworkReply *reply = m_manager.get(QNetworkRequest(address));
    ZelReplyLimits::apply(reply, TIMEOUT_MS, MAX_LIST_SIZE);
}

void ZelRadioListWatcher::downloadFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    Logger::message(QStringLiteral("Got reply from the radio API"));
    bool changed = false;
    if (ZelReplyLimits::timedOut(reply)) {
        Logger::warning(QStringLiteral("ZelRadioListWatcher: the station list did not come within %1 ms; the "
                                       "stations stay as they are")
                            .arg(TIMEOUT_MS));
    } else if (ZelReplyLimits::tooLarge(reply)) {
        Logger::warning(QStringLiteral("ZelRadioListWatcher: the station list is larger than %1 bytes; the "
                                       "stations stay as they are")
                            .arg(MAX_LIST_SIZE));
    } else if (reply->error() != QNetworkReply::NoError) {
        // A failed download is no list: the stored stations stay.
        Logger::warning(
            QStringLiteral("ZelRadioListWatcher: the station list could not be downloaded (%1); the "
                           "stations stay as they are")
                .arg(reply->errorString()));
    } else {
        changed = parseStations(reply->readAll());
    }
    m_busy = false;
    emit runFinished(changed);
}

ZelRadioListWatcher::StationList ZelRadioListWatcher::readStations(const QByteArray &document)
{
    StationList stations;
    // The list is data: parsed as JSON, never run.
    const QJsonDocument json = QJsonDocument::fromJson(document);
    const QJsonObject genres = json.object().value(QStringLiteral("Stations")).toObject();
    for (auto genre = genres.constBegin(); genre != genres.constEnd(); ++genre) {
        const QString genreName = genre.key().trimmed();
        const QJsonObject entries
            = genre.value().toObject().value(QStringLiteral("Station-Information")).toObject();
        for (const QJsonValue &entry : entries) {
            const QJsonObject station = entry.toObject();
            ZelRadio radio;
            ZelRadioInfo info;
            radio.Url = textOf(station, QStringLiteral("Station-URL"));
            radio.Title = textOf(station, QStringLiteral("Station-Name"));
            info.Description = textOf(station, QStringLiteral("Station-Description"));
            info.Bitrate = bitrateOf(station);
            radio.genre.Name = genreName;
            radio.Autopopulated = true;
            if (radio.Title.isEmpty() || radio.Url.isEmpty())
                continue;
            // A later station of the same title replaces an earlier one.
            stations.insert(radio.Title, qMakePair(radio, info));
        }
    }
    return stations;
}

bool ZelRadioListWatcher::parseStations(const QByteArray &document)
{
    if (document.isEmpty())
        return false;
    StationList fresh = readStations(document);
    // A failed download, a document that is not JSON or one without stations
    // changes nothing.
    if (fresh.isEmpty())
        return false;

    // Stations whose playlist could not be resolved are left out of this run,
    // and the stored station of that title stays as it is.
    const QSet<QString> unresolved = [&] {
        QSet<QString> titles;
        const StationList before = fresh;
        parserPlaylist(fresh);
        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            if (!fresh.contains(it.key()))
                titles.insert(it.key());
        }
        return titles;
    }();

    ZelMediaDb db;
    StationList stored;
    for (const ZelRadio &radio : db.getRadios())
        stored.insert(radio.Title, qMakePair(radio, db.getRadioInfo(radio.id)));

    // A removed station must leave the published tree as well: an item that
    // stays there would be listed without a name and answer 404.
    bool removed = false;
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        const ZelRadio &radio = it.value().first;
        if (radio.Autopopulated && !fresh.contains(it.key()) && !unresolved.contains(it.key())) {
            if (db.deleteRadio(radio.id))
                removed = true;
        }
    }

    bool changed = false;
    for (auto it = fresh.begin(); it != fresh.end(); ++it) {
        ZelRadio radio = it.value().first;
        ZelRadioInfo info = it.value().second;
        const auto known = stored.constFind(it.key());
        if (known == stored.constEnd()) {
            Logger::message(QStringLiteral("Adding radio ") + radio.Title);
            db.updateRadio(radio);
            info.idRadio = radio.id;
            db.updateRadioInfo(info);
            changed = true;
            continue;
        }
        // The user's own station of that title stays, and the service's is
        // not added beside it.
        if (!known.value().first.Autopopulated)
            continue;

        ZelRadio storedRadio = known.value().first;
        bool general = false;
        if (storedRadio.Url != radio.Url) {
            storedRadio.Url = radio.Url;
            general = true;
        }
        if (storedRadio.genre.Name != radio.genre.Name) {
            storedRadio.genre.Name = radio.genre.Name;
            storedRadio.genre.id = -1;
            general = true;
        }
        if (general) {
            Logger::message(QStringLiteral("Updating general info for ") + radio.Title);
            db.updateRadio(storedRadio);
        }

        ZelRadioInfo storedInfo = known.value().second;
        storedInfo.idRadio = storedRadio.id;
        bool additional = false;
        if (storedInfo.Bitrate != info.Bitrate) {
            storedInfo.Bitrate = info.Bitrate;
            additional = true;
        }
        if (storedInfo.Description != info.Description) {
            storedInfo.Description = info.Description;
            additional = true;
        }
        if (additional) {
            Logger::message(QStringLiteral("Updating additional info for ") + radio.Title);
            db.updateRadioInfo(storedInfo);
            changed = true;
        }
    }

    if (changed || removed)
        ZelDbMediaServerController::instance()->updateCategory(ctRadios);
    return changed;
}

void ZelRadioListWatcher::parserPlaylist(StationList &stations)
{
    ZelParserPlaylist parser;
    QEventLoop loop;
    connect(&parser, &ZelParserPlaylist::signalFinished, &loop, &QEventLoop::quit);
    static const QRegularExpression playlistAddress(QStringLiteral("^.*.pls$"));

    for (auto it = stations.begin(); it != stations.end();) {
        const QString address = it.value().first.Url;
        if (!playlistAddress.match(address).hasMatch()) {
            ++it;
            continue;
        }
        // Both addresses are logged without their user, password, query
        // and fragment: the database keeps them whole.
        Logger::message(
            __FILE__, "ZelRadioListWatcher::parserPlaylist", __LINE__, addressWithoutSecrets(address));
        parser.download(address);
        // The parser ends every download within its own time limit.
        loop.exec();
        if (!parser.url().isEmpty()) {
            Logger::message(__FILE__, "ZelRadioListWatcher::parserPlaylist", __LINE__,
                addressWithoutSecrets(parser.url()));
            it.value().first.Url = parser.url();
            ++it;
            continue;
        }
        const QString error
            = parser.error().isEmpty() ? QStringLiteral("no stream address in the playlist") : parser.error();
        Logger::message(__FILE__, "ZelRadioListWatcher::parserPlaylist", __LINE__,
            QStringLiteral("%1 ( error:  %2 )")
                .arg(addressWithoutSecrets(address), errorWithoutSecrets(error)));
        it = stations.erase(it);
    }
}
