/*
 * Passes each call to an engine that lives on a thread of its own. The calls use a blocking queued
 * connection: the caller waits until the engine's thread has run the lambda, so results are ready
 * and captured references still valid, and the running engine's state is touched by that one
 * thread only. A call from the engine's own thread would deadlock.
 */
#include "zelssdpserver.h"

#include "zelssdpengine.h"

#include <QThread>

ZelSsdpServer::ZelSsdpServer()
    : m_thread(new QThread)
    , m_engine(new ZelSsdpEngine)
{
    m_thread->setObjectName(QStringLiteral("ZelSsdp"));
    m_engine->moveToThread(m_thread);
    m_thread->start();
}

ZelSsdpServer::~ZelSsdpServer()
{
    // The engine's socket and timers belong to its thread, so it is stopped and deleted there,
    // while the event loop still runs; only then may the thread quit.
    QMetaObject::invokeMethod(
        m_engine,
        [this] {
            m_engine->stop();
            delete m_engine;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

bool ZelSsdpServer::start(QString *error)
{
    bool ok = false;
    QMetaObject::invokeMethod(
        m_engine, [&] { ok = m_engine->start(error); }, Qt::BlockingQueuedConnection);
    return ok;
}

void ZelSsdpServer::stop()
{
    QMetaObject::invokeMethod(
        m_engine, [this] { m_engine->stop(); }, Qt::BlockingQueuedConnection);
}

bool ZelSsdpServer::isRunning() const
{
    bool running = false;
    QMetaObject::invokeMethod(
        m_engine, [&] { running = m_engine->isRunning(); }, Qt::BlockingQueuedConnection);
    return running;
}

void ZelSsdpServer::addDevice(const ZelSsdpDevice &device)
{
    QMetaObject::invokeMethod(
        m_engine, [&] { m_engine->addDevice(device); }, Qt::BlockingQueuedConnection);
}

void ZelSsdpServer::removeDevice(const QByteArray &udn)
{
    QMetaObject::invokeMethod(
        m_engine, [&] { m_engine->removeDevice(udn); }, Qt::BlockingQueuedConnection);
}

void ZelSsdpServer::setMaxAge(int seconds)
{
    QMetaObject::invokeMethod(
        m_engine, [&] { m_engine->setMaxAge(seconds); }, Qt::BlockingQueuedConnection);
}

void ZelSsdpServer::setAnnounceInterval(int milliseconds)
{
    QMetaObject::invokeMethod(
        m_engine, [&] { m_engine->setAnnounceInterval(milliseconds); }, Qt::BlockingQueuedConnection);
}
