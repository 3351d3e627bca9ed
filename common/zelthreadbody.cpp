#include "zelthreadbody.h"

#include "logger.h"

#include <cxxabi.h>
#include <exception>

#include <signal.h>

namespace {

// Room for the crash handler's own frames (it formats and writes the dump
// with fixed buffers), as the main thread's alternate stack has.
constexpr size_t alternateStackSize = 256 * 1024;

// One thread's alternate stack, from its first use on the thread to the
// thread's end. A thread that already had one (the main thread, from the
// crash handler) keeps it.
class AlternateStack
{
public:
    AlternateStack()
    {
        stack_t current {};
        if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
            return;
        // Not zeroed: pages the handler never reaches are never touched.
        m_memory = new char[alternateStackSize];
        stack_t ours {};
        ours.ss_sp = m_memory;
        ours.ss_size = alternateStackSize;
        ours.ss_flags = 0;
        if (::sigaltstack(&ours, nullptr) != 0) {
            delete[] m_memory;
            m_memory = nullptr;
        }
    }

    ~AlternateStack()
    {
        if (!m_memory)
            return;
        stack_t off {};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        delete[] m_memory;
    }

    AlternateStack(const AlternateStack &) = delete;
    AlternateStack &operator=(const AlternateStack &) = delete;

private:
    char *m_memory = nullptr;
};

} // namespace

void zelEnsureAlternateStack()
{
    thread_local AlternateStack stack;
    (void)stack;
}

void zelRunThreadBody(const QString &where, const std::function<void()> &work)
{
    zelEnsureAlternateStack();
    try {
        work();
    } catch (abi::__forced_unwind &) {
        // A cancelled thread unwinds through here and must go on doing so.
        throw;
    } catch (const std::exception &error) {
        Logger::error(
            QStringLiteral("!! Exception in %1: %2 !!").arg(where, QString::fromLocal8Bit(error.what())));
    } catch (...) {
        Logger::error(QStringLiteral("!! Exception in %1 !!").arg(where));
    }
}
