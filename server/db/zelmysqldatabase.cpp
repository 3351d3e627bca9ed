/*
 * Passes Qt's QMYSQL driver name to the base connection class.
 */
#include "zelmysqldatabase.h"

ZelMySQLDataBase::ZelMySQLDataBase()
    : ZelDataBase(QStringLiteral("QMYSQL"))
{
}
