#ifndef APPSTOREDIR_H
#define APPSTOREDIR_H

#include <QString>

// The process-wide store folder (the home folder followed by "/Corvane/", so it
// ends in a slash). Empty until the program's start-up sets it.
QString appStoreDir();
void setAppStoreDir(const QString &dir);

// The store folder with its links resolved (QFileInfo::canonicalFilePath),
// or empty while it does not exist. Kept from one call to the next while the
// folder is the same one, so a check made for every file of a scan costs one
// stat rather than a look-up of every part of the path.
QString appStoreCanonicalDir();

// The server's sub-folders of the store folder, each ending in a slash so file
// names are appended directly: "covers/", "gapless/" and "pictures/radio/".
QString appCoversDir();
QString appGaplessDir();
QString appRadioPicturesDir();

// The transcoder's stop file: CorvaneTranscodeServer runs while it exists, and
// the server removes it to stop the transcoder.
QString transcoderStopFilePath();

// The store folder a program uses by default: QDir::homePath() + "/Corvane/".
QString defaultAppStoreDir();

#endif // APPSTOREDIR_H
