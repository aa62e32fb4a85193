/*
 * Checks the order, closing and threading of LoopQueue. Tasks are pushed, possibly from several
 * threads, and run on the thread that calls drain, which takes the batch present at its start and
 * returns how many ran. Once the queue is closed, queued tasks are dropped and later pushes
 * refused.
 */
#include "host/loop_queue.hpp"

#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using velta::host::LoopQueue;

TEST(LoopQueue, RunsTasksInOrderAndLeavesTasksPushedWhileDrainingForTheNextTurn) {
    std::vector<int> ran;
    LoopQueue queue;
    queue.push([&] {
        ran.push_back(1);
        queue.push([&] { ran.push_back(3); });
    });
    queue.push([&] { ran.push_back(2); });
    EXPECT_EQ(queue.drain(), 2U);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(queue.drain(), 1U);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(LoopQueue, AWaiterOnAClosedLoopSeesABrokenReplyInsteadOfHanging) {
    LoopQueue queue;
    std::promise<int> queued_reply;
    auto queued = queued_reply.get_future();
    // The task owns the promise, so destroying the task unrun breaks the promise and get() throws.
    // If close kept the task, get() would block forever.
    queue.push([reply = std::move(queued_reply)]() mutable { reply.set_value(1); });
    queue.close();
    EXPECT_THROW(queued.get(), std::future_error);

    std::promise<int> late_reply;
    auto late = late_reply.get_future();
    EXPECT_FALSE(queue.push([reply = std::move(late_reply)]() mutable { reply.set_value(2); }));
    EXPECT_THROW(late.get(), std::future_error);
}

TEST(LoopQueue, ClosingInsideADrainDropsTheRestOfTheBatch) {
    LoopQueue queue;
    bool second_ran = false;
    queue.push([&] { queue.close(); });
    queue.push([&] { second_ran = true; });
    queue.drain();
    EXPECT_FALSE(second_ran);
}

TEST(LoopQueue, ManyThreadsPostWhileTheLoopDrains) {
    int wakes = 0;
    std::atomic<int> pending_wakes{0};
    // Atomic because the wake callback may run on the pushing threads.
    LoopQueue queue([&] { pending_wakes.fetch_add(1); });
    constexpr int threads = 4;
    constexpr int per_thread = 2000;
    int ran = 0; // main-thread data: only tasks touch it
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < per_thread; ++i) {
                queue.push([&] { ++ran; });
            }
        });
    }
    // Ends at 4 * 2000 = 8000 tasks. Reading ran needs no lock, as the tasks change it on this
    // same thread.
    while (ran < threads * per_thread) {
        queue.wait();
        queue.drain();
    }
    for (auto& worker : workers) {
        worker.join();
    }
    wakes = pending_wakes.load();
    EXPECT_EQ(ran, threads * per_thread);
    EXPECT_GE(wakes, 1);
}

} // namespace
