#include "reportfiles.h"

#include "logger.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>

namespace {

bool stopRequested()
{
    return QThread::currentThread()->isInterruptionRequested();
}

} // namespace

QStringList splitFile(const QString &path, qint64 pieceSize)
{
    QFile input(path);
    if (pieceSize <= 0 || !input.open(QIODevice::ReadOnly)) {
        Logger::error(QStringLiteral("Unable to open file to split: ") + path);
        return {};
    }
    QStringList pieces;
    auto giveUp = [&pieces]() {
        for (const QString &piece : std::as_const(pieces))
            QFile::remove(piece);
        return QStringList();
    };

    constexpr qint64 blockSize = 64 * 1024;
    QByteArray block;
    for (int number = 1; !input.atEnd(); ++number) {
        const QString piecePath
            = path + QStringLiteral(".part") + QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
        QFile piece(piecePath);
        if (!piece.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            Logger::error(QStringLiteral("Unable to write to file: ") + piecePath);
            return giveUp();
        }
        pieces.append(piecePath);
        qint64 left = pieceSize;
        while (left > 0 && !input.atEnd()) {
            if (stopRequested()) {
                Logger::message(QStringLiteral("[reporter] Splitting stopped: ") + path);
                return giveUp();
            }
            block = input.read(qMin(left, blockSize));
            if (block.isEmpty()) {
                Logger::error(QStringLiteral("Unable to open file to split: ") + path);
                return giveUp();
            }
            if (piece.write(block) != block.size()) {
                Logger::error(QStringLiteral("Unable to write to file: ") + piecePath);
                return giveUp();
            }
            left -= block.size();
        }
        if (!piece.flush()) {
            Logger::error(QStringLiteral("Unable to write to file: ") + piecePath);
            return giveUp();
        }
        piece.close();
    }
    return pieces;
}

namespace {

bool renameWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray nativeFrom = QFile::encodeName(from);
    const QByteArray nativeTo = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, nativeFrom.constData(), AT_FDCWD, nativeTo.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // File systems without the no-replace flag: the caller has checked that
    // nothing is at the destination.
    return errno == EINVAL && ::rename(nativeFrom.constData(), nativeTo.constData()) == 0;
}

} // namespace

bool moveOrCopyFile(const QString &source, const QString &destination)
{
    const QFileInfo sourceInfo(source);
    const QString target = sourceInfo.isSymLink() ? sourceInfo.canonicalFilePath() : source;
    if (target.isEmpty() || QFileInfo::exists(destination))
        return false;
    // The system's rename alone: QFile::rename would fall back to a copy of
    // its own, which leaves a partial destination when it fails.
    if (renameWithoutReplacing(target, destination)) {
        // A link left behind would point at nothing.
        if (target != source)
            QFile::remove(source);
        return true;
    }
    // QFile::copy writes a temporary file and renames it into place, so the
    // destination is there whole or not at all.
    if (!QFile::copy(target, destination))
        return false;
    if (!QFile::remove(source))
        return false;
    if (target != source)
        QFile::remove(target);
    return true;
}

CopyResult copyFileInBlocks(const QString &source, const QString &destination)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return CopyResult::Failed;
    QFile output(destination);
    if (!output.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return CopyResult::Failed;
    constexpr qint64 blockSize = 1024 * 1024;
    CopyResult result = CopyResult::Copied;
    // Read until nothing comes: a file that is no plain file (a pipe) has no
    // size to know its end by.
    for (;;) {
        if (stopRequested()) {
            result = CopyResult::Stopped;
            break;
        }
        const QByteArray block = input.read(blockSize);
        if (block.isEmpty()) {
            if (input.error() != QFileDevice::NoError)
                result = CopyResult::Failed;
            break;
        }
        if (output.write(block) != block.size()) {
            result = CopyResult::Failed;
            break;
        }
    }
    if (result == CopyResult::Copied && !output.flush())
        result = CopyResult::Failed;
    output.close();
    if (result != CopyResult::Copied)
        output.remove();
    return result;
}

bool maskTextsInFile(const QString &path, const QList<QPair<QByteArray, QByteArray>> &masks)
{
    qsizetype longest = 0;
    for (const QPair<QByteArray, QByteArray> &mask : masks) {
        if (mask.first.isEmpty() || mask.first.size() != mask.second.size())
            return false;
        longest = qMax(longest, mask.first.size());
    }
    if (longest == 0)
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    constexpr qint64 blockSize = 1024 * 1024;
    const qint64 size = file.size();
    // Each block is read with the start of the next, so that a text that
    // crosses into it is found; it is masked from the block it starts in.
    for (qint64 at = 0; at < size; at += blockSize) {
        if (stopRequested() || !file.seek(at))
            return false;
        QByteArray window = file.read(blockSize + longest - 1);
        if (window.size() < qMin<qint64>(blockSize, size - at))
            return false;
        bool changed = false;
        for (const QPair<QByteArray, QByteArray> &mask : masks) {
            for (qsizetype found = window.indexOf(mask.first); found >= 0 && found < blockSize;
                 found = window.indexOf(mask.first, found + 1)) {
                window.replace(found, mask.first.size(), mask.second);
                changed = true;
            }
        }
        if (changed && (!file.seek(at) || file.write(window) != window.size()))
            return false;
    }
    return file.flush();
}
