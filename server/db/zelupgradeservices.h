#ifndef ZELUPGRADESERVICES_H
#define ZELUPGRADESERVICES_H

#include <QString>

class ZelAlbum;

// What the schema upgrade needs of the tag reader and of the cover files,
// which live above the database (server/library links server/db, not the
// reverse). The upgrade asks the installed services; the server's start-up may
// install the library's own implementation before it runs the maintenance.
//
// The defaults here: the picture probe reads the tags with TagLib, opening the
// file the way the tag reader does for the upgrade (WAV through TagLib's own
// reader); the device picture is not made (the library writes it on the next
// cover request) and its path is answered empty.
class ZelUpgradeServices
{
public:
    enum class PictureProbe {
        NotOpened, // the file could not be read as music: leave the track alone
        HasPicture, // an embedded picture was found
        NoPicture, // readable, with a place for a picture but none in it
        NoPlace, // readable, but its format takes no picture here (Ogg, WavPack, ...)
    };

    virtual ~ZelUpgradeServices();

    // Opens the music file at filePath and looks for an embedded picture;
    // writes nothing.
    virtual PictureProbe probeEmbeddedPicture(const QString &filePath);

    // The device picture (a BMP file) of a cover file, made when missing or
    // when force is set; answers its path.
    virtual QString deviceCoverPath(
        const QString &coverFile, const QString &artistName, const ZelAlbum &album, bool force);

    // The installed services; the defaults when none were installed.
    static ZelUpgradeServices &instance();
    // Installs services (not owned); nullptr goes back to the defaults.
    static void setInstance(ZelUpgradeServices *services);
};

#endif // ZELUPGRADESERVICES_H
