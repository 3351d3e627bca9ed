#ifndef SCRATCHSTORE_H
#define SCRATCHSTORE_H

#include "appstoredir.h"

#include <QSettings>
#include <QTemporaryDir>

// A store folder of its own for one test: appStoreDir() points into a
// temporary folder (with its trailing slash) for the life of the object, and
// the stored schema versions start absent, so a ZelMediaDb made inside creates
// a new "Corvane.sqlite" there.
class ScratchStore
{
public:
    ScratchStore()
    {
        setAppStoreDir(m_dir.path() + QLatin1Char('/'));
        clearStoredVersions();
    }

    ~ScratchStore() { setAppStoreDir(QString()); }

    ScratchStore(const ScratchStore &) = delete;
    ScratchStore &operator=(const ScratchStore &) = delete;

    QString dir() const { return m_dir.path() + QLatin1Char('/'); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString databasePath() const { return filePath(QStringLiteral("Corvane.sqlite")); }

    static void clearStoredVersions()
    {
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).remove(QStringLiteral("Database"));
        QSettings older(QStringLiteral("Corvane"), QStringLiteral("Database"));
        older.clear();
        older.sync();
    }

private:
    QTemporaryDir m_dir;
};

#endif // SCRATCHSTORE_H
