#include "zelupdater.h"

#include <QNetworkReply>

ZelUpdater::ZelUpdater(QObject *parent)
    : QObject(parent)
{
    connect(&m_manager, &QNetworkAccessManager::finished, this, &ZelUpdater::downloadFinished);
}

ZelUpdater::~ZelUpdater() = default;

void ZelUpdater::download(const QString &address)
{
    Q_UNUSED(address);
}

QString ZelUpdater::checkAddress()
{
    return QString();
}

bool ZelUpdater::mayAskAbout(const QString &version, bool manualCheck)
{
    Q_UNUSED(version);
    return manualCheck;
}

void ZelUpdater::askAboutUpdate(const QString &version, const QString &description, const QString &url)
{
    Q_UNUSED(version);
    Q_UNUSED(description);
    Q_UNUSED(url);
}

void ZelUpdater::tellNoUpdate(const QString &version)
{
    Q_UNUSED(version);
}

bool ZelUpdater::isNewer(const QString &own, const QString &offered, bool *valid)
{
    Q_UNUSED(own);
    Q_UNUSED(offered);
    if (valid)
        *valid = false;
    return false;
}

void ZelUpdater::downloadProgress(qint64 received, qint64 total)
{
    Q_UNUSED(received);
    Q_UNUSED(total);
}

void ZelUpdater::downloadFinished(QNetworkReply *reply)
{
    m_busy = false;
    if (reply)
        reply->deleteLater();
}

void ZelUpdater::downloadAborted() { }

void ZelUpdater::readUpdateDocument(const QByteArray &document)
{
    Q_UNUSED(document);
}

void ZelUpdater::compareVersions(const QString &version, const QString &description, const QString &url)
{
    Q_UNUSED(version);
    Q_UNUSED(description);
    Q_UNUSED(url);
}
