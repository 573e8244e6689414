/*
 * Checks that destroying a Runtime first runs the jobs already spawned, that it may be destroyed
 * from one of its own jobs, and that the test main-thread queue runs jobs in posting order.
 */
#include "desktop/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "desktop/testing/queue_main_thread.hpp"

namespace desktop {
namespace {

TEST(Runtime, RunsEverySpawnedJobBeforeItIsDestroyed) {
    std::atomic<int> ran = 0;
    {
        Runtime runtime(3);
        EXPECT_EQ(runtime.worker_count(), 3u);
        for (int i = 0; i < 500; ++i)
            runtime.spawn([&] { ++ran; });
    }
    EXPECT_EQ(ran, 500);
}

TEST(QueueMainThread, RunsPostedJobsInOrderIncludingThoseTheyPost) {
    testing::QueueMainThread main;
    std::vector<int> order;
    main.post([&] {
        order.push_back(1);
        main.post([&] { order.push_back(3); });
    });
    main.post([&] { order.push_back(2); });
    // The count is three because the job posted by the first one runs in the same call.
    EXPECT_EQ(main.run_pending(), 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

} // namespace
} // namespace desktop

namespace desktop {
namespace {

TEST(Runtime, MayBeDestroyedByTheLastJobHoldingIt) {
    auto runtime = std::make_shared<Runtime>(2);
    std::promise<void> ran;
    // If the test's reset comes first, held.reset() drops the last reference, so the destructor
    // runs inside the job.
    runtime->spawn([held = runtime, &ran]() mutable {
        ran.set_value();
        held.reset();
    });
    runtime.reset();
    ran.get_future().wait();
}

} // namespace
} // namespace desktop
