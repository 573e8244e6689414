#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "desktop/main_thread.hpp"

namespace desktop::testing {

// A main thread for tests: posted jobs wait in a queue until the test runs them.
class QueueMainThread final : public MainThread {
public:
    void post(std::function<void()> job) override {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }

    // Runs every job posted so far (and those they post); answers how many ran.
    int run_pending() {
        int ran = 0;
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(m_mutex);
                if (m_jobs.empty())
                    return ran;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
            ++ran;
        }
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
};

} // namespace desktop::testing
