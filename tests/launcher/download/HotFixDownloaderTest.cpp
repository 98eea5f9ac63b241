/*
 * Drives the downloader against a local HTTP server that can hold, fail or stall an answer, and
 * checks which tasks run, in what order, and what reaches the disk. Tests queue tasks, call
 * Execute and then advance time by hand: a frame pumps the main-thread queue and polls the
 * downloader once with a made-up duration. Pumping without polling lets the transfer threads work
 * alone, which is how the tests separate what happens between polls from what a poll does. The
 * server is shared by the suite, so files, gates and hit counts carry the test's name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/HttpFaultServer.h"
#include "support/MainThreadPump.h"
#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/io/Md5.h"
#include "launcher/HotFixDownloader.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using State = ThreadHTTP::State;

class HotFixDownloaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps two test runs on the same machine out of each other's folders.
        root_ = fs::temp_directory_path() / ("mv_hotfix_srv_" + std::to_string(::getpid()));
        fs::create_directories(root_);
        server_ = new test::HttpFaultServer(root_.string());
    }
    static void TearDownTestSuite() {
        delete server_;
        fs::remove_all(root_);
    }
    void SetUp() override {
        ASSERT_TRUE(server_->ok());
        dest_ = fs::temp_directory_path() / ("mv_hotfix_dst_" + std::to_string(::getpid()));
        fs::remove_all(dest_);
        Log::AddSink(log_);
        // Files and gates are per test, so hit counts of one test never leak into another.
        key_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(root_ / key_);
        // Ten files are prepared whatever the test uses; indices from 0 to 9 are therefore valid
        // for Name, Content and the routes.
        for (int i = 0; i < 10; ++i) Files::WriteAtomic((root_ / Name(i)).string(), Content(i));
    }
    void TearDown() override {
        // Some tests end with downloads still held or stalled. They are stopped before the
        // destination folder is deleted.
        dl_.Clear();
        Log::RemoveSink(log_);
        fs::remove_all(dest_);
    }
    std::string Name(int i) const { return key_ + "/file" + std::to_string(i) + ".bin"; }
    // Length and letter both follow the index: file0 is 3000 times 'a', file3 is 3003 times 'd'. A
    // file saved under the wrong name therefore fails the comparison.
    static std::string Content(int i) { return std::string(3000 + i, static_cast<char>('a' + i)); }

    std::unique_ptr<ThreadHTTP> Task(int i, const std::string& route, std::string md5 = "", float weight = 1) {
        WebRequest::Options o;
        o.post = pump_.Post();
        return std::make_unique<ThreadHTTP>(Name(i), dest_.string(), server_->Url(route), weight, std::move(md5), o);
    }
    // The gate's name is the test name plus the index, and Open has to build the same one: index 2
    // waits at gate key_ + "2" until Open(2) releases it.
    std::string Gate(int i) const { return "/gate/" + key_ + std::to_string(i) + "/" + Name(i); }
    void Open(int i) const { server_->Open(key_ + std::to_string(i)); }
    // Keeps the order of the running list, because tests compare the start order as well as the
    // set.
    std::vector<std::string> RunningTags() const {
        std::vector<std::string> out;
        for (const auto& t : dl_._Running) out.push_back(t->tag);
        return out;
    }
    // One frame: the main-thread queue, then the poll.
    bool Frame(float seconds = 0.02f) {
        pump_.Pump();
        return dl_.Check(seconds, ++frame_);
    }
    // Polls on each turn of the pump for up to twenty seconds. The flag holds the result of the
    // latest poll, so when the condition never came true the call still succeeds if that last poll
    // reported the end.
    bool FramesUntil(const std::function<bool()>& done, float seconds = 0.02f) {
        bool finished = false;
        return pump_.PumpUntil([&] { return done(); }, std::chrono::seconds(20),
                               [&] { finished = dl_.Check(seconds, ++frame_); }) ||
               finished;
    }

    static inline fs::path root_;
    static inline test::HttpFaultServer* server_ = nullptr;
    fs::path dest_;
    std::string key_;
    int64_t frame_ = 1;  // the every-30th-frame report is tested on its own
    test::MainThreadPump pump_;
    // Declared after the pump and so destroyed before it, since its tasks carry the function
    // obtained from the pump.
    HotFixDownloader dl_;
    std::shared_ptr<MemorySink> log_ = std::make_shared<MemorySink>();
};

TEST_F(HotFixDownloaderTest, ThreeRunAtOnceLastQueuedFirst) {
    // The weights are 1, 2, 3 and 4, so a sum of weights cannot be confused with a count of files.
    for (int i = 0; i < 4; ++i) dl_.AddTask(Task(i, Gate(i), "", 1.0f + static_cast<float>(i)));
    dl_.Execute();
    EXPECT_EQ(dl_.Total(), 1 + 2 + 3 + 4);
    EXPECT_TRUE(dl_._Running.empty());  // Execute starts nothing

    EXPECT_FALSE(Frame());
    // Four are queued and three places exist: the last three go in, newest first, and file0 stays
    // behind.
    EXPECT_EQ(RunningTags(), (std::vector<std::string>{Name(3), Name(2), Name(1)}));
    ASSERT_TRUE(pump_.PumpUntil([&] { return server_->Hits(Name(1)) == 1; }));
    EXPECT_EQ(server_->Hits(Name(0)), 0);  // the first queued waits

    Open(2);
    // Opening one gate frees one place, and file0 is the one task left to take it.
    ASSERT_TRUE(FramesUntil([&] { return std::ranges::count(RunningTags(), Name(0)) == 1; }));
    EXPECT_EQ(dl_.Progress(), 3);  // the weight of file2
    EXPECT_EQ(dl_._Running.size(), 3u);

    for (int i : {0, 1, 3}) Open(i);
    ASSERT_TRUE(FramesUntil([&] { return dl_._Running.empty(); }));
    EXPECT_TRUE(Frame());
    // The remaining weights 4, 2 and 1 join the 3 already counted.
    EXPECT_EQ(dl_.Progress(), 10);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Files::ReadAll((dest_ / Name(i)).string()).value_or(""), Content(i));
}

// The transfer thread begins the next download as soon as one ends, without waiting
// for a poll, and never runs more than three; the next poll takes the new ones in.
TEST_F(HotFixDownloaderTest, AFreedPlaceIsFilledBetweenPolls) {
    for (int i = 0; i < 6; ++i) dl_.AddTask(Task(i, Gate(i)));
    dl_.Execute();
    EXPECT_FALSE(Frame());
    EXPECT_EQ(RunningTags(), (std::vector<std::string>{Name(5), Name(4), Name(3)}));
    Open(5);
    Open(4);
    // No poll runs during this wait, so the two new requests can only have been started by the
    // transfer side.
    ASSERT_TRUE(pump_.PumpUntil([&] { return server_->Hits(Name(2)) == 1 && server_->Hits(Name(1)) == 1; }));
    EXPECT_EQ(server_->Hits(Name(0)), 0);
    EXPECT_LE(dl_.Group().Busy(), 3u);
    // This poll does the bookkeeping for both ended tasks at once: progress becomes 2, file2 and
    // file1 enter the running list, and file0 alone stays queued.
    EXPECT_FALSE(Frame());
    EXPECT_EQ(dl_.Progress(), 2);
    EXPECT_EQ(RunningTags(), (std::vector<std::string>{Name(3), Name(2), Name(1)}));
    EXPECT_EQ(dl_._Queue.size(), 1u);
    for (int i : {0, 1, 2, 3}) Open(i);
    ASSERT_TRUE(FramesUntil([&] { return dl_._Running.empty() && dl_.IsEmpty(); }));
    EXPECT_EQ(dl_.Progress(), 6);
}

TEST_F(HotFixDownloaderTest, DownloadsThatEndedBetweenPollsAreCountedByOnePoll) {
    for (int i = 0; i < 10; ++i) dl_.AddTask(Task(i, "/f/" + Name(i), Md5::OfString(Content(i))));
    dl_.Execute();
    EXPECT_FALSE(Frame());
    // Waits for the transfer side to run dry without polling, so the single frame below has to
    // account for ten finished downloads.
    ASSERT_TRUE(pump_.PumpUntil([&] { return dl_.Group().Busy() == 0 && dl_.Group().Waiting() == 0; }));
    EXPECT_TRUE(Frame());
    EXPECT_EQ(dl_.Progress(), 10);
    EXPECT_NEAR(dl_.CountProgress(), 1.0f, 0.01);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Files::ReadAll((dest_ / Name(i)).string()).value_or(""), Content(i));
}

// A failed download keeps its place until the poll restarts it, and the restart
// takes that place before the tasks still waiting.
TEST_F(HotFixDownloaderTest, ARestartTakesTheFailedOnesPlaceFirst) {
    for (int i = 0; i < 3; ++i) dl_.AddTask(Task(i, Gate(i)));
    // Queued last and so started first. The route answers 500 once and then serves the file, which
    // makes two hits in the end.
    dl_.AddTask(Task(3, "/fail/1/500/" + Name(3)));
    dl_.Execute();
    Frame();
    ASSERT_EQ(dl_._Running[0]->tag, Name(3));
    ASSERT_TRUE(pump_.PumpUntil([&] { return dl_._Running[0]->GetState() == State::Error; }));
    // Gives a wrongly released place time to be taken by file0 before the hit count is read.
    pump_.PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(server_->Hits(Name(0)), 0) << "the failed one's place is kept";
    Frame();
    // Gated 2 and 1 hold their places: file0 can only begin in the restart's place, once
    // the restart has brought file3.
    ASSERT_TRUE(pump_.PumpUntil([&] { return server_->Hits(Name(0)) == 1; }));
    EXPECT_EQ(server_->Hits(Name(3)), 2);
    EXPECT_EQ(Files::ReadAll((dest_ / Name(3)).string()).value_or(""), Content(3));
    for (int i = 0; i < 3; ++i) Open(i);
    ASSERT_TRUE(FramesUntil([&] { return dl_._Running.empty() && dl_.IsEmpty(); }));
}

TEST_F(HotFixDownloaderTest, DigestMismatchIsFetchedAgainAndNeverCompletes) {
    // The digest belongs to other text, so the download arrives whole each time and is still
    // rejected.
    dl_.AddTask(Task(0, "/f/" + Name(0), Md5::OfString("something else")));
    dl_.AddTask(Task(1, "/f/" + Name(1), Md5::OfString(Content(1))));
    dl_.Execute();
    bool everDone = false;
    ASSERT_TRUE(pump_.PumpUntil([&] { return server_->Hits(Name(0)) >= 4; }, std::chrono::seconds(20),
                                [&] { everDone |= dl_.Check(0.02f, ++frame_); }));
    EXPECT_FALSE(everDone);
    EXPECT_EQ(server_->Hits(Name(1)), 1);
    EXPECT_EQ(dl_.Progress(), 1);  // only the good file counts
    ASSERT_EQ(dl_._Running.size(), 1u);
    // The restart carries one fresh time stamp, not a stamp on the stamped URL.
    const auto& again = dl_._Running[0]->url;
    EXPECT_EQ(again.find("?t="), again.rfind("?t="));
}

TEST_F(HotFixDownloaderTest, FailingAnswersAreRetriedUntilTheFileArrives) {
    dl_.AddTask(Task(0, "/fail/2/500/" + Name(0), Md5::OfString(Content(0))));
    dl_.AddTask(Task(1, "/fail/1/404/" + Name(1)));
    dl_.Execute();
    ASSERT_TRUE(FramesUntil([&] { return dl_._Running.empty() && dl_.IsEmpty(); }));
    // Two failures and then the file make three hits; the other task fails once and needs two.
    EXPECT_EQ(server_->Hits(Name(0)), 3);
    EXPECT_EQ(server_->Hits(Name(1)), 2);
    EXPECT_EQ(Files::ReadAll((dest_ / Name(0)).string()).value_or(""), Content(0));
}

// Silence is measured with the durations handed to the poll, so the test passes "seconds" without
// waiting for them. Ten frames of 1.0 add up to exactly 10, which is not over the limit; the
// eleventh makes 11 and triggers the restart.
TEST_F(HotFixDownloaderTest, StallIsRestartedAfterTenSilentSeconds) {
    dl_.AddTask(Task(0, "/stall/" + Name(0)));
    dl_.Execute();
    Frame();
    ASSERT_TRUE(pump_.PumpUntil([&] { return dl_._Running[0]->BytesReceived() >= 100; }));
    Frame(1.0f);  // the frame that saw the data
    for (int i = 0; i < 10; ++i) Frame(1.0f);  // ten silent seconds: not yet more than ten
    EXPECT_EQ(server_->Hits(Name(0)), 1);
    EXPECT_FALSE(log_->Contains("============ STOP ============"));
    Frame(1.0f);
    EXPECT_TRUE(log_->Contains("============ STOP ============"));
    ASSERT_TRUE(pump_.PumpUntil([&] { return server_->Hits(Name(0)) == 2; }));
    // The restarted task begins with no silent time, or the next poll would stop it again.
    EXPECT_EQ(dl_._Running[0]->StockTime, 0);
}

TEST_F(HotFixDownloaderTest, TrickleIsNotRestartedUntilSilenceAddsUp) {
    const std::string key = key_ + "step";
    dl_.AddTask(Task(0, "/step/" + key + "/5/" + Name(0)));
    dl_.Execute();
    Frame();
    // The downloader owns the task. Once it has been restarted, this pointer serves as an address
    // to compare and is not followed.
    ThreadHTTP* t = dl_._Running[0].get();
    // Each round: a piece arrives (a frame with data), then three silent seconds.
    for (int round = 0; round < 3; ++round) {
        uint64_t before = t->BytesReceived();
        server_->Step(key);
        ASSERT_TRUE(pump_.PumpUntil([&] { return t->BytesReceived() > before; }));
        Frame(3.0f);
        Frame(3.0f);
        ASSERT_EQ(dl_._Running[0].get(), t) << "restarted in round " << round;
    }
    // Silent time is kept when data arrives: the frames with data add nothing, the others add 3
    // each, giving 3, 6 and 9. A further 1.5 passes the limit of ten.
    EXPECT_FLOAT_EQ(t->StockTime, 9.0f);
    Frame(1.5f);  // 10.5 silent seconds in all
    EXPECT_NE(dl_._Running[0].get(), t);
    EXPECT_TRUE(log_->Contains("============ STOP ============"));
}

TEST_F(HotFixDownloaderTest, CountProgressCountsStartedTasks) {
    for (int i = 0; i < 10; ++i) dl_.AddTask(Task(i, Gate(i)));
    dl_.Execute();
    EXPECT_NEAR(dl_.CountProgress(), 0.0f, 1e-6);
    Frame();
    // Three of ten have been started and none has finished, so the value follows starts, not
    // completed files.
    EXPECT_NEAR(dl_.CountProgress(), 0.3f, 0.001);
    Open(9);  // the first one started finishes, so a fourth starts
    ASSERT_TRUE(FramesUntil([&] { return dl_._Queue.size() == 6; }));
    EXPECT_NEAR(dl_.CountProgress(), 0.4f, 0.001);
    EXPECT_EQ(dl_._TotalCount, 10);
}

TEST_F(HotFixDownloaderTest, ClearStopsRunningAndKeepsQueue) {
    for (int i = 0; i < 5; ++i) dl_.AddTask(Task(i, Gate(i)));
    dl_.Execute();
    Frame();
    dl_.Clear();
    EXPECT_TRUE(dl_._Running.empty());
    // Of five tasks, three had been moved to the running list; the two left are file1 and file0.
    EXPECT_EQ(dl_._Queue.size(), 2u);
    // The queued ones left the transfer threads too: nothing of them is fetched.
    EXPECT_EQ(dl_.Group().Waiting(), 0u);
    // With the gates open, a task left behind on the transfer side would now reach the server and
    // show up in the hit counts.
    for (int i = 0; i < 5; ++i) Open(i);
    pump_.PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(server_->Hits(Name(0)) + server_->Hits(Name(1)), 0);
    // Ending the stopped transfers takes a moment, so this is waited for and not checked at once.
    EXPECT_TRUE(pump_.PumpUntil([&] { return dl_.Group().Busy() == 0; }));
}

TEST_F(HotFixDownloaderTest, ReportsRunningTasksEveryThirtiethFrame) {
    dl_.AddTask(Task(0, Gate(0), "", 12345.6f));
    dl_.Execute();
    // Calls the poll directly to choose the frame number: 29 must stay silent and 30 must report.
    dl_.Check(0.02f, 29);
    EXPECT_FALSE(log_->Contains("CHECK ====> "));
    dl_.Check(0.02f, 30);
    EXPECT_TRUE(log_->Contains("CHECK ====> 1"));
    EXPECT_TRUE(log_->Contains("TASK 0 12345.6 " + dl_._Running[0]->url));
    Open(0);
}

}  // namespace
}  // namespace mv
