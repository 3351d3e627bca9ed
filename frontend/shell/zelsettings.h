#ifndef ZELSETTINGS_H
#define ZELSETTINGS_H

#include <QString>
#include <QVariant>

// The frontend's settings, in the platform's settings store under
// "DrovanAudio" / "Corvane". Every accessor opens the store afresh and
// caches nothing, so a value written by one part of the program (or by
// another instance) is what the next read sees.
class ZelSettings
{
public:
    // group/key, or defaultValue when absent.
    static QVariant value(const QString &key, const QVariant &defaultValue, const QString &group);
    static void setValue(const QString &key, const QVariant &value, const QString &group);

    // Server/MediaServerAddress: the host the link connects to. "localhost"
    // while Server/MediaServerHostLocal is set; an empty or "127.0.0.1"
    // address is stored back as "localhost" with the local flag set.
    static QString mediaServerAddress();
    static void setMediaServerAddress(const QString &address);
    // Server/MediaServerHostLocal, default true.
    static bool isMediaServerHostLocal();
    static void setMediaServerHostLocal(bool local);
};

#endif // ZELSETTINGS_H
