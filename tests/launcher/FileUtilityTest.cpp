/*
 * Runs the launcher's file, digest, device, clipboard and time helpers against the real file
 * system and clock. Each test gets its own temporary folder and a memory log sink, and both are
 * taken away again afterwards. Failures are checked through return values together with the log,
 * because these helpers report errors there rather than throw.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/io/Md5.h"
#include "launcher/FileUtility.h"

namespace mv {
namespace {

class FileUtilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/mv-fileutil-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        Log::AddSink(log_);
    }
    void TearDown() override {
        Log::RemoveSink(log_);
        Files::RemoveAll(dir_);
    }
    std::string dir_;
    std::shared_ptr<MemorySink> log_ = std::make_shared<MemorySink>();
};

TEST_F(FileUtilityTest, FoldersAndFiles) {
    std::string sub = dir_ + "/a/b/c";
    EXPECT_FALSE(FileUtility::IsDirectoryExist(sub));
    EXPECT_TRUE(FileUtility::CreateDirectory(sub));
    EXPECT_TRUE(FileUtility::IsDirectoryExist(sub));
    EXPECT_FALSE(FileUtility::IsFileExist(sub));

    std::string f = sub + "/x.txt";
    EXPECT_TRUE(FileUtility::SetFileContent(f, "第一\nline"));
    EXPECT_TRUE(FileUtility::IsFileExist(f));
    EXPECT_TRUE(FileUtility::SetFileContent(f, "短"));
    EXPECT_EQ(Files::ReadAll(f), "短");  // replaced whole, no byte-order mark
    EXPECT_EQ(FileUtility::GetFileContent(f), "短");

    EXPECT_TRUE(FileUtility::DeleteFile(f));
    EXPECT_FALSE(FileUtility::IsFileExist(f));
    EXPECT_TRUE(FileUtility::DeleteFile(f));  // already gone: fine
    EXPECT_FALSE(FileUtility::DeleteFile(sub));  // a folder is not a file
    EXPECT_TRUE(FileUtility::IsDirectoryExist(sub));
}

TEST_F(FileUtilityTest, ReadAndWriteFailuresAreLoggedNotThrown) {
    EXPECT_EQ(FileUtility::GetFileContent(dir_ + "/missing.txt"), "");
    EXPECT_FALSE(FileUtility::SetFileContent(dir_ + "/no/such/folder.txt", "x"));
    // One line comes from the failed read and one from the failed write, whose parent folders do
    // not exist.
    EXPECT_EQ(log_->Count("failed"), 2u);
}

TEST_F(FileUtilityTest, GetJsonFilesListsOnlyJsonFilesDirectlyInTheFolder) {
    for (const char* n : {"b.json", "a.json", "c.txt", "d.jsonx", "sub/e.json"}) {
        // The folder must exist before sub/e.json is written; later rounds find it there, and
        // creating it again still has to succeed.
        ASSERT_TRUE(Files::CreateDirectories(dir_ + "/sub"));
        ASSERT_TRUE(Files::WriteAtomic(dir_ + "/" + n, "{}"));
    }
    // A folder whose name ends in .json must stay out of the list.
    ASSERT_TRUE(Files::CreateDirectories(dir_ + "/folder.json"));
    // The result is a single string of full paths with a blank between them, in name order
    // although b.json was written first.
    std::string want = dir_ + "/a.json " + dir_ + "/b.json";
    EXPECT_EQ(FileUtility::GetJsonFiles(dir_), want);
    // A trailing slash must not show up doubled in the paths.
    EXPECT_EQ(FileUtility::GetJsonFiles(dir_ + "/"), want);
    EXPECT_EQ(FileUtility::GetJsonFiles(dir_ + "/missing"), "");
}

TEST_F(FileUtilityTest, Md5DigestsAndTheirFailures) {
    std::string f = dir_ + "/data.bin";
    // 70000 bytes is more than 64 KiB (65536), so a reader with a buffer of that size or less
    // needs several reads.
    std::string data(70000, '\x5a');
    ASSERT_TRUE(Files::WriteAtomic(f, data));
    EXPECT_EQ(FileUtility::BuildFileMd5(f), Md5::OfString(data));
    EXPECT_EQ(FileUtility::GetFileMD5(f), Md5::OfString(data));

    EXPECT_EQ(FileUtility::BuildFileMd5(dir_ + "/none"), "");
    EXPECT_EQ(log_->Lines().back().level, LogLevel::Error);
    std::string err;
    EXPECT_EQ(FileUtility::GetFileMD5(dir_ + "/none", &err), std::nullopt);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(err.rfind("md5file() fail, error:", 0), 0u) << err;
    EXPECT_NE(err.find(dir_ + "/none"), std::string::npos) << err;
}

TEST_F(FileUtilityTest, DeviceValuesAreStableAndDoNotExposeTheMachineId) {
    std::string id = FileUtility::GetDeviceID();
    EXPECT_EQ(id, FileUtility::GetDeviceID());
    // Stops here on an empty id, which would pass the character check below.
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    if (auto machine = Files::ReadText("/etc/machine-id")) {
        EXPECT_EQ(machine->find(id), std::string::npos);
    }
    EXPECT_FALSE(FileUtility::GetDviceInfo().empty());
}

// What is copied may be private: the log says that something was copied, not what.
TEST_F(FileUtilityTest, ClipboardKeepsTheTextAndLogsOnlyThatItCopied) {
    FileUtility::CopyWord("邀请码 ABC123");
    EXPECT_EQ(FileUtility::Clipboard(), "邀请码 ABC123");
    // In UTF-8 the three Chinese characters take 3 bytes each: 9 + 1 blank + 6 = 16.
    EXPECT_TRUE(log_->Contains("Clipboard: copied 16 bytes"));
    EXPECT_FALSE(log_->Contains("ABC123"));
}

TEST_F(FileUtilityTest, TimeStampIsWallClockMilliseconds) {
    using namespace std::chrono;
    int64_t before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    int64_t ts = FileUtility::GetCurrentTimeStamp();
    int64_t after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GE(ts, before);
    // The bounds are cut down to whole milliseconds: at 1000.6 ms `after` is 1000 while the
    // rounded stamp is 1001.
    EXPECT_LE(ts, after + 1);  // rounded to the nearest millisecond
}

TEST_F(FileUtilityTest, TimeStampReadsTheInstalledClock) {
    auto clock = std::make_shared<ManualClock>(0, 1'700'000'000'000);
    Clock::Set(clock);
    EXPECT_EQ(FileUtility::GetCurrentTimeStamp(), 1'700'000'000'000);
    clock->AdvanceSeconds(1.5);
    EXPECT_EQ(FileUtility::GetCurrentTimeStamp(), 1'700'000'001'500);
    // The fixture does not restore the clock, so without this the manual one would stay installed
    // for later tests.
    Clock::Set(nullptr);
}

}  // namespace
}  // namespace mv
