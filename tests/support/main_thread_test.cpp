// The check is compiled in its active form here, whatever the build type.
#undef NDEBUG
#include "support/main_thread.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace velta;

void main_thread_only() {
    VELTA_ASSERT_MAIN_THREAD();
}

bool on_main_thread_elsewhere() {
    bool result = true;
    std::thread([&result] { result = on_main_thread(); }).join();
    return result;
}

TEST(MainThread, OnlyTheRegisteredThreadIsTheMainThread) {
    register_main_thread();
    EXPECT_EQ(registered_main_thread(), std::this_thread::get_id());
    EXPECT_TRUE(on_main_thread());
    EXPECT_FALSE(on_main_thread_elsewhere());

    // A later loop on another thread takes the role over.
    std::thread::id other;
    std::thread([&other] {
        register_main_thread();
        other = std::this_thread::get_id();
    }).join();
    EXPECT_EQ(registered_main_thread(), other);
    EXPECT_FALSE(on_main_thread());
    register_main_thread();
}

TEST(MainThreadDeathTest, TheCheckAbortsOffTheMainThreadNamingTheFunction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    register_main_thread();
    main_thread_only(); // quiet on the main thread
    EXPECT_DEATH(std::thread(main_thread_only).join(),
                 "main_thread_test.cpp:[0-9]+: main_thread_only must be called on the main thread");
}

TEST(MainThreadDeathTest, AViolationWritesWhereAndWhatThenAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(main_thread_violation("request_close", "window_manager.cpp", 12),
                 "window_manager.cpp:12: request_close must be called on the main thread");
}

} // namespace
