/*
 * Makes, opens, maps and unlinks named POSIX shared-memory blocks. Creating and attaching both
 * turn the key into a name, get a descriptor and hand it to map, which notes the object's device
 * and inode, maps it and closes the descriptor; a non-null m_data then marks the handle as
 * attached. Detaching derives the name from m_key again, so the key must not change while a block
 * is mapped. A failed create or attach leaves a code and a text behind, which the next successful
 * mapping clears.
 */
#include "zelsharedmemory.h"

#include "zelipcname.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr mode_t ownerOnly = 0600;
} // namespace

ZelSharedMemory::ZelSharedMemory(const QString &key)
    : m_key(key)
{ }

ZelSharedMemory::~ZelSharedMemory()
{
    detach();
}

void ZelSharedMemory::setKey(const QString &key)
{
    if (key == m_key)
        return;
    // Must come before the key changes: detach unlinks the name made from m_key, and would
    // otherwise aim at the new key's block.
    detach();
    m_key = key;
}

bool ZelSharedMemory::create(qint64 size, AccessMode mode, NameLifetime lifetime)
{
    if (isAttached()) {
        m_error = AlreadyExists;
        m_errorString = QStringLiteral("ZelSharedMemory::create: already attached");
        return false;
    }
    if (m_key.isEmpty()) {
        m_error = KeyError;
        m_errorString = QStringLiteral("ZelSharedMemory::create: key is empty");
        return false;
    }
    if (size <= 0) {
        m_error = InvalidSize;
        m_errorString = QStringLiteral("ZelSharedMemory::create: size %1 is not positive").arg(size);
        return false;
    }
    const QByteArray name = zelIpcName(m_key);
    // O_EXCL refuses an existing name, so the unlinking in the failure paths below removes only a
    // name this call made.
    const int fd = shm_open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly);
    if (fd < 0) {
        setError("shm_open", errno);
        return false;
    }
    // A new object has length zero, and touching a mapping beyond the object's end raises SIGBUS.
    if (ftruncate(fd, off_t(size)) != 0) {
        setError("ftruncate", errno);
        ::close(fd);
        shm_unlink(name.constData());
        return false;
    }
    // map closes fd whether it succeeds or fails, so only the name is left to undo.
    if (!map(fd, size, mode)) {
        shm_unlink(name.constData());
        return false;
    }
    m_removeOnDetach = lifetime == RemoveWhenDetached;
    return true;
}

bool ZelSharedMemory::attach(AccessMode mode)
{
    if (isAttached()) {
        m_error = AlreadyExists;
        m_errorString = QStringLiteral("ZelSharedMemory::attach: already attached");
        return false;
    }
    if (m_key.isEmpty()) {
        m_error = KeyError;
        m_errorString = QStringLiteral("ZelSharedMemory::attach: key is empty");
        return false;
    }
    const int fd
        = shm_open(zelIpcName(m_key).constData(), (mode == ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC, 0);
    if (fd < 0) {
        setError("shm_open", errno);
        return false;
    }
    struct stat status
    {
    };
    if (fstat(fd, &status) != 0) {
        setError("fstat", errno);
        ::close(fd);
        return false;
    }
    // Names are made from this user's id and store folder, which anyone on
    // the machine can work out: a block under such a name that another user
    // made first would let that user read every request and write every
    // answer.
    if (status.st_uid != ::geteuid()) {
        m_error = PermissionDenied;
        m_errorString = QStringLiteral("ZelSharedMemory::attach: the block belongs to another user");
        ::close(fd);
        return false;
    }
    if (status.st_size <= 0) {
        m_error = InvalidSize;
        m_errorString = QStringLiteral("ZelSharedMemory::attach: the block is empty");
        ::close(fd);
        return false;
    }
    // A handle that attached did not make the name, so its detach leaves it in place.
    m_removeOnDetach = false;
    return map(fd, qint64(status.st_size), mode);
}

bool ZelSharedMemory::isAttachedToCurrent() const
{
    if (!isAttached())
        return false;
    // Opened only to compare identities: after a block is removed and made again, the name leads
    // to a different inode while this handle still maps the old object.
    const int fd = shm_open(zelIpcName(m_key).constData(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct stat status
    {
    };
    const bool same = fstat(fd, &status) == 0 && quint64(status.st_dev) == m_device
        && quint64(status.st_ino) == m_inode && qint64(status.st_size) == m_size;
    ::close(fd);
    return same;
}

bool ZelSharedMemory::map(int fd, qint64 size, AccessMode mode)
{
    struct stat status
    {
    };
    if (fstat(fd, &status) == 0) {
        m_device = quint64(status.st_dev);
        m_inode = quint64(status.st_ino);
    }
    void *memory = mmap(
        nullptr, size_t(size), mode == ReadOnly ? PROT_READ : PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Kept before close, which may overwrite errno. The mapping stays valid without the
    // descriptor.
    const int mapErrno = errno;
    ::close(fd);
    if (memory == MAP_FAILED) {
        setError("mmap", mapErrno);
        return false;
    }
    m_data = memory;
    m_size = size;
    m_error = NoError;
    m_errorString.clear();
    return true;
}

bool ZelSharedMemory::detach()
{
    if (!isAttached())
        return false;
    munmap(m_data, size_t(m_size));
    m_data = nullptr;
    m_size = 0;
    if (m_removeOnDetach)
        shm_unlink(zelIpcName(m_key).constData());
    m_removeOnDetach = false;
    return true;
}

bool ZelSharedMemory::remove(const QString &key)
{
    // False also when no block has that name.
    return shm_unlink(zelIpcName(key).constData()) == 0;
}

// Takes errno as an argument so that later calls cannot change it. Attaching to a missing name,
// for example, gives ENOENT, hence NotFound and a text starting "ZelSharedMemory: shm_open:".
void ZelSharedMemory::setError(const char *function, int errorNumber)
{
    switch (errorNumber) {
    case EACCES:
    case EPERM:
        m_error = PermissionDenied;
        break;
    case EEXIST:
        m_error = AlreadyExists;
        break;
    case ENOENT:
        m_error = NotFound;
        break;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOSPC:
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
    m_errorString = QStringLiteral("ZelSharedMemory: %1: %2")
                        .arg(QString::fromLatin1(function), QString::fromLocal8Bit(strerror(errorNumber)));
}
