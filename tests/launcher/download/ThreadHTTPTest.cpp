/*
 * Runs single download tasks against a local server with built-in faults and checks the state they
 * end in, the file left behind and the log. Most tests build a task, start it and pump the
 * main-thread queue until it is no longer running; those that look at a transfer midway or at a
 * refused start call AsyDownLoad themselves. The served files are made once for the suite, while
 * the destination folder is removed before and after each test. The rule behind many of the checks
 * is that data gathers at a partial path and takes the final path after it has passed, so failed
 * or stopped tasks leave an older file alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/HttpFaultServer.h"
#include "support/MainThreadPump.h"
#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/io/Md5.h"
#include "launcher/ThreadHTTP.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using State = ThreadHTTP::State;

class ThreadHTTPTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / ("mv_threadhttp_srv_" + std::to_string(::getpid()));
        fs::create_directories(root_ / "b");
        Files::WriteAtomic((root_ / "b/x.bundle").string(), Body());
        Files::WriteAtomic((root_ / "empty.txt").string(), "");
        server_ = new test::HttpFaultServer(root_.string());
    }
    static void TearDownTestSuite() {
        delete server_;
        fs::remove_all(root_);
    }
    void SetUp() override {
        ASSERT_TRUE(server_->ok());
        dest_ = fs::temp_directory_path() / ("mv_threadhttp_dst_" + std::to_string(::getpid()));
        fs::remove_all(dest_);
        Log::AddSink(log_);
    }
    void TearDown() override {
        Log::RemoveSink(log_);
        fs::remove_all(dest_);
    }
    static std::string Body() {
        std::string s;
        // Steps of 7 run through the 256 byte values before repeating, so the body holds zero
        // bytes and line ends. Handling it as text would change it.
        for (int i = 0; i < 5000; ++i) s.push_back(static_cast<char>(i * 7));
        return s;
    }
    std::unique_ptr<ThreadHTTP> Make(const std::string& tag, const std::string& route, const std::string& md5 = "") {
        WebRequest::Options o;
        o.post = pump_.Post();
        return std::make_unique<ThreadHTTP>(tag, dest_.string(), server_->Url(route), 2.5f, md5, o);
    }
    // Runs the task until it leaves Running.
    State Run(ThreadHTTP& t) {
        t.AsyDownLoad();
        // If the wait times out, the state returned is still Running, and the caller's comparison
        // fails too.
        EXPECT_TRUE(pump_.PumpUntil([&] { return t.GetState() != State::Running; }));
        return t.GetState();
    }

    static inline fs::path root_;
    static inline test::HttpFaultServer* server_ = nullptr;
    fs::path dest_;
    test::MainThreadPump pump_;
    std::shared_ptr<MemorySink> log_ = std::make_shared<MemorySink>();
};

TEST_F(ThreadHTTPTest, CreationStampsUrlAndSetsDefaults) {
    ThreadHTTP t("a/b.lua", "/tmp/x", "http://127.0.0.1:1/a/b.lua");
    // Searching backwards from position 0 can match at the very start and nowhere else, which
    // makes this a "starts with" check.
    EXPECT_EQ(t.url.rfind("http://127.0.0.1:1/a/b.lua?t=", 0), 0u);
    // The bound has thirteen digits: a stamp in milliseconds since 1970 passes it, one in whole
    // seconds is far too small.
    EXPECT_GT(std::stoll(t.url.substr(t.url.find("?t=") + 3)), 1600000000000LL);
    EXPECT_EQ(t.Weight, 0.1f);
    EXPECT_EQ(t.trial_time, 3);
    EXPECT_EQ(t.GetState(), State::NotInit);
    EXPECT_EQ(t.FilePath(), "/tmp/x/a/b.lua");
}

TEST_F(ThreadHTTPTest, DownloadsIntoNestedFolderAndChecksDigest) {
    auto t = Make("AssetBundles/b/x.bundle", "/f/b/x.bundle", Md5::OfString(Body()));
    EXPECT_EQ(Run(*t), State::Finished);
    // Set to 3 at creation, and 0 after a finish even when the first attempt succeeded.
    EXPECT_EQ(t->trial_time, 0);
    EXPECT_EQ(Files::ReadAll(t->FilePath()).value_or(""), Body());
    // Reading the answer clears it, so a caller that needs it twice has to keep the result.
    EXPECT_TRUE(t->HasResponse());
    EXPECT_FALSE(t->HasResponse());  // read and cleared
    EXPECT_TRUE(log_->Contains(" ReadDataCallback BEGIN  " + t->url));
    EXPECT_TRUE(log_->Contains(" ReadDataCallback FINISH 2 " + t->url + " MD5 " + t->md5 + " " + t->md5 + " " +
                               t->FilePath()));
}

TEST_F(ThreadHTTPTest, EmptyDigestAcceptsWhateverArrived) {
    // The body is damaged, but with no digest there is nothing to compare it with. The log tells
    // the two cases apart: "FINISH 1" without a digest, "FINISH 2" with one.
    auto t = Make("x.bundle", "/corrupt/b/x.bundle");
    EXPECT_EQ(Run(*t), State::Finished);
    EXPECT_TRUE(log_->Contains(" ReadDataCallback FINISH 1 " + t->url));
    auto empty = Make("empty.txt", "/f/empty.txt");
    EXPECT_EQ(Run(*empty), State::Finished);
    // An answer of zero bytes must still create the file.
    EXPECT_TRUE(Files::IsFile(empty->FilePath()));
}

TEST_F(ThreadHTTPTest, FaultsEndInError) {
    struct Case {
        const char* route;
        bool withDigest;
    } cases[] = {
        {"/status/404/b/x.bundle", true},
        {"/status/500/b/x.bundle", true},
        {"/truncated/b/x.bundle", false},  // the broken body is an error even without a digest
        {"/corrupt/b/x.bundle", true},
    };
    for (const auto& c : cases) {
        auto t = Make("x.bundle", c.route, c.withDigest ? Md5::OfString(Body()) : "");
        EXPECT_EQ(Run(*t), State::Error) << c.route;
    }
    EXPECT_TRUE(log_->Contains(" ReadDataCallback ERROR 4 "));
}

// No length announced: the body's end, seen on the transfer thread, settles the task.
TEST_F(ThreadHTTPTest, ABodyOfUnknownLengthIsCheckedAtItsEnd) {
    struct Case {
        const char* md5;
        State state;
    } cases[] = {{"", State::Finished}, {"right", State::Finished}, {"wrong", State::Error}};
    for (const auto& c : cases) {
        // The words in the table stand for digests computed here. Wrapping one side in std::string
        // compares the text; two plain pointers would compare addresses.
        std::string md5 = c.md5 == std::string("right") ? Md5::OfString(Body())
                          : c.md5 == std::string("wrong") ? Md5::OfString("other")
                                                           : "";
        auto t = Make("x.bundle", "/chunked/b/x.bundle", md5);
        EXPECT_EQ(Run(*t), c.state) << c.md5;
        EXPECT_EQ(Files::ReadAll(t->FilePath()).value_or("(none)"), c.state == State::Finished ? Body() : "(none)");
        EXPECT_FALSE(fs::exists(t->PartialPath()));
        // The second case leaves a good file behind. Without this removal the third would read
        // that file where it expects "(none)".
        fs::remove_all(dest_);
    }
}

TEST_F(ThreadHTTPTest, ExistingFileIsRewrittenFromStart) {
    fs::create_directories(dest_);
    // Four times as long as the new body, so an old tail left in place would show.
    Files::WriteAtomic((dest_ / "x.bundle").string(), std::string(20000, 'z'));
    auto t = Make("x.bundle", "/f/b/x.bundle");
    EXPECT_EQ(Run(*t), State::Finished);
    EXPECT_EQ(Files::ReadAll(t->FilePath()).value_or(""), Body());
}

TEST_F(ThreadHTTPTest, TagsLeavingTheFolderAreRefused) {
    for (const char* tag : {"../escape.bundle", "a/../../escape.bundle", "/../escape.bundle", "//etc/escape.bundle",
                            "a\\..\\..\\escape.bundle", ""}) {
        auto t = Make(tag, "/f/b/x.bundle");
        t->AsyDownLoad();
        // Checked without pumping: the refusal happens inside the call that starts the download,
        // before anything is posted back. The list covers climbing with either separator, a
        // doubled leading slash and an empty tag.
        EXPECT_EQ(t->GetState(), State::Error) << tag;
    }
    EXPECT_FALSE(fs::exists(dest_.parent_path() / "escape.bundle"));
}

TEST_F(ThreadHTTPTest, LuaKeysWithTheirLeadingSlashLandInsideTheFolder) {
    // files.txt keys begin "/lua/"; the file is destination + "/" + key.
    auto t = Make("/lua64/ui/win.lua", "/f/b/x.bundle", Md5::OfString(Body()));
    EXPECT_EQ(Run(*t), State::Finished);
    // The expected path is joined without the leading slash, because std::filesystem drops the
    // left side when the right side is absolute.
    EXPECT_EQ(Files::ReadAll((dest_ / "lua64/ui/win.lua").string()).value_or(""), Body());
}

TEST_F(ThreadHTTPTest, StopEndsTransferAndClosesFile) {
    auto t = Make("held.bundle", "/stall/b/x.bundle");
    t->AsyDownLoad();
    ASSERT_TRUE(pump_.PumpUntil([&] { return t->BytesReceived() >= 100; }));
    t->Stop();
    // The condition cannot come true, so this pumps for the full 100 milliseconds and gives late
    // callbacks their chance to run.
    pump_.PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    // Waiting for a stopped task to leave Running would not end; whoever stops it has to let go of
    // it.
    EXPECT_EQ(t->GetState(), State::Running);  // nothing settles a stopped task
    // What arrived never takes the file's place.
    EXPECT_FALSE(fs::exists(t->FilePath()));
    EXPECT_FALSE(fs::exists(t->PartialPath()));
}

// A broken or wrong download never lands: the file there before stays whole.
TEST_F(ThreadHTTPTest, AFailedDownloadLeavesTheOldFileInPlace) {
    // One failure by digest, one by a cut body, one by status. The old file is planted again for
    // each.
    for (const char* route : {"/corrupt/b/x.bundle", "/truncated/b/x.bundle", "/status/500/b/x.bundle"}) {
        fs::create_directories(dest_);
        Files::WriteAtomic((dest_ / "x.bundle").string(), "the old bundle");
        auto t = Make("x.bundle", route, Md5::OfString(Body()));
        EXPECT_EQ(Run(*t), State::Error) << route;
        EXPECT_EQ(Files::ReadAll(t->FilePath()).value_or(""), "the old bundle") << route;
        EXPECT_FALSE(fs::exists(t->PartialPath())) << route;
    }
}

}  // namespace
}  // namespace mv
