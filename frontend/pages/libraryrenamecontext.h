#ifndef LIBRARYRENAMECONTEXT_H
#define LIBRARYRENAMECONTEXT_H

#include "zellibrary.h"

#include <QList>

class ZelLibraryPageWidget;

// What the library rename dialog's accept check works on: the page that
// opened it, the library to rename and every library (to refuse a name
// another library already has). The dialog carries its address as user data;
// the check works on a copy.
struct LibraryRenameContext
{
    ZelLibraryPageWidget *page = nullptr;
    ZelLibrary library;
    QList<ZelLibrary> libraries;
};

#endif // LIBRARYRENAMECONTEXT_H
