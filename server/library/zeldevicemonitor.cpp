#include "zeldevicemonitor.h"

#include <QTimer>

ZelDeviceMonitor::ZelDeviceMonitor(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &ZelDeviceMonitor::checkForChanges);
}

ZelDeviceMonitor::~ZelDeviceMonitor()
{
    stop();
}

void ZelDeviceMonitor::checkForChanges() { }

void ZelDeviceMonitor::start()
{
    if (m_running)
        return;
    m_running = true;
    m_timer->start(500);
}

void ZelDeviceMonitor::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_timer->stop();
}
