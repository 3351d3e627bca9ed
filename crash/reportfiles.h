#ifndef REPORTFILES_H
#define REPORTFILES_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>

// File steps of forming and packing problem reports. The long ones look
// between blocks whether the thread they run on was asked to stop
// (QThread::requestInterruption) and then end at once, leaving nothing half
// written.

// Cuts the file into pieces of pieceSize bytes: path + ".part001",
// ".part002", ... (three digits at least; ".part1000" follows ".part999").
// Every piece is full but the last; a file whose size is a multiple of the
// piece size ends with a full piece, an empty file gives no piece. A piece
// that cannot be written removes every piece made so far, as does a stop.
// The pieces, or an empty list on failure (logged) or stop.
QStringList splitFile(const QString &path, qint64 pieceSize);

// Moves the file, following a symbolic link to what it points at: a rename,
// else a copy and then the deletion of the source (and of the link's
// target). An existing destination is never replaced. The source is deleted
// only once the destination holds all of it; on false it is where it was.
bool moveOrCopyFile(const QString &source, const QString &destination);

// Copies the file block by block. An existing destination is never
// replaced; a copy that fails or is stopped is removed.
enum class CopyResult { Copied, Failed, Stopped };
CopyResult copyFileInBlocks(const QString &source, const QString &destination);

// Turns, in place, every occurrence of each text of the file into its
// masked form, which is as long: the file keeps its size and layout (a
// database copy stays readable). False when the file cannot be read or
// written whole, a mask is not as long as its text, or on a stop.
bool maskTextsInFile(const QString &path, const QList<QPair<QByteArray, QByteArray>> &masks);

#endif // REPORTFILES_H
