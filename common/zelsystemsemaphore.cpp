/*
 * Wraps one handle on a POSIX named semaphore, which setKey opens and close gives up. Waiting and
 * posting return false without a handle or when the system call fails, and leave the reason in the
 * error fields. Those fields are reset only by setKey, so they describe the latest failure even
 * after later calls succeed.
 */
#include "zelsystemsemaphore.h"

#include "zelipcname.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
constexpr mode_t ownerOnly = 0600;
constexpr unsigned int maxValue = 0x7fffffff;
} // namespace

ZelSystemSemaphore::ZelSystemSemaphore(const QString &key, int initialValue, AccessMode mode)
{
    setKey(key, initialValue, mode);
}

ZelSystemSemaphore::~ZelSystemSemaphore()
{
    close();
}

void ZelSystemSemaphore::setKey(const QString &key, int initialValue, AccessMode mode)
{
    // Lets go of the previous object first; after an empty key or a failed open there is no handle
    // at all.
    close();
    m_key = key;
    m_error = NoError;
    m_errorString.clear();
    m_errno = 0;
    if (key.isEmpty()) {
        m_error = KeyError;
        m_errorString = QStringLiteral("ZelSystemSemaphore: key is empty");
        return;
    }
    const QByteArray name = zelIpcName(key);
    // sem_open takes an unsigned value, so a negative start such as -1 is raised to 0 instead of
    // becoming a huge count.
    const unsigned int value = unsigned(qBound(0, initialValue, int(maxValue)));
    if (mode == Create) {
        // The result is ignored because the name is often absent. Should another process make it
        // again before the next call, O_EXCL fails the open rather than joining an object with
        // some other count.
        sem_unlink(name.constData());
        m_handle = sem_open(name.constData(), O_CREAT | O_EXCL, ownerOnly, value);
    } else {
        // Without O_EXCL an existing object is opened as it is, and the mode and value are
        // ignored.
        m_handle = sem_open(name.constData(), O_CREAT, ownerOnly, value);
    }
    if (m_handle == SEM_FAILED) {
        m_handle = nullptr;
        setError("sem_open", errno);
    }
}

bool ZelSystemSemaphore::acquire()
{
    if (!m_handle) {
        // An error left by setKey tells why there is no handle, so it is not overwritten.
        if (m_error == NoError)
            setError("sem_wait", EINVAL);
        return false;
    }
    while (sem_wait(m_handle) != 0) {
        if (errno != EINTR) {
            setError("sem_wait", errno);
            return false;
        }
    }
    return true;
}

bool ZelSystemSemaphore::tryAcquire(int timeoutMs)
{
    if (!m_handle) {
        if (m_error == NoError)
            setError("sem_clockwait", EINVAL);
        return false;
    }
    // The deadline is an absolute time, so a wait resumed after a signal does not start its
    // timeout anew.
    timespec deadline {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // The carry keeps tv_nsec below one second, as the call requires. With 1500 ms and tv_nsec at
    // 700000000 the sum is 1200000000: tv_sec grows by 1 + 1 and tv_nsec becomes 200000000. A
    // negative timeout counts as 0.
    const qint64 nanoseconds = qint64(deadline.tv_nsec) + qint64(qMax(0, timeoutMs) % 1000) * 1000000;
    deadline.tv_sec += qMax(0, timeoutMs) / 1000 + nanoseconds / 1000000000;
    deadline.tv_nsec = long(nanoseconds % 1000000000);
    while (sem_clockwait(m_handle, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno == EINTR)
            continue;
        // Set here because setError would file ETIMEDOUT under UnknownError.
        if (errno == ETIMEDOUT) {
            m_error = Timeout;
            m_errno = ETIMEDOUT;
            m_errorString = QStringLiteral("ZelSystemSemaphore::tryAcquire: timed out");
        } else {
            setError("sem_clockwait", errno);
        }
        return false;
    }
    return true;
}

bool ZelSystemSemaphore::release(int n)
{
    if (!m_handle) {
        if (m_error == NoError)
            setError("sem_post", EINVAL);
        return false;
    }
    // Posts one by one: if the second of three fails, the first stays counted. With n at 0 or
    // below nothing is posted and the result is true.
    for (int i = 0; i < n; ++i) {
        if (sem_post(m_handle) != 0) {
            setError("sem_post", errno);
            return false;
        }
    }
    return true;
}

bool ZelSystemSemaphore::remove(const QString &key)
{
    return sem_unlink(zelIpcName(key).constData()) == 0;
}

void ZelSystemSemaphore::close()
{
    if (m_handle)
        sem_close(m_handle);
    // Cleared so that the destructor does not close again what setKey has closed.
    m_handle = nullptr;
}

void ZelSystemSemaphore::setError(const char *function, int errorNumber)
{
    m_errno = errorNumber;
    switch (errorNumber) {
    case EACCES:
    case EPERM:
        m_error = PermissionDenied;
        break;
    case ENOENT:
        m_error = NotFound;
        break;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOSPC:
    case EOVERFLOW:
        m_error = OutOfResources;
        break;
    case EINVAL:
    case ENAMETOOLONG:
        m_error = KeyError;
        break;
    default:
        m_error = UnknownError;
        break;
    }
    m_errorString = QStringLiteral("ZelSystemSemaphore: %1: %2")
                        .arg(QString::fromLatin1(function), QString::fromLocal8Bit(strerror(errorNumber)));
}
