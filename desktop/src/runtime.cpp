/*
 * Runs jobs on a fixed set of worker threads that take them from one shared queue, oldest first.
 * On destruction the jobs still queued are run before the workers end.
 */
#include "desktop/runtime.hpp"

namespace desktop {

Runtime::Runtime(std::size_t workers) {
    if (workers == 0)
        workers = std::max(2u, std::thread::hardware_concurrency());
    m_workers.reserve(workers);
    // Each thread holds its own reference to the queue, so a detached worker can still use it once
    // the Runtime is gone.
    for (std::size_t i = 0; i < workers; ++i)
        m_workers.emplace_back([queue = m_queue] { work(queue); });
}

Runtime::~Runtime() {
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->stopping = true;
    }
    m_queue->wake.notify_all();
    for (auto& worker : m_workers) {
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach(); // it returns from its job into the loop and ends there
        else
            worker.join();
    }
}

void Runtime::spawn(std::function<void()> job) {
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->jobs.push_back(std::move(job));
    }
    m_queue->wake.notify_one();
}

void Runtime::work(const std::shared_ptr<Queue>& queue) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(queue->mutex);
            queue->wake.wait(lock, [&] { return queue->stopping || !queue->jobs.empty(); });
            if (queue->jobs.empty())
                return; // stopping, and nothing left to run
            job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
        }
        // Runs without the lock, so other workers can take jobs meanwhile and the job itself may
        // call spawn().
        job();
    }
}

} // namespace desktop
