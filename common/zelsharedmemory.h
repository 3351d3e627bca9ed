#ifndef ZELSHAREDMEMORY_H
#define ZELSHAREDMEMORY_H

#include <QString>
#include <QtGlobal>

// A named shared-memory block of one user, over POSIX shared memory (mode
// 0600, name from zelIpcName). It takes the place of QSharedMemory for the
// transcoder's channel, beside ZelSystemSemaphore.
//
// The size of an attached block comes from the object itself (fstat), never
// from what a peer says about it, and a block another user made is never
// attached. A block made with RemoveWhenDetached loses its name when its
// creator detaches (a per-read data block of the client); one made with
// KeepName stays for the next run to attach (the channel's two fixed blocks,
// which a restarted transcoder finds again).
class ZelSharedMemory
{
public:
    enum AccessMode { ReadOnly, ReadWrite };
    enum NameLifetime { RemoveWhenDetached, KeepName };
    enum SharedMemoryError {
        NoError,
        PermissionDenied,
        InvalidSize,
        KeyError,
        AlreadyExists,
        NotFound,
        OutOfResources,
        UnknownError
    };

    explicit ZelSharedMemory(const QString &key = QString());
    ~ZelSharedMemory();

    ZelSharedMemory(const ZelSharedMemory &) = delete;
    ZelSharedMemory &operator=(const ZelSharedMemory &) = delete;

    // Detaches first when attached.
    void setKey(const QString &key);
    QString key() const { return m_key; }

    // Makes a new block of size bytes (zero-filled) and attaches it; fails
    // with AlreadyExists when a block of the key exists.
    bool create(qint64 size, AccessMode mode = ReadWrite, NameLifetime lifetime = RemoveWhenDetached);
    bool attach(AccessMode mode = ReadWrite);
    bool isAttached() const { return m_data != nullptr; }
    // True when this handle is attached to the object its key names now (not
    // to one that was removed and made again since), of the same size.
    bool isAttachedToCurrent() const;
    bool detach();

    void *data() { return m_data; }
    const void *constData() const { return m_data; }
    qint64 size() const { return m_size; }

    SharedMemoryError error() const { return m_error; }
    QString errorString() const { return m_errorString; }

    // Removes the name of the key's block; attached handles keep their memory.
    static bool remove(const QString &key);

private:
    bool map(int fd, qint64 size, AccessMode mode);
    void setError(const char *function, int errorNumber);

    QString m_key;
    void *m_data = nullptr;
    qint64 m_size = 0;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    bool m_removeOnDetach = false;
    SharedMemoryError m_error = NoError;
    QString m_errorString;
};

#endif // ZELSHAREDMEMORY_H
