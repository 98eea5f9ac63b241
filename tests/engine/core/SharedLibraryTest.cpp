// Libraries opened at run time: what a run reports when one is missing or lacks
// a function, and that a library is opened once however many threads ask.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/core/SharedLibrary.h"

namespace mv {
namespace {

TEST(SharedLibraryTest, AMissingLibraryOrFunctionIsNamedInTheReason) {
    std::string error = OpenAndResolve("libmv-no-such-library.so.1", "Nothing", [](void*, std::string&) {
        ADD_FAILURE() << "resolved against a library that did not open";
    });
    EXPECT_NE(error.find("libmv-no-such-library.so.1"), std::string::npos) << error;

    size_t (*length)(const char*) = nullptr;
    int (*missing)() = nullptr;
    error = OpenAndResolve("libc.so.6", "C", [&](void* lib, std::string& absent) {
        ResolveShared(lib, "strlen", length, absent);
        ResolveShared(lib, "mv_no_such_function", missing, absent);
    });
    EXPECT_EQ(error, "C functions not found: mv_no_such_function");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4u);
    EXPECT_EQ(missing, nullptr);
}

TEST(SharedLibraryTest, ALazyLibraryOpensOnceAndTellsEveryCallerHowItWent) {
    LazyLibrary library;
    std::atomic<int> opened{0};
    std::vector<std::thread> callers;
    std::atomic<int> failed{0};
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&] {
            std::string why;
            if (!library.Load([&] { ++opened; return std::string("no such library"); }, &why) && why == "no such library")
                ++failed;
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(opened.load(), 1);
    EXPECT_EQ(failed.load(), 8);
}

}  // namespace
}  // namespace mv
