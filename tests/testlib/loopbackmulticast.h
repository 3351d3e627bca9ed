#ifndef LOOPBACKMULTICAST_H
#define LOOPBACKMULTICAST_H

// The preload library that lets programs built on libupnp use "lo" inside
// the private network namespace (loopbackmulticast.cpp):
//
//   env.insert("LD_PRELOAD", loopbackMulticastPreload());
//
// It is built beside this folder's build (tests/testlib/ of the build tree);
// the path is found from the test program's own folder upwards. Empty when
// it is not there.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

inline QString loopbackMulticastPreload()
{
    QDir dir(QCoreApplication::applicationDirPath());
    do {
        const QString library = dir.filePath(QStringLiteral("testlib/libloopbackmulticast.so"));
        if (QFileInfo(library).isFile())
            return library;
    } while (dir.cdUp());
    return QString();
}

#endif // LOOPBACKMULTICAST_H
