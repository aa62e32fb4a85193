// The task pool the bridge runs task commands on.

#include "support/task_pool.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace velta {
namespace {

TEST(TaskPool, RunsEveryTaskAndWaitsForNestedSubmissions) {
    TaskPool pool(3);
    std::atomic<int> done{0};
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(pool.submit([&] {
            ++done;
            pool.submit([&] { ++done; });
        }));
    }
    pool.wait_idle();
    EXPECT_EQ(done, 200);
}

TEST(TaskPool, ShutdownWaitsForRunningTasksAndDropsQueuedOnes) {
    TaskPool pool(1);
    std::promise<void> started;
    std::promise<void> release;
    std::atomic<bool> finished{false};
    pool.submit([&, gate = release.get_future().share()] {
        started.set_value();
        gate.wait();
        finished = true;
    });
    started.get_future().wait();
    // Queued behind the blocked task: dropped unrun; its reply breaks instead of hanging.
    std::promise<int> reply;
    auto waiter = reply.get_future();
    auto owned = std::make_shared<int>(0);
    std::weak_ptr<int> watch = owned;
    pool.submit(
        [reply = std::move(reply), owned = std::move(owned)]() mutable { reply.set_value(1); });
    std::thread stopper([&] { pool.shutdown(); });
    while (!watch.expired()) { // the queued task is dropped before the workers are joined
        std::this_thread::yield();
    }
    EXPECT_FALSE(finished);
    release.set_value();
    stopper.join();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(watch.expired());
    EXPECT_THROW(waiter.get(), std::future_error);
    EXPECT_FALSE(pool.submit([] {}));
    pool.shutdown(); // again: nothing happens
}

TEST(TaskPool, ATaskThatThrowsDoesNotStopItsWorker) {
    TaskPool pool(1);
    pool.submit([] { throw std::runtime_error("x"); });
    std::atomic<bool> ran{false};
    pool.submit([&] { ran = true; });
    pool.wait_idle();
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace velta
