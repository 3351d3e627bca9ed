#ifndef ARCHIVERBINDING_H
#define ARCHIVERBINDING_H

#include <QLibrary>
#include <QString>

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

    // Packs the folder (no trailing separator) into folder + ".zip"; true
    // when the zip is there afterwards. False at once when not bound.
    bool archive(const QString &folder) const;

    // "libzel_archiver.so" in the folder of the running program. Usable
    // before the application object exists.
    static QString defaultLibraryPath();

private:
    using ArchiveFunction = bool (*)(const char16_t *folder);

    QLibrary m_library;
    ArchiveFunction m_archive = nullptr;
};

#endif // ARCHIVERBINDING_H
