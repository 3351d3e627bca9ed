#include "serversettings.h"

#include "logger.h"
#include "zelmediaserverport.h"
#include "zelstream.h"

#include <QDataStream>
#include <QIODevice>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

#include <memory>

namespace {

const QString serverGroup = QStringLiteral("Server");

QMutex storeFileMutex;
QString &storeFilePath()
{
    static QString path;
    return path;
}

std::unique_ptr<QSettings> openStore()
{
    const QString file = ServerSettings::storeFile();
    if (!file.isEmpty())
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
    return std::make_unique<QSettings>(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
}

} // namespace

void ServerSettings::setStoreFile(const QString &path)
{
    QMutexLocker locker(&storeFileMutex);
    storeFilePath() = path;
}

QString ServerSettings::storeFile()
{
    QMutexLocker locker(&storeFileMutex);
    return storeFilePath();
}

QVariant ServerSettings::value(const QString &key, const QVariant &defaultValue, const QString &group)
{
    const auto settings = openStore();
    return settings->value(group + QLatin1Char('/') + key, defaultValue);
}

bool ServerSettings::setValue(const QString &key, const QVariant &value, const QString &group)
{
    if (key == QLatin1String("ShowServersDebugLogs"))
        Logger::setEnabled(toBool(value, true));
    const auto settings = openStore();
    settings->setValue(group + QLatin1Char('/') + key, value);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

bool ServerSettings::toBool(const QVariant &value, bool fallback)
{
    if (!value.isValid())
        return fallback;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false") || text.isEmpty())
            return false;
        bool ok = false;
        const qlonglong number = text.toLongLong(&ok);
        return ok ? number != 0 : fallback;
    }
    return value.toBool();
}

unsigned int ServerSettings::toUInt(const QVariant &value, unsigned int fallback)
{
    if (!value.isValid())
        return fallback;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const QString text = value.toString().trimmed();
        // An INI store gives a boolean back as the text "true" or "false".
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return 1;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return 0;
        bool ok = false;
        const unsigned int number = text.toUInt(&ok);
        return ok ? number : fallback;
    }
    bool ok = false;
    const unsigned int number = value.toUInt(&ok);
    return ok ? number : fallback;
}

quint16 ServerSettings::port()
{
    return ZelMediaServerPort::fromSetting(value(QStringLiteral("Port")));
}

void ServerSettings::setPort(quint16 port)
{
    const quint16 kept = (port > 1024 && port < 65535) ? port : DEFAULT_PORT;
    setValue(QStringLiteral("Port"), QString::number(kept));
}

QString ServerSettings::name()
{
    return value(QStringLiteral("Name"), QStringLiteral("Corvane")).toString();
}

void ServerSettings::setName(const QString &name)
{
    setValue(QStringLiteral("Name"), name);
}

bool ServerSettings::transcoding()
{
    return toBool(value(QStringLiteral("Transcoding"), false), false);
}

void ServerSettings::setTranscoding(bool on)
{
    setValue(QStringLiteral("Transcoding"), on);
}

bool ServerSettings::showServersDebugLogs()
{
    return toBool(value(QStringLiteral("ShowServersDebugLogs"), true), true);
}

void ServerSettings::setShowServersDebugLogs(bool on)
{
    setValue(QStringLiteral("ShowServersDebugLogs"), on);
}

bool ServerSettings::autoDownloadCovers()
{
    return toBool(value(QStringLiteral("AutoDownloadCovers"), true), true);
}

void ServerSettings::setAutoDownloadCovers(bool on)
{
    setValue(QStringLiteral("AutoDownloadCovers"), on);
}

QString ServerSettings::musicBrainzHost()
{
    const QString host = value(QStringLiteral("MusicBrainzHost")).toString().trimmed();
    return host.isEmpty() ? QStringLiteral("musicbrainz.org") : host;
}

void ServerSettings::setMusicBrainzHost(const QString &host)
{
    setValue(QStringLiteral("MusicBrainzHost"), host);
}

quint16 ServerSettings::musicBrainzPort()
{
    bool ok = false;
    const uint stored = value(QStringLiteral("MusicBrainzPort"), 80).toUInt(&ok);
    return ok && stored > 0 && stored <= 65535 ? quint16(stored) : quint16(80);
}

void ServerSettings::setMusicBrainzPort(quint16 port)
{
    setValue(QStringLiteral("MusicBrainzPort"), port);
}

bool ServerSettings::embedTags()
{
    return toBool(value(QStringLiteral("EmbedTags"), true), true);
}

