/*
 * Holds the process-wide objects of crash reporting, each a function-local static that its
 * accessor builds at the first call and hands out by reference, so callers share one object and
 * see each other's changes.
 */
#include "crashglobals.h"

#include "archiverbinding.h"

#include <QMutex>

const QString &crashDumpsFolderName()
{
    static const QString name = QStringLiteral("Corvane crash dumps");
    return name;
}

const QString &crashesToSendFolderName()
{
    static const QString name = QStringLiteral("CrashesToSend");
    return name;
}

QMutex &crashReporterMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &crashReporterComponentName()
{
    static QString name;
    return name;
}

CrashHandlerTexts &crashHandlerTexts()
{
    static CrashHandlerTexts texts;
    return texts;
}

std::atomic<long> &crashDumpOwner()
{
    static std::atomic<long> owner { 0 };
    return owner;
}

std::atomic<bool> &crashReportMailingEnabled()
{
    static std::atomic<bool> enabled { true };
    return enabled;
}

ArchiverBinding &archiverBinding()
{
    static ArchiverBinding binding;
    return binding;
}

const QByteArray &base64Alphabet()
{
    // A character's position is its 6-bit value ('A' is 0, '/' is 63); the encoder and the decoder
    // both rely on it.
    static const QByteArray alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    return alphabet;
}
