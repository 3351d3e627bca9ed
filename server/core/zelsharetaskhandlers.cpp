/*
 * Answers the frontend's two network share requests, browsing a place in the network and recording
 * a share as a library. Both start by reading the path and then the login from the request.
 * Browsing passes them to ZelShareAccess and turns its exceptions into a status text. Recording
 * checks the names first, then writes the library and its share in one transaction on the task's
 * database; its reply is empty whether or not anything was stored.
 */
#include "zelsharetaskhandlers.h"

#include "logger.h"
#include "zelauthexception.h"
#include "zelauthtoken.h"
#include "zelgeneralexception.h"
#include "zellibrary.h"
#include "zelmediadb.h"
#include "zelnetworkshare.h"
#include "zelshareaccess.h"
#include "zelsharecommands.h"
#include "zelstream.h"
#include "zeltasktype.h"

#include <QDataStream>

namespace {

using TaskContext = ZelTaskManager::TaskContext;

// The path and login of a request; the login's password never reaches a log
// line.
void readRequest(TaskContext &context, QStringList &path, ZelAuthToken &auth)
{
    zelReadList(context.in(), path);
    context.in() >> auth;
    Logger::message(QStringLiteral("Network path: ") + path.join(QLatin1Char('/')));
}

} // namespace

void ZelShareTaskHandlers::install(ZelTaskManager *manager)
{
    manager->setHandler(ttListNetworkShare, &ZelShareTaskHandlers::listNetworkShare);
    manager->setHandler(ttAddNetworkShare, &ZelShareTaskHandlers::addNetworkShare);
}

// The two check functions report a bad name by throwing, which becomes false here. For "nas",
// "music", "Rock" the first two take the host name check and "Rock" the folder name check. An
// empty path passes, so addNetworkShare tests the size itself beforehand.
bool ZelShareTaskHandlers::isSafePath(const QStringList &path)
{
    try {
        for (int i = 0; i < path.size(); ++i) {
            if (i < 2)
                checkShareHostName(path.at(i));
            else
                checkShareFolderName(path.at(i));
        }
    } catch (const ZelGeneralException &) {
        return false;
    }
    return true;
}

void ZelShareTaskHandlers::listNetworkShare(TaskContext &context)
{
    Logger::message(QStringLiteral("List Network Share."));
    QStringList path;
    ZelAuthToken auth;
    readRequest(context, path, auth);

    // A failed browse is still answered: both lists stay empty and the status tells the reason.
    QString status = QStringLiteral("ok");
    QPair<QStringList, QStringList> entries;
    try {
        entries = ZelShareAccess::instance()->browse(path, auth);
    } catch (const ZelAuthException &) {
        status = QStringLiteral("auth failed");
    } catch (const ZelGeneralException &) {
        status = QStringLiteral("error");
    }
    zelWriteList(context.out(), path);
    context.out() << auth << status;
    zelWriteList(context.out(), entries.first);
    zelWriteList(context.out(), entries.second);
    context.reply();
}

void ZelShareTaskHandlers::addNetworkShare(TaskContext &context)
{
    Logger::message(QStringLiteral("Add Network Share."));
    QStringList path;
    ZelAuthToken auth;
    readRequest(context, path, auth);
    if (path.size() < 2) {
        context.replyEmpty();
        return;
    }
    // The names become the library's folder, which the watcher lists and the
    // scanner reads: a ".." would make any folder of this machine a library.
    if (!isSafePath(path)) {
        Logger::error(QStringLiteral("ZelShareTaskHandlers: a network share path with an empty name, \"..\" "
                                     "or \"/\" in a name was refused; nothing is stored"));
        context.replyEmpty();
        return;
    }

    ZelMediaDb &db = *context.db();
    if (!db.beginTransaction()) {
        context.replyEmpty();
        return;
    }
    ZelNetworkShare share;
    share.auth = auth;
    share.machine = path.at(0);
    share.resource = path.at(1);
    share.path = path.mid(2);
    share.shareType = ZelShareAccess::instance()->shareType(share.machine);

    // Saved a first time without a path, since the mount path is built from the library after this
    // save. For "nas", "media", "Rock", "Live" the library is named "Live" and its path ends in
    // "/Rock/Live"; with only the first two names it is named "media" and takes the bare mount
    // path.
    ZelLibrary library(-1, share.path.isEmpty() ? share.resource : share.path.last(), QString());
    bool stored = db.updateLibrary(library);
    library.Path = shareLibraryMountPath(library, share);
    if (!share.path.isEmpty())
        library.Path += QLatin1Char('/') + share.path.join(QLatin1Char('/'));
    // Hidden until the shares watcher finds its folder.
    library.Deleted = true;
    // After a failed write the && skips the later ones; the share is linked by the library's id.
    stored = stored && db.updateLibrary(library);
    share.idLibrary = library.id;
    stored = stored && db.updateNetworkShare(share);
    // A library without its share would be a local folder library: all or
    // nothing.
    if (!stored || !db.commitTransaction()) {
        db.rollbackTransaction();
        Logger::error(QStringLiteral("ZelShareTaskHandlers: the network share %1/%2 could not be stored")
                          .arg(share.machine, share.resource));
    }
    context.replyEmpty();
}
