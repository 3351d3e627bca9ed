#include "zeliphonecover.h"

#include "logger.h"

#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

void writeIPhoneCover(const QString &sourcePath, const QString &targetPath)
{
    const QFileInfo source(sourcePath);
    if (sourcePath.isEmpty() || !source.exists())
        return;
    const QFileInfo target(targetPath);
    if (target.exists() && source.lastModified() < target.lastModified())
        return;
    QImage image;
    if (!image.load(sourcePath)) {
        Logger::error(QStringLiteral("Can't open image ") + sourcePath);
        return;
    }
    image = image.scaled(160, 160, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QSaveFile file(targetPath);
    const QByteArray format = target.suffix().toLatin1();
    // The last buffered bytes are written before the commit: QSaveFile
    // renames the file over the target even when writing them at its close
    // fails, and a copy cut short by a full disk, newer than its cover, was
    // then served for good.
    if (!file.open(QIODevice::WriteOnly)
        || !image.save(&file, format.isEmpty() ? nullptr : format.constData()) || !file.flush()
        || !file.commit())
        Logger::error(QStringLiteral("Can't save iPhone image"));
}
