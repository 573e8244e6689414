#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace desktop {

// A fixed pool of worker threads that runs spawned jobs in the order they came.
// A job that blocks for long (a child's output, a network wait) belongs on a
// thread of its own, not here: it would hold a worker for its whole life.
class Runtime {
public:
    // Workers: the number of cores when zero.
    explicit Runtime(std::size_t workers = 0);
    ~Runtime(); // runs the jobs already spawned, then joins the workers

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void spawn(std::function<void()> job);
    std::size_t worker_count() const { return m_workers.size(); }

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

} // namespace desktop
