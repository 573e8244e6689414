#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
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
    // Runs the jobs already spawned, then joins the workers. A job may hold the
    // last reference to the runtime: destroyed on one of its own workers, it
    // lets that worker finish by itself.
    ~Runtime();

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void spawn(std::function<void()> job);
    std::size_t worker_count() const { return m_workers.size(); }

private:
    // Shared with the workers, so that a worker outlives the runtime safely.
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
    };
    static void work(const std::shared_ptr<Queue>& queue);

    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
    std::vector<std::thread> m_workers;
};

} // namespace desktop
