#ifndef ZELMYSQLDATABASE_H
#define ZELMYSQLDATABASE_H

#include "zeldatabase.h"

// A MySQL connection over Qt's QMYSQL driver. The server never makes one; it
// is kept so the connection layer is not tied to SQLite alone.
class ZelMySQLDataBase : public ZelDataBase
{
public:
    ZelMySQLDataBase();
};

#endif // ZELMYSQLDATABASE_H
