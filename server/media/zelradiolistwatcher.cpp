#include "zelradiolistwatcher.h"

ZelRadioListWatcher::ZelRadioListWatcher(QObject *parent)
    : QObject(parent)
{
}
