/*
 * Crashes child processes on purpose and reads the reports they leave in a temporary folder. The
 * parent forks, the child turns the reporter on and runs the crash, and the parent waits for it to
 * end before listing the reports. The last test needs no crash: it puts a report file in place and
 * checks what the next launch logs.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "engine/core/Log.h"
#include "platform/CrashReporter.h"
#include "support/TestSupport.h"

namespace mv::test {
namespace {

int* volatile g_nowhere = nullptr;  // read at run time, so the store really faults

// A real fault, not one a sanitizer stops first.
[[gnu::noinline, gnu::noipa]] __attribute__((no_sanitize("undefined", "address"))) void CrashHereOnPurpose() {
    *g_nowhere = 42;
}

[[gnu::noinline]] void ThrowOutOfEverything() { throw std::runtime_error("boom from the test"); }

// Runs `crash` in a child with the reporter on; gives the child's status.
template <class F>
int CrashInChild(const std::string& folder, F crash) {
    pid_t pid = fork();
    if (pid == 0) {
        // The reporter is set up after the fork, so its handlers live in the child and the test
        // process keeps its own.
        CrashReporter::Init("app-77", "KORVA", "1.2.3", "Normal", 0, false);
        CrashReporter::EnableCapture(folder);
        CrashReporter::SetUser("player-9");
        LogInfo("the line before the crash");
        crash();
        // Reached only if the crash returns. Status 0 is what the tests count as survival, and
        // _exit skips the exit handlers inherited from the parent.
        _exit(0);
    }
    int status = 0;
    // Waiting for the child's end also means that the report is finished before a test opens it.
    waitpid(pid, &status, 0);
    return status;
}

TEST(CrashReporterTest, AFatalSignalWritesAReportAndTheProcessStillDies) {
    TempDir dir;
    int status = CrashInChild(dir.str(), CrashHereOnPurpose);
    // A death by signal and a nonzero exit code both pass; only a normal exit with 0 fails.
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child must die as it would have";
    auto reports = CrashReporter::PendingReports(dir.str());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("/crash/"), std::string::npos);
    std::string r = ReadFile(reports[0]);
    // Frame #00 has to be the crashing function itself, so frames of the signal handler must not
    // show up above it.
    for (const char* want : {"signal: 11 (SIGSEGV)", "application id: app-77", "channel: KORVA", "version: 1.2.3",
                             "user: player-9", "the line before the crash", "stack (symbolized):\n#00 "
                             "mv::test::(anonymous namespace)::CrashHereOnPurpose()", "CrashReporterTest.cpp:"})
        EXPECT_NE(r.find(want), std::string::npos) << want << " missing from:\n" << r;
}

TEST(CrashReporterTest, AnUncaughtExceptionIsReportedWithItsText) {
    TempDir dir;
    // Out of a noexcept function: nothing above it can catch it.
    int status = CrashInChild(dir.str(), []() noexcept { ThrowOutOfEverything(); });
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto reports = CrashReporter::PendingReports(dir.str());
    ASSERT_EQ(reports.size(), 1u) << "one report, not a second one for the abort that follows";
    std::string r = ReadFile(reports[0]);
    EXPECT_NE(r.find("uncaught exception: boom from the test"), std::string::npos) << r;
}

TEST(CrashReporterTest, TheNextLaunchSaysAReportIsWaiting) {
    TempDir dir;
    WriteFile(dir / "crash/20261224-010203.txt", "Mistvale crash report\n");
    auto log = std::make_shared<MemorySink>();
    Log::AddSink(log);
    CrashReporter::LogPending(dir.str());
    Log::RemoveSink(log);
    EXPECT_TRUE(log->Contains("1 crash report is waiting (not uploaded)"));
    EXPECT_TRUE(log->Contains("20261224-010203.txt"));
}

}  // namespace
}  // namespace mv::test
