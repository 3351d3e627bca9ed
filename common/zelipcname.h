#ifndef ZELIPCNAME_H
#define ZELIPCNAME_H

#include <QByteArray>
#include <QString>

// The POSIX name ("/corvane-<uid>-...") of a named shared-memory block or
// semaphore, derived from the text key both programs agree on and from the
// store folder (by its resolved path, once set). The same key gives the same
// name in every process of the same user with the same store folder. Only letters, digits
// and a hash of the key reach the name, so a key sent by a peer ("SharedMemory3"
// or anything else) can reach no object outside this user's "corvane" prefix.
//
// A process whose environment holds CORVANE_IPC_SUFFIX adds it (letters, digits
// and "_" only) to every name, so tests running side by side as one user each
// get channels of their own.
QByteArray zelIpcName(const QString &key);

// The environment variable that names the suffix.
inline constexpr char ZEL_IPC_SUFFIX_VARIABLE[] = "CORVANE_IPC_SUFFIX";

#endif // ZELIPCNAME_H
