#ifndef ARCHIVERBINDING_H
#define ARCHIVERBINDING_H

#include <QLibrary>
#include <QString>

#include <atomic>

// The link to the archiver library, which packs a problem-report folder into
// "<folder>.zip" through its one export, "ArchiveDirectory". The library is
// loaded by its full path beside the program, never through the library
// search order, so no other file of that name is ever loaded. A missing
// library leaves the binding empty without a word; a library without the
// export is logged and let go. With an empty binding, packing fails.
class ArchiverBinding
{
public:
    ArchiverBinding();
    explicit ArchiverBinding(const QString &libraryPath);
    ~ArchiverBinding();

    ArchiverBinding(const ArchiverBinding &) = delete;
    ArchiverBinding &operator=(const ArchiverBinding &) = delete;

    bool isBound() const;

    // Lets go of the library held and binds the one at the path (nothing for
    // an empty path); whether it is bound now.
    bool bindLibrary(const QString &libraryPath);

    // Packing is an ability of the frontend: the server's reporter turns it
    // off, and archive() then fails without calling the library.
    void setPackingEnabled(bool enabled);
    bool isPackingEnabled() const;

    // Packs the folder (no trailing separator) into folder + ".zip"; true
    // when the zip is there afterwards. False at once when not bound or when
    // packing is off.
    bool archive(const QString &folder) const;

    // "libzel_archiver.so" in the folder of the running program. Usable
    // before the application object exists.
    static QString defaultLibraryPath();

private:
    using ArchiveFunction = bool (*)(const char16_t *folder);

    QLibrary m_library;
    ArchiveFunction m_archive = nullptr;
    std::atomic<bool> m_packingEnabled { true };
};

#endif // ARCHIVERBINDING_H
