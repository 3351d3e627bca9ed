#ifndef ZELSYSTEMSEMAPHORE_H
#define ZELSYSTEMSEMAPHORE_H

#include <QString>

#include <semaphore.h>

// A named counting semaphore shared between processes of one user, over a
// POSIX named semaphore (mode 0600, name from zelIpcName). It takes the place
// of QSystemSemaphore, whose System V form keeps an undo count per process
// that stops at 32767 releases: a channel releasing once per request would
// fail after some thirty thousand requests.
//
// Create replaces the named object: a stale one left by a crashed run is
// removed and a fresh one made with the initial value. Open opens the object,
// making it with the initial value only when it is missing, and never resets
// it. A process that holds a handle on a replaced object keeps the old one,
// so the peer reopens its handles after the creator has started.
class ZelSystemSemaphore
{
public:
    enum AccessMode { Open, Create };
    enum SystemSemaphoreError {
        NoError,
        PermissionDenied,
        KeyError,
        NotFound,
        OutOfResources,
        Timeout,
        UnknownError
    };

    ZelSystemSemaphore(const QString &key, int initialValue = 0, AccessMode mode = Open);
    ~ZelSystemSemaphore();

    ZelSystemSemaphore(const ZelSystemSemaphore &) = delete;
    ZelSystemSemaphore &operator=(const ZelSystemSemaphore &) = delete;

    // Closes the current handle and opens the object of the key.
    void setKey(const QString &key, int initialValue = 0, AccessMode mode = Open);
    QString key() const { return m_key; }
    bool isValid() const { return m_handle != nullptr; }

    // Waits until the count can be taken. A wait cut short by a signal is
    // resumed; false only on a real failure.
    bool acquire();
    // The same, but gives up after timeoutMs on the monotonic clock (the
    // error is then Timeout). A timeout of 0 only tries.
    bool tryAcquire(int timeoutMs);
    bool release(int n = 1);

    SystemSemaphoreError error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    // The errno of the last failure, 0 when there was none.
    int errorNumber() const { return m_errno; }

    // Removes the named object of the key; handles open on it keep working.
    static bool remove(const QString &key);

private:
    void close();
    void setError(const char *function, int errorNumber);

    QString m_key;
    sem_t *m_handle = nullptr;
    SystemSemaphoreError m_error = NoError;
    QString m_errorString;
    int m_errno = 0;
};

#endif // ZELSYSTEMSEMAPHORE_H
