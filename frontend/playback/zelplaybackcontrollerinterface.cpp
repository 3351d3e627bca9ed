#include "zelplaybackcontrollerinterface.h"

#include <QUrl>

ZelPlaybackControllerInterface::ZelPlaybackControllerInterface(QObject *parent)
    : QObject(parent)
{ }

ZelPlaybackControllerInterface::~ZelPlaybackControllerInterface() = default;

QString ZelPlaybackControllerInterface::withoutSecrets(const QString &address)
{
    const QUrl url(address);
    if (url.isValid() && !url.host().isEmpty())
        return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    QString shown = address;
    // A password may hold '?' or '#': the user information, up to the last
    // '@' before the path, goes first.
    const qsizetype start = shown.indexOf(QLatin1String("//"));
    qsizetype rest = 0;
    if (start >= 0) {
        const qsizetype slash = shown.indexOf(QLatin1Char('/'), start + 2);
        const qsizetype user = shown.lastIndexOf(QLatin1Char('@'), (slash < 0 ? shown.size() : slash) - 1);
        if (user > start)
            shown.remove(start + 2, user + 1 - (start + 2));
        rest = start + 2;
    }
    const qsizetype query = shown.indexOf(QLatin1Char('?'), rest);
    const qsizetype fragment = shown.indexOf(QLatin1Char('#'), rest);
    const qsizetype cut = query < 0 ? fragment : (fragment < 0 ? query : qMin(query, fragment));
    if (cut >= 0)
        shown.truncate(cut);
    return shown;
}
