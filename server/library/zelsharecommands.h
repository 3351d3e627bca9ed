#ifndef ZELSHARECOMMANDS_H
#define ZELSHARECOMMANDS_H

#include <QString>
#include <QStringList>

class ZelAuthToken;
class ZelLibrary;
class ZelNetworkShare;

// The share-type codes stored with every share library.
enum ZelShareType {
    stNone = 0, // no back end serves the machine
    stSmb = 2, // ZelSmbShare
    stMacSmb = 4, // ZelSmbMacShare
};

// Runs one named share command ("list_smb", "mount_smb_resource", ...) and
// answers its output. This system has no share client: it runs nothing and
// answers an empty text for every command. The arguments carry credentials,
// so nothing here logs them, and a client plugged in later must hand them
// over without a command line.
QString runShareCommand(const QString &command, const QStringList &arguments);

// A command's output as lines: split at "\n", empty lines dropped.
QStringList shareCommandLines(const QString &output);

// Create the mount folder when it is missing and mount the share there;
// true when the mount command printed nothing.
bool mountSmbResource(
    const QString &machine, const QString &resource, const ZelAuthToken &auth, const QString &mountPath);
bool mountMacSmbResource(
    const QString &machine, const QString &resource, const ZelAuthToken &auth, const QString &mountPath);
void umountSmbResource(const QString &mountPath);

// Where shares are mounted: for browsing below "/mnt/zel_smb/" (machine and
// share name below it), share libraries below "/mnt/zel_libs/". Both end
// with "/". Tests point them at a scratch folder.
QString shareMountRoot();
QString shareLibraryMountRoot();
void setShareMountRoots(const QString &browseRoot, const QString &libraryRoot);

// The folder a share library's share is mounted at: the library root,
// "lib" and the library id, "/", then the share's resource name.
QString shareLibraryMountPath(const ZelLibrary &library, const ZelNetworkShare &share);

// Names that come from a peer and become parts of local paths. A machine or
// share name must not be empty and, like every folder name below a share,
// must hold neither ".." nor "/": anything else raises ZelSecurityException.
void checkShareHostName(const QString &name);
void checkShareFolderName(const QString &name);

#endif // ZELSHARECOMMANDS_H
