#ifndef ZELSETTINGS_H
#define ZELSETTINGS_H

#include "zelmediaserverinfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

// The frontend's settings, in the platform's settings store under
// "DrovanAudio" / "Corvane". Every accessor opens the store afresh and
// caches nothing, so a value written by one part of the program (or by
// another instance) is what the next read sees; readers may be called from
// any thread. The group Server is shared with the server's own keys on the
// same machine: only the frontend's keys are ever written there.
class ZelSettings
{
public:
    // group/key, or defaultValue when absent.
    static QVariant value(const QString &key, const QVariant &defaultValue, const QString &group);
    static void setValue(const QString &key, const QVariant &value, const QString &group);

    // Help/ShowQuickStart, default true.
    static bool showQuickStart();
    static void setShowQuickStart(bool show);

    // Server/MediaServerAddress: the host the link connects to. "localhost"
    // while Server/MediaServerHostLocal is set; an empty or "127.0.0.1"
    // address is stored back as "localhost" with the local flag set.
    static QString mediaServerAddress();
    static void setMediaServerAddress(const QString &address);
    // Server/MediaServerHostLocal, default true.
    static bool isMediaServerHostLocal();
    static void setMediaServerHostLocal(bool local);

    // Server/MediaServersList: the known servers, every entry offline.
    static QList<ZelMediaServerInfo> mediaServersList();
    static void setMediaServersList(const QList<ZelMediaServerInfo> &servers);
    // Merges one server into the list: a listed address takes the record's
    // non-empty name, platform and version; a new one is appended. The list
    // is stored only when that changed it.
    static void addOrUpdateMediaServer(const ZelMediaServerInfo &server);
    // Removes every entry of the address; stores the list only when one was.
    static void removeMediaServer(const QString &address);

    // General/StopLocalServerOnExit, default false.
    static bool stopLocalServerOnExit();
    static void setStopLocalServerOnExit(bool stop);

    // General/Autostart, default true. Setting it also starts or stops
    // starting the frontend with the desktop session (syncAutostart).
    static bool autostart();
    static void setAutostart(bool start);
    // Writes or removes the session's autostart entry for this program
    // ("Corvane.desktop" in the autostart folder of the user's config
    // folder, run with "-silent"), storing nothing.
    static void syncAutostart(bool start);
    // Where that entry lives.
    static QString autostartEntryPath();
    // The entry's Exec value that starts program with "-silent": the path
    // quoted and escaped so that the session runs exactly that file.
    static QString autostartCommand(const QString &program);

    // General/CoverArtSizeWarning, default true.
    static bool coverArtSizeWarning();
    static void setCoverArtSizeWarning(bool warn);
    // General/CoverSearchAddress: the base address of the web image search
    // that the tag editor's cover field opens in the browser, default empty
    // (no search is offered).
    static QString coverSearchAddress();
    static void setCoverSearchAddress(const QString &address);
    // General/CoverSearchHostStem: the host-name stem ("images" for
    // "images.example.org") by which that service's result links are known,
    // default empty (result links are fetched as they are).
    static QString coverSearchHostStem();
    static void setCoverSearchHostStem(const QString &stem);
    // General/UpdateBaseUrl: scheme and host (and port) of the update
    // service that the update check asks; empty (the default) switches the
    // check off, so nothing is sent.
    static QString updateBaseUrl();
    static void setUpdateBaseUrl(const QString &address);
    // General/ShowFrontendDebugLogs, default true.
    static bool showFrontendDebugLogs();
    static void setShowFrontendDebugLogs(bool show);
    // General/PlaySelectedSongOnly, default true.
    static bool playSelectedSongOnly();
    static void setPlaySelectedSongOnly(bool only);
    // General/EmbedTagWarning, default true.
    static bool embedTagWarning();
    static void setEmbedTagWarning(bool warn);
    // General/CurrentRenderer, default empty.
    static QByteArray currentRenderer();
    static void setCurrentRenderer(const QByteArray &renderer);
    // General/volumeValue, default 25.
    static int volumeValue();
    static void setVolumeValue(int volume);
    // General/RendererSearchAddress: "host" or "host:port" (port 1900 when
    // absent) of a machine that the network output also asks directly for
    // media renderers, every 50 s; empty (the default): no such search.
    static QString rendererSearchAddress();
    static void setRendererSearchAddress(const QString &address);
    // General/emailReply, default "none".
    static QString emailReply();
    static void setEmailReply(const QString &address);
};

#endif // ZELSETTINGS_H
