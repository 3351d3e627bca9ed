#include "zelsettings.h"

#include <QSettings>

namespace {

const QString serverGroup = QStringLiteral("Server");
const QString localHost = QStringLiteral("localhost");

QString keyOf(const QString &group, const QString &key)
{
    return group.isEmpty() ? key : group + QLatin1Char('/') + key;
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

QString ZelSettings::mediaServerAddress()
{
    if (isMediaServerHostLocal())
        return localHost;
    const QString address = value(QStringLiteral("MediaServerAddress"), localHost, serverGroup).toString();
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
