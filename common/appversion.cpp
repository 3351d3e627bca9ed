/*
 * Joins the version and system texts, so the full text follows both.
 */
#include "appversion.h"

QString ZelAppVersion()
{
    return QStringLiteral("0.32.03");
}

QString ZelAppSystem()
{
    return QStringLiteral("Linux");
}

QString ZelAppFullVersion()
{
    return ZelAppVersion() + QStringLiteral(" (") + ZelAppSystem() + QLatin1Char(')');
}
