/*
 * Unpacks small archives built in memory into a temporary folder, then compares what lands on
 * disk, the returned result and the captured log; the last three tests feed deflated strings to
 * the in-memory decompressor instead. Each test gets a fresh folder that holds the archive and,
 * beside it, the output folder, so an entry that climbs out of the output would show up next to
 * the archive. The usual path is a builder chain written to disk and unpacked in one helper call,
 * while tests of damaged archives write the bytes themselves and call the unpacker directly. The
 * inflate limit outlives a test, so whoever changes it puts it back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/io/Inflate.h"
#include "launcher/ZipUtility.h"
#include "support/ZipBuilder.h"

namespace mv {
namespace {

using test::ZipBuilder;

class ZipUtilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so the template has to be a writable array,
        // not a pointer to a literal.
        char tmpl[] = "/tmp/mv-unzip-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // The trailing slash is needed: tests append entry names straight to this string, as in
        // out_ + "a".
        out_ = root_ + "/out/";
        zip_ = root_ + "/pack.zip";
        Log::AddSink(log_);
    }
    void TearDown() override {
        Log::RemoveSink(log_);
        Files::RemoveAll(root_);
    }
    // A gtest ASSERT cannot be used in a function that returns a value, so a failed write is
    // recorded here and unpacking still runs.
    bool Unzip(const ZipBuilder& b, std::string* err = nullptr) {
        EXPECT_TRUE(b.Write(zip_));
        return ZipUtility::UnZipFile(zip_, out_, "ignored", err);
    }
    // The fallback text keeps an absent file apart from an empty one: "top.lua" is expected to
    // read as "", which an empty fallback would satisfy even with no file.
    std::string Read(const std::string& rel) { return Files::ReadAll(out_ + rel).value_or("<missing>"); }

    std::string root_, out_, zip_;
    std::shared_ptr<MemorySink> log_ = std::make_shared<MemorySink>();
};

TEST_F(ZipUtilityTest, UnpacksFoldersFilesAndBackslashPaths) {
    std::string big(50000, 'z');
    ASSERT_TRUE(Unzip(ZipBuilder()
                          .Dir("a/")
                          .File("a/b.lua", "return 1")
                          .File("c\\d\\e.lua", "return 2")
                          .File("deep/er/f.lua", big)
                          .File("top.lua", "")));
    EXPECT_TRUE(Files::IsDirectory(out_ + "a"));
    EXPECT_EQ(Read("a/b.lua"), "return 1");
    EXPECT_EQ(Read("c/d/e.lua"), "return 2");
    EXPECT_EQ(Read("deep/er/f.lua"), big);
    EXPECT_EQ(Read("top.lua"), "");
    EXPECT_TRUE(log_->Contains("解压完成"));
}

// Only an entry ending with a separator is a folder: "a/b/c" and "y" are files.
TEST_F(ZipUtilityTest, SingleCharacterNamesAreFilesLikeAnyOther) {
    ASSERT_TRUE(Unzip(ZipBuilder()
                          .File("x/y", "one")
                          .File("x/yz", "two")
                          .File("a/b/c", "deep")
                          .File("z", "top")
                          .Dir("d/")
                          .File("e\\", "")));
    EXPECT_EQ(Read("x/y"), "one");
    EXPECT_EQ(Read("x/yz"), "two");
    EXPECT_EQ(Read("a/b/c"), "deep");
    EXPECT_EQ(Read("z"), "top");
    EXPECT_TRUE(Files::IsDirectory(out_ + "d"));
    // Added through File with no content, yet a folder: the trailing backslash counts as a
    // separator too.
    EXPECT_TRUE(Files::IsDirectory(out_ + "e"));
}

TEST_F(ZipUtilityTest, ReplacesExistingFiles) {
    ASSERT_TRUE(Files::CreateDirectories(out_ + "a"));
    // The old file is longer than the new one on purpose. Overwriting without truncating would
    // leave "new" followed by 9997 old bytes.
    ASSERT_TRUE(Files::WriteAtomic(out_ + "a/b.lua", std::string(10000, 'o')));
    ASSERT_TRUE(Unzip(ZipBuilder().File("a/b.lua", "new")));
    EXPECT_EQ(Read("a/b.lua"), "new");
}

// Refused entries are skipped one at a time and the call still succeeds. "a/../inside.lua"
// contains ".." as well, but it resolves to a place inside the output folder and is unpacked.
TEST_F(ZipUtilityTest, RefusesUnsafeEntriesAndUnpacksTheRest) {
    ASSERT_TRUE(Unzip(ZipBuilder()
                          .File("../escape.lua", "x")
                          .File("a/../../escape2.lua", "x")
                          .File("..\\escape3.lua", "x")
                          .File("/tmp/mv-abs-escape.lua", "x")
                          .Symlink("link", root_)
                          .Symlink("sub/link2", "/etc/passwd")
                          .File("a/../inside.lua", "in")
                          .File("ok/good.lua", "good")));
    EXPECT_EQ(Read("ok/good.lua"), "good");
    EXPECT_EQ(Read("inside.lua"), "in");
    for (const char* p : {"escape.lua", "escape2.lua", "escape3.lua"}) EXPECT_FALSE(Files::Exists(root_ + "/" + p)) << p;
    EXPECT_FALSE(Files::Exists("/tmp/mv-abs-escape.lua"));
    // The absolute path must not be turned into a relative one below the output folder either.
    EXPECT_FALSE(Files::Exists(out_ + "tmp/mv-abs-escape.lua"));
    EXPECT_FALSE(std::filesystem::is_symlink(out_ + "link"));
    EXPECT_FALSE(Files::Exists(out_ + "link"));
    EXPECT_FALSE(Files::Exists(out_ + "sub/link2"));
    size_t refused = 0;
    for (const auto& l : log_->Lines())
        if (l.level == LogLevel::Error && l.text.find("refused entry") != std::string::npos) ++refused;
    // Four paths that leave the folder plus two symbolic links.
    EXPECT_EQ(refused, 6u);
    EXPECT_TRUE(log_->Contains("解压完成"));
}

TEST_F(ZipUtilityTest, MissingOrBrokenArchiveIsAFailure) {
    std::string err;
    EXPECT_FALSE(ZipUtility::UnZipFile(root_ + "/none.zip", out_, "", &err));
    EXPECT_TRUE(log_->Contains("没找到该文件 ： " + root_ + "/none.zip"));
    ASSERT_TRUE(Files::WriteAtomic(zip_, "not a zip"));
    EXPECT_FALSE(ZipUtility::UnZipFile(zip_, out_, "", &err));
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(log_->Contains("解压完成"));
}

TEST_F(ZipUtilityTest, WriteFailureStopsAndKeepsEarlierFiles) {
    // "ab" is a file, so "ab/b.lua" cannot be created below it.
    std::string err;
    // Entries are handled in archive order: "first.lua" is written before the failure and is not
    // rolled back, and "z.lua" comes after it and is not reached.
    EXPECT_FALSE(Unzip(ZipBuilder().File("first.lua", "1").File("ab", "f").File("ab/b.lua", "2").File("z.lua", "3"), &err));
    EXPECT_EQ(Read("first.lua"), "1");
    EXPECT_FALSE(Files::Exists(out_ + "z.lua"));
    EXPECT_FALSE(err.empty());
}

TEST_F(ZipUtilityTest, CorruptEntryLeavesNoHalfFile) {
    std::string content(5000, 'c');
    ZipBuilder b;
    b.File("ok.lua", "fine").File("bad.lua", content, true);
    std::string buf = b.ToBuffer();
    // The search needs the 5000 bytes verbatim in the archive; the assertion below catches a
    // builder that packed them.
    size_t at = buf.find(content);
    ASSERT_NE(at, std::string::npos);
    // Sizes and headers stay intact, so the damage shows up in the content's checksum, after the
    // entry has been opened.
    buf[at + 4000] = 'X';
    ASSERT_TRUE(Files::WriteAtomic(zip_, buf));
    std::string err;
    EXPECT_FALSE(ZipUtility::UnZipFile(zip_, out_, "", &err));
    EXPECT_EQ(Read("ok.lua"), "fine");
    EXPECT_FALSE(Files::Exists(out_ + "bad.lua"));
}

TEST_F(ZipUtilityTest, DecompressBytesRoundTripsUtf8AndLogsSizes) {
    std::string text = "{\"msg\":\"你好，世界\",\"n\":[1,2,3]}";
    for (int i = 0; i < 6; ++i) text += text;
    std::string packed = Deflate(text);
    InflateResult r = ZipUtility::DecompressBytes(packed);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.data, text);
    EXPECT_TRUE(log_->Contains("Decompress " + std::to_string(packed.size()) + " => " + std::to_string(text.size())));
}

TEST_F(ZipUtilityTest, DecompressBytesIgnoresBytesAfterTheStreamWithAWarning) {
    // The explicit length keeps the two zero bytes; without it the string would end at the first
    // one and nothing would trail the stream.
    InflateResult r = ZipUtility::DecompressBytes(Deflate(std::string("雾谷")) + std::string("\0\0pad", 5));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.data, "雾谷");
    bool warned = false;
    for (const auto& l : log_->Lines())
        warned |= l.level == LogLevel::Warning && l.text == "Decompress: 5 bytes after the end of the stream ignored";
    EXPECT_TRUE(warned);
}

TEST_F(ZipUtilityTest, DecompressBytesFailsVisiblyOnBrokenOrOversizedBodies) {
    const size_t saved = ZipUtility::InflateLimit();
    EXPECT_EQ(saved, kDefaultInflateLimit);
    ZipUtility::SetInflateLimit(1000);
    // The limit is inclusive: 1000 bytes pass, 1001 fail and give back no partial data.
    EXPECT_TRUE(ZipUtility::DecompressBytes(Deflate(std::string(1000, 'a'))).ok());
    InflateResult big = ZipUtility::DecompressBytes(Deflate(std::string(1001, 'a')));
    ZipUtility::SetInflateLimit(saved);
    EXPECT_FALSE(big.ok());
    EXPECT_TRUE(big.data.empty());

    std::string packed = Deflate(std::string("hello hello hello"));
    // Three kinds of broken body: no valid header, a stream cut two bytes short, and nothing at
    // all.
    for (const std::string& bad : {std::string("not zlib"), packed.substr(0, packed.size() - 2), std::string()}) {
        InflateResult r = ZipUtility::DecompressBytes(bad);
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.error.empty());
    }
    // One failure from the oversized body and three from the loop.
    EXPECT_GE(log_->Count("failed"), 4u);
}

}  // namespace
}  // namespace mv
