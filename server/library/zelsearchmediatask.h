#ifndef ZELSEARCHMEDIATASK_H
#define ZELSEARCHMEDIATASK_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

// One job of the scan queue, copied by value into and out of it.
//   1 add a location as a library     2 refresh a changed folder
//   3 rescan one library              4 add files to a library
//   5 rescan all libraries            6 hide the library of a vanished location
//   7 remove a library
struct ZelSearchMediaTask
{
    ZelSearchMediaTask(int action = 0, const QString &path = QString(), bool recursive = false,
                       bool finalReport = false)
        : action(action)
        , path(path)
        , recursive(recursive)
        , finalReport(finalReport)
    {
    }

    int action;
    QString path;
    QStringList files;
    bool recursive;
    bool finalReport;
    qint64 idLibrary = -1;
    QString name;
    bool removeLibrary = false;
    bool moveFiles = false;
};

#endif // ZELSEARCHMEDIATASK_H