void ServerSettings::setEmbedTags(bool on)
{
    setValue(QStringLiteral("EmbedTags"), on);
}

unsigned int ServerSettings::toggleGapless()
{
    return toUInt(value(QStringLiteral("ToggleGapless"), true), 1);
}

void ServerSettings::setToggleGapless(unsigned int value)
{
    setValue(QStringLiteral("ToggleGapless"), value);
}

// The key lacks its final "t" in every store written so far; keep it that way.
bool ServerSettings::makeAlbumArtistSameArtist()
{
    return toBool(value(QStringLiteral("MakeAlbumArtistSameArtis"), QStringLiteral("false")), false);
}

void ServerSettings::setMakeAlbumArtistSameArtist(bool on)
{
    setValue(QStringLiteral("MakeAlbumArtistSameArtis"), on);
}

QString ServerSettings::defaultSorting()
{
    return value(QStringLiteral("DefaultSorting"), QStringLiteral("Classic")).toString();
}

void ServerSettings::setDefaultSorting(const QString &sorting)
{
    setValue(QStringLiteral("DefaultSorting"), sorting);
}

QString ServerSettings::uuid()
{
    return value(QStringLiteral("UUID"), QString()).toString();
}

void ServerSettings::setUuid(const QString &uuid)
{
    setValue(QStringLiteral("UUID"), uuid);
}

QString ServerSettings::radioListUrl()
{
    return value(QStringLiteral("RadioListUrl"), QString()).toString();
}

void ServerSettings::setRadioListUrl(const QString &url)
{
    setValue(QStringLiteral("RadioListUrl"), url);
}

QString ServerSettings::albumInfoUrl()
{
    return value(QStringLiteral("AlbumInfoUrl"), QString()).toString().trimmed();
}

void ServerSettings::setAlbumInfoUrl(const QString &url)
{
    setValue(QStringLiteral("AlbumInfoUrl"), url);
}

QString ServerSettings::lastFmUrl()
{
    return value(QStringLiteral("LastFmUrl"), QString()).toString().trimmed();
}

void ServerSettings::setLastFmUrl(const QString &url)
{
    setValue(QStringLiteral("LastFmUrl"), url);
}

QString ServerSettings::lastFmApiKey()
{
    return value(QStringLiteral("LastFmApiKey"), QString()).toString().trimmed();
}

void ServerSettings::setLastFmApiKey(const QString &key)
{
    setValue(QStringLiteral("LastFmApiKey"), key);
}

const ServerSettings::CategoryList &ServerSettings::defaultCategories()
{
    static const CategoryList list = {
        { QStringLiteral("artist"), true },
        { QStringLiteral("artist_album"), true },
        { QStringLiteral("genre"), true },
        { QStringLiteral("album"), true },
        { QStringLiteral("folder"), true },
        { QStringLiteral("all_tracks"), true },
        { QStringLiteral("radio"), true },
        { QStringLiteral("composer"), false },
        { QStringLiteral("conductor"), false },
        { QStringLiteral("grouping"), false },
        { QStringLiteral("instrument"), false },
        { QStringLiteral("orchestra"), false },
        { QStringLiteral("playlist"), true },
        { QStringLiteral("playingquery"), true },
    };
    return list;
}

ServerSettings::CategoryList ServerSettings::serverCategories()
{
    return categoriesFromVariant(
        value(QStringLiteral("ServerCategories"), categoriesToVariant(defaultCategories())));
}

void ServerSettings::setServerCategories(const CategoryList &categories)
{
    setValue(QStringLiteral("ServerCategories"), categoriesToVariant(categories));
}

QVariant ServerSettings::categoriesToVariant(const CategoryList &categories)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(ZEL_STREAM_VERSION);
    stream << quint32(categories.size());
    for (const Category &category : categories)
        stream << category.first << category.second;
    return bytes;
}

ServerSettings::CategoryList ServerSettings::categoriesFromVariant(const QVariant &value)
{
    const QByteArray bytes = value.toByteArray();
    QDataStream stream(bytes);
    stream.setVersion(ZEL_STREAM_VERSION);
    quint32 count = 0;
    stream >> count;
    CategoryList categories;
    // The count comes from the store: trust the data, not the number, so a
    // short or damaged value yields the pairs that are really there.
    for (quint32 i = 0; i < count && !stream.atEnd(); ++i) {
        Category category;
        stream >> category.first >> category.second;
        if (stream.status() != QDataStream::Ok)
            break;
        categories.append(category);
    }
    return categories;
}
