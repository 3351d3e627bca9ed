/*
 * Finds the archiver library beside the running program, loads it and keeps the address of its
 * export, through which archive() makes its call. Both constructors end in bindLibrary(), so the
 * pointer is set just while a library with the export is loaded, and isBound() tests nothing else.
 * The packing switch is independent of the binding: rebinding leaves it as it was, and archive()
 * needs both.
 */
#include "archiverbinding.h"

#include "logger.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

ArchiverBinding::ArchiverBinding()
    : ArchiverBinding(defaultLibraryPath())
{ }

ArchiverBinding::ArchiverBinding(const QString &libraryPath)
{
    bindLibrary(libraryPath);
}

bool ArchiverBinding::bindLibrary(const QString &libraryPath)
{
    // Cleared before the unload, so that no failed return below leaves a pointer into a library
    // that is gone.
    m_archive = nullptr;
    if (m_library.isLoaded())
        m_library.unload();
    // A relative name would let the loader search for the library.
    if (libraryPath.isEmpty() || QFileInfo(libraryPath).isRelative())
        return false;
    m_library.setFileName(libraryPath);
    if (!m_library.load())
        return false;
    m_archive = reinterpret_cast<ArchiveFunction>(m_library.resolve("ArchiveDirectory"));
    if (!m_archive) {
        Logger::error(QStringLiteral("[archiver] Function not found"));
        m_library.unload();
    }
    return m_archive != nullptr;
}

void ArchiverBinding::setPackingEnabled(bool enabled)
{
    m_packingEnabled.store(enabled);
}

bool ArchiverBinding::isPackingEnabled() const
{
    return m_packingEnabled.load();
}

ArchiverBinding::~ArchiverBinding()
{
    if (m_library.isLoaded())
        m_library.unload();
}

bool ArchiverBinding::isBound() const
{
    return m_archive != nullptr;
}

bool ArchiverBinding::archive(const QString &folder) const
{
    if (!m_archive || !m_packingEnabled.load())
        return false;
    return m_archive(reinterpret_cast<const char16_t *>(folder.utf16()));
}

QString ArchiverBinding::defaultLibraryPath()
{
    // The application object that knows the program's folder does not exist
    // yet when the program's globals are built, so ask the kernel.
    char target[4096];
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
    // readlink cuts a long path without an error, so a result that fills the buffer counts as cut.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof target))
        return QString();
    const QString program = QFile::decodeName(QByteArray(target, int(length)));
    return QFileInfo(program).absolutePath() + QStringLiteral("/libzel_archiver.so");
}
