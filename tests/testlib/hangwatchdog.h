#ifndef HANGWATCHDOG_H
#define HANGWATCHDOG_H

// Ends the test program when a stretch of test code has not finished by its
// deadline, so a deadlock fails at once with a clear line instead of holding
// the run until the test runner's timeout.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

class HangWatchdog
{
public:
    HangWatchdog(std::chrono::seconds deadline, const char *what)
        : m_thread([this, deadline, what] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_finished.wait_for(lock, deadline, [this] { return m_done; })) {
                std::fprintf(stderr, "FAIL: %s did not finish in %lld s: hang\n", what,
                    static_cast<long long>(deadline.count()));
                std::fflush(stderr);
                std::abort();
            }
        })
    { }

    ~HangWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_finished.notify_all();
        m_thread.join();
    }

    HangWatchdog(const HangWatchdog &) = delete;
    HangWatchdog &operator=(const HangWatchdog &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    std::thread m_thread;
};

#endif // HANGWATCHDOG_H
