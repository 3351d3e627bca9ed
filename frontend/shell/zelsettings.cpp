/*
 * Reads and writes the frontend's settings, with the typed accessors going through value() and
 * setValue(), which join group and key into one path. The server list is stored as a single byte
 * array, so a merge or removal reads the whole list, changes it in memory and writes it back.
 * Switching autostart stores the flag first and then brings the session's desktop entry into line
 * with it.
 */
#include "zelsettings.h"

#include "logger.h"
#include "zelstream.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

namespace {

// These names are part of the stored paths: after a change here, values saved under the old name
// are no longer found and readers fall back to their defaults.
const QString serverGroup = QStringLiteral("Server");
const QString generalGroup = QStringLiteral("General");
const QString localHost = QStringLiteral("localhost");
const QString serversListKey = QStringLiteral("MediaServersList");

QString keyOf(const QString &group, const QString &key)
{
    // "Server" and "MediaServersList" give "Server/MediaServersList", where QSettings takes the
    // slash as its group separator; an empty group leaves the bare key.
    return group.isEmpty() ? key : group + QLatin1Char('/') + key;
}

bool generalFlag(const char *key, bool defaultValue)
{
    // A store that keeps text hands back a string, which toBool() takes as false when it is empty,
    // "0" or "false" and as true otherwise.
    return ZelSettings::value(QLatin1String(key), defaultValue, generalGroup).toBool();
}

void setGeneral(const char *key, const QVariant &value)
{
    ZelSettings::setValue(QLatin1String(key), value, generalGroup);
}

} // namespace

QVariant ZelSettings::value(const QString &key, const QVariant &defaultValue, const QString &group)
{
    return QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"))
        .value(keyOf(group, key), defaultValue);
}

void ZelSettings::setValue(const QString &key, const QVariant &value, const QString &group)
{
    QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).setValue(keyOf(group, key), value);
}

bool ZelSettings::showQuickStart()
{
    // Lives in the group Help, so generalFlag(), which is tied to General, can't serve it.
    return value(QStringLiteral("ShowQuickStart"), true, QStringLiteral("Help")).toBool();
}

void ZelSettings::setShowQuickStart(bool show)
{
    setValue(QStringLiteral("ShowQuickStart"), show, QStringLiteral("Help"));
}

QString ZelSettings::mediaServerAddress()
{
    if (isMediaServerHostLocal())
        return localHost;
    const QString address = value(QStringLiteral("MediaServerAddress"), localHost, serverGroup).toString();
    // Reached only with the flag off. This getter writes here: storing both values makes the next
    // call return at the first test.
    if (address.isEmpty() || address == QLatin1String("127.0.0.1")) {
        setMediaServerAddress(localHost);
        setMediaServerHostLocal(true);
        return localHost;
    }
    return address;
}

void ZelSettings::setMediaServerAddress(const QString &address)
{
    setValue(QStringLiteral("MediaServerAddress"), address, serverGroup);
}

bool ZelSettings::isMediaServerHostLocal()
{
    return value(QStringLiteral("MediaServerHostLocal"), true, serverGroup).toBool();
}

void ZelSettings::setMediaServerHostLocal(bool local)
{
    setValue(QStringLiteral("MediaServerHostLocal"), local, serverGroup);
}

QList<ZelMediaServerInfo> ZelSettings::mediaServersList()
{
    QList<ZelMediaServerInfo> servers;
    const QByteArray bytes = value(serversListKey, QVariant(), serverGroup).toByteArray();
    // An absent key gives an invalid variant and so no bytes, which means an empty list.
    if (bytes.isEmpty())
        return servers;
    // The bytes come from a file: the count is only an upper bound, and the
    // reading ends with the data.
    QDataStream in(bytes);
    // Must match the version set in setMediaServersList() and be set before the first read, since
    // it decides how the strings are encoded.
    in.setVersion(ZEL_STREAM_VERSION);
    quint32 count = 0;
    in >> count;
    // A count of 5 followed by the bytes of two whole entries ends after two passes, because
    // atEnd() stops the third.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok && !in.atEnd(); ++i) {
        ZelMediaServerInfo server;
        in >> server;
        servers.append(server);
    }
    return servers;
}

