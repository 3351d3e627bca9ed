#include "zelplaybackcontrollerinterface.h"

#include <QRegularExpression>

ZelPlaybackControllerInterface::ZelPlaybackControllerInterface(QObject *parent)
    : QObject(parent)
{ }

ZelPlaybackControllerInterface::~ZelPlaybackControllerInterface() = default;

QString ZelPlaybackControllerInterface::withoutSecrets(const QString &address)
{
    // Read by hand, not as a URL: a password holding "/" or "@" turned the
    // rest of the user information into a host, port or path of a valid
    // URL, or made the address no URL at all, and the password was written
    // out whole.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    const QRegularExpressionMatch match = scheme.match(address);
    qsizetype authority = -1;
    if (match.hasMatch())
        authority = match.capturedEnd();
    else if (address.startsWith(QLatin1String("//")))
        authority = 2;
    else if (!address.startsWith(QLatin1Char('/')))
        authority = 0; // "user:password@host/…", without a scheme
    QString shown = address;
    if (authority >= 0) {
        // Any "@" may end the user information, and the password may hold
        // "/", "?" and "#": all up to the last "@" goes. An address whose
        // path or query holds one loses more than its secrets, never less.
        const qsizetype user = shown.lastIndexOf(QLatin1Char('@'));
        if (user >= authority)
            shown.remove(authority, user + 1 - authority);
    }
    const qsizetype from = qMax<qsizetype>(authority, 0);
    const qsizetype query = shown.indexOf(QLatin1Char('?'), from);
    const qsizetype fragment = shown.indexOf(QLatin1Char('#'), from);
    const qsizetype cut = query < 0 ? fragment : (fragment < 0 ? query : qMin(query, fragment));
    if (cut >= 0)
        shown.truncate(cut);
    return shown;
}
