#ifndef SERVERSETTINGS_H
#define SERVERSETTINGS_H

#include "zelmediaserverport.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

// The server's options, kept in the user's settings store (organisation
// "DrovanAudio", application "Corvane") under the group "Server". Every call
// opens its own settings object and nothing is cached, so any thread may call
// in and a change made by a frontend is seen by the next read.
//
// On Linux the store is an INI file: booleans and numbers come back as text,
// so every getter converts to its own type (the text "false" is false, the
// boolean true is the number 1).
class ServerSettings
{
public:
    // One category the players may see: its name ("artist", "album", ...)
    // and whether it is shown. The list is kept in display order.
    using Category = QPair<QString, bool>;
    using CategoryList = QList<Category>;

    static constexpr quint16 DEFAULT_PORT = ZelMediaServerPort::DEFAULT;

    static QVariant value(const QString &key, const QVariant &defaultValue = QVariant(),
        const QString &group = QStringLiteral("Server"));
    // Writing "ShowServersDebugLogs" switches the logger at once. Answers
    // whether the value reached the settings store.
    static bool setValue(
        const QString &key, const QVariant &value, const QString &group = QStringLiteral("Server"));

    static quint16 port();
    static void setPort(quint16 port);
    static QString name();
    static void setName(const QString &name);
    static bool transcoding();
    static void setTranscoding(bool on);
    static bool showServersDebugLogs();
    static void setShowServersDebugLogs(bool on);
    static bool autoDownloadCovers();
    static void setAutoDownloadCovers(bool on);
    // The MusicBrainz web service that the tag clean-up asks.
    static QString musicBrainzHost();
    static void setMusicBrainzHost(const QString &host);
    static quint16 musicBrainzPort();
    static void setMusicBrainzPort(quint16 port);
    static bool embedTags();
    static void setEmbedTags(bool on);
    static unsigned int toggleGapless();
    static void setToggleGapless(unsigned int value);
    static bool makeAlbumArtistSameArtist();
    static void setMakeAlbumArtistSameArtist(bool on);
    static QString defaultSorting();
    static void setDefaultSorting(const QString &sorting);
    // The media server's lasting identity ("Corvane_" and 32 hexadecimal
    // digits); empty until the media server first makes one.
    static QString uuid();
    static void setUuid(const QString &uuid);
    // The base address (scheme, host, port) of the internet-radio station
    // list; empty (the default) turns the station list off.
    static QString radioListUrl();
    static void setRadioListUrl(const QString &url);
    // The cover-art download's web services: the base address (scheme, host,
    // port) of the album-information service and of the Last.fm web API, and
    // the Last.fm API key. Empty (the default) turns the queries that need
    // them off. The key is a secret of the installation: never logged.
    static QString albumInfoUrl();
    static void setAlbumInfoUrl(const QString &url);
    static QString lastFmUrl();
    static void setLastFmUrl(const QString &url);
    static QString lastFmApiKey();
    static void setLastFmApiKey(const QString &key);
    static CategoryList serverCategories();
    static void setServerCategories(const CategoryList &categories);

    // The built-in list used while nothing is stored (14 pairs).
    static const CategoryList &defaultCategories();

    // The stored form of a category list: a byte array written with a data
    // stream (version 12): a quint32 count, then each name and flag.
    static QVariant categoriesToVariant(const CategoryList &categories);
    static CategoryList categoriesFromVariant(const QVariant &value);

    // Converters used by the getters; they accept what an INI file gives back
    // (text) as well as typed values.
    static bool toBool(const QVariant &value, bool fallback);
    static unsigned int toUInt(const QVariant &value, unsigned int fallback);

    // Points every accessor at an INI file instead of the user's store (an
    // empty path goes back to the store). Meant for tests and tools that must
    // not touch the user's settings.
    static void setStoreFile(const QString &path);
    static QString storeFile();
};

#endif // SERVERSETTINGS_H