void ZelSettings::setMediaServersList(const QList<ZelMediaServerInfo> &servers)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(ZEL_STREAM_VERSION);
    // The cast fixes the count at 32 bits, the width that mediaServersList() reads back before the
    // entries.
    out << quint32(servers.size());
    for (const ZelMediaServerInfo &server : servers)
        out << server;
    setValue(serversListKey, bytes, serverGroup);
}

void ZelSettings::addOrUpdateMediaServer(const ZelMediaServerInfo &server)
{
    QList<ZelMediaServerInfo> servers = mediaServersList();
    bool known = false;
    bool changed = false;
    // An empty field means "not reported" and leaves the stored text alone. For an entry "Den"
    // with version "1.0", a record with no name and version "1.1" gives "Den" with "1.1" and marks
    // the list as changed.
    const auto take = [&changed](QString &field, const QString &given) {
        if (!given.isEmpty() && field != given) {
            field = given;
            changed = true;
        }
    };
    for (ZelMediaServerInfo &entry : servers) {
        // The loop goes on after a match, so entries sharing an address are all updated. The
        // online flag is not compared, as it isn't stored and needs no write.
        if (entry.address != server.address)
            continue;
        known = true;
        take(entry.name, server.name);
        take(entry.platform, server.platform);
        take(entry.version, server.version);
    }
    if (!known) {
        servers.append(server);
        changed = true;
    }
    // Discovery reports every server every second: an unchanged list is not
    // written again.
    if (changed)
        setMediaServersList(servers);
}

void ZelSettings::removeMediaServer(const QString &address)
{
    QList<ZelMediaServerInfo> servers = mediaServersList();
    // removeIf() returns how many entries it took out, which tells whether the stored list is out
    // of date.
    const qsizetype removed
        = servers.removeIf([&address](const ZelMediaServerInfo &entry) { return entry.address == address; });
    if (removed > 0)
        setMediaServersList(servers);
}

bool ZelSettings::stopLocalServerOnExit()
{
    return generalFlag("StopLocalServerOnExit", false);
}

void ZelSettings::setStopLocalServerOnExit(bool stop)
{
    setGeneral("StopLocalServerOnExit", stop);
}

bool ZelSettings::autostart()
{
    return generalFlag("Autostart", true);
}

void ZelSettings::setAutostart(bool start)
{
    setGeneral("Autostart", start);
    // The desktop entry is touched on setting only; autostart() just reads, so its default of true
    // does not create the file.
    syncAutostart(start);
}

QString ZelSettings::autostartEntryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A variable that is set but empty is treated like an unset one.
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/Corvane.desktop");
}

