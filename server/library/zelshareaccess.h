#ifndef ZELSHAREACCESS_H
#define ZELSHAREACCESS_H

#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class ZelAuthToken;
class ZelSharesCombinator;

// The network shares as the frontend's share dialog browses them: the Mac
// back end first, so it serves a machine both name, then the SMB one. Used
// from the task manager's thread only.
class ZelShareAccess
{
public:
    // Made on first use, destroyed at exit (which unmounts what it mounted).
    static ZelShareAccess *instance();

    ZelShareAccess();
    ~ZelShareAccess();

    ZelShareAccess(const ZelShareAccess &) = delete;
    ZelShareAccess &operator=(const ZelShareAccess &) = delete;

    // The folders and files one level below a network path: no names lists
    // the machines, one name the shares of that machine, more names a folder
    // inside the mounted share (its sub-folders, and its files with hidden
    // ones only when they are pictures), each entry by its name alone.
    // Raises ZelGeneralException (a share that cannot be mounted),
    // ZelAuthException (a refused login) and ZelSecurityException (a name that
    // would leave the share, or an empty machine or share name) before
    // anything outside the mount folders is touched.
    QPair<QStringList, QStringList> browse(QStringList path, const ZelAuthToken &auth);
    int shareType(const QString &machine);

private:
    std::unique_ptr<ZelSharesCombinator> m_shares;
};

#endif // ZELSHAREACCESS_H
