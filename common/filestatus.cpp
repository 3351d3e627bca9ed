#include "filestatus.h"

#include <QFileInfo>

namespace {

// Times are kept to the second, like the rest of the library's file times,
// so that a value stored and read back compares equal.
QDateTime wholeSeconds(const QDateTime &time)
{
    return time.isValid() ? QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch()) : QDateTime();
}

} // namespace

fileStatus::fileStatus(const QString &path)
    : path(path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return;
    const QDateTime birth = info.birthTime();
    created = wholeSeconds(birth.isValid() ? birth : info.metadataChangeTime());
    modified = wholeSeconds(info.lastModified());
    isFile = info.isFile();
    size = info.size();
    hidden = info.fileName().startsWith(QLatin1Char('.'));
}