QString ZelSettings::autostartCommand(const QString &program)
{
    // A desktop entry's Exec value is read twice: first as a string value
    // (where "\\" stands for one backslash), then as a command line, where a
    // quoted argument needs '"', '`', '$' and '\\' escaped and '%' starts a
    // field code unless doubled. Quoting alone left an install folder with a
    // '%', '$' or backslash in its name starting nothing.
    QString quoted;
    for (const QChar c : program) {
        // First layer, for the command line: "$" becomes "\$" and a backslash becomes two. It has
        // to come before the replacements below, which escape its backslashes again for the string
        // layer.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // Second layer, for the string value: "\$" becomes "\\$", and a backslash in the path ends up
    // as four. This must run before the line break and tab replacements, or the single backslash
    // they insert would be doubled too.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    quoted.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    quoted.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    // The enclosing quotes are added last so that they stay unescaped, and "-silent" stands
    // outside them as an argument of its own. The path /opt/a$b gives "/opt/a\\$b" -silent.
    return QLatin1Char('"') + quoted + QStringLiteral("\" -silent");
}

void ZelSettings::syncAutostart(bool start)
{
    const QString path = autostartEntryPath();
    if (!start) {
        Logger::message(QStringLiteral("Setting autostart off"));
        // With no entry present, remove() merely returns false, so switching off twice does no
        // harm.
        QFile::remove(path);
        return;
    }
    Logger::message(QStringLiteral("Setting autostart on"));
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    // QSaveFile does not create folders, and a fresh user account may have no autostart folder
    // yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the entry on commit(), so an earlier entry
    // stays whole if writing fails or commit() isn't reached.
    QSaveFile entry(path);
    if (!entry.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    // A single arg() call does not scan the inserted text again, so a path holding "%%1" after
    // escaping stays as it is. A second arg() chained here could replace that part of the path.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Corvane\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n")
                             .arg(autostartCommand(program));
    entry.write(text.toUtf8());
    entry.commit();
}

bool ZelSettings::coverArtSizeWarning()
{
    return generalFlag("CoverArtSizeWarning", true);
}

void ZelSettings::setCoverArtSizeWarning(bool warn)
{
    setGeneral("CoverArtSizeWarning", warn);
}

QString ZelSettings::coverSearchAddress()
{
    // An absent key and a stored empty string give the same result, so clearing the address is
    // enough to return to the default.
    return value(QStringLiteral("CoverSearchAddress"), QString(), generalGroup).toString();
}

void ZelSettings::setCoverSearchAddress(const QString &address)
{
    setValue(QStringLiteral("CoverSearchAddress"), address, generalGroup);
}

QString ZelSettings::coverSearchHostStem()
{
    return value(QStringLiteral("CoverSearchHostStem"), QString(), generalGroup).toString();
}

void ZelSettings::setCoverSearchHostStem(const QString &stem)
{
    setValue(QStringLiteral("CoverSearchHostStem"), stem, generalGroup);
}

QString ZelSettings::updateBaseUrl()
{
    return value(QStringLiteral("UpdateBaseUrl"), QString(), generalGroup).toString();
}

void ZelSettings::setUpdateBaseUrl(const QString &address)
{
    setValue(QStringLiteral("UpdateBaseUrl"), address, generalGroup);
}

bool ZelSettings::showFrontendDebugLogs()
{
    return generalFlag("ShowFrontendDebugLogs", true);
}

void ZelSettings::setShowFrontendDebugLogs(bool show)
{
    setGeneral("ShowFrontendDebugLogs", show);
}

bool ZelSettings::playSelectedSongOnly()
{
    return generalFlag("PlaySelectedSongOnly", true);
}

void ZelSettings::setPlaySelectedSongOnly(bool only)
{
    setGeneral("PlaySelectedSongOnly", only);
}

bool ZelSettings::embedTagWarning()
{
    return generalFlag("EmbedTagWarning", true);
}

void ZelSettings::setEmbedTagWarning(bool warn)
{
    setGeneral("EmbedTagWarning", warn);
}

QByteArray ZelSettings::currentRenderer()
{
    return value(QStringLiteral("CurrentRenderer"), QByteArray(), generalGroup).toByteArray();
}

void ZelSettings::setCurrentRenderer(const QByteArray &renderer)
{
    setValue(QStringLiteral("CurrentRenderer"), renderer, generalGroup);
}

int ZelSettings::volumeValue()
{
    // Returned as stored, with no range check; text that is not a number gives 0 rather than the
    // default, which covers only an absent key.
    return value(QStringLiteral("volumeValue"), 25, generalGroup).toInt();
}

void ZelSettings::setVolumeValue(int volume)
{
    setValue(QStringLiteral("volumeValue"), volume, generalGroup);
}

QString ZelSettings::rendererSearchAddress()
{
    // Trimmed on reading, as the setter stores the text unchanged: an entry of blanks alone counts
    // as empty and so means no search.
    return value(QStringLiteral("RendererSearchAddress"), QString(), generalGroup).toString().trimmed();
}

void ZelSettings::setRendererSearchAddress(const QString &address)
{
    setValue(QStringLiteral("RendererSearchAddress"), address, generalGroup);
}

QString ZelSettings::emailReply()
{
    // "none" comes back only while the key is absent; a stored empty string is returned empty, so
    // callers can meet both forms.
    return value(QStringLiteral("emailReply"), QStringLiteral("none"), generalGroup).toString();
}

void ZelSettings::setEmailReply(const QString &address)
{
    setValue(QStringLiteral("emailReply"), address, generalGroup);
}
