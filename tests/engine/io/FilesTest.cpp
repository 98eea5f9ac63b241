/*
 * Exercises the file helpers against a real folder under /tmp that each test gets for itself.
 * Tests build small trees with WriteAtomic and CreateDirectories, then read, list or remove them
 * and compare the results. Failing calls are checked too: they return false or an empty result,
 * and most of those checks also look at the error text or at what was left on disk. One test runs
 * a reader thread against a writer to check that replacing a file is atomic.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "engine/io/Files.h"

namespace mv {
namespace {
namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so the template must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/mv-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { Files::RemoveAll(dir_); }
    std::string dir_;
};

TEST_F(FilesTest, WriteAtomicReplacesWholeFileAndLeavesNoTemporaries) {
    std::string p = dir_ + "/a.txt";
    // The long file comes first, so a write that reused it without cutting it down would leave old
    // bytes behind the 5 new ones.
    ASSERT_TRUE(Files::WriteAtomic(p, std::string(100000, 'x')));
    // The length is given because the text holds a zero byte, where a plain C string would end
    // after "sh".
    ASSERT_TRUE(Files::WriteAtomic(p, std::string("sh\0rt", 5)));
    EXPECT_EQ(Files::ReadAll(p), std::string("sh\0rt", 5));
    EXPECT_EQ(Files::FileSize(p), 5u);
    // The folder listing would also show a temporary file left behind by either write.
    EXPECT_EQ(Files::ListFiles(dir_), std::vector<std::string>{"a.txt"});
}

TEST_F(FilesTest, WriteAtomicFailureLeavesTargetAlone) {
    std::string err;
    // The parent folder does not exist and is not created by the write; the error has to name the
    // path.
    EXPECT_FALSE(Files::WriteAtomic(dir_ + "/missing/a.txt", "x", &err));
    EXPECT_NE(err.find("missing"), std::string::npos) << err;

    // A folder in the target's place cannot be replaced by a file.
    ASSERT_TRUE(Files::CreateDirectories(dir_ + "/d/inner"));
    EXPECT_FALSE(Files::WriteAtomic(dir_ + "/d", "x", &err));
    EXPECT_TRUE(Files::IsDirectory(dir_ + "/d/inner"));
    // ListFiles reports files only, so an empty list means the failed replacement left no
    // temporary behind, while the folders are still there.
    EXPECT_EQ(Files::ListFiles(dir_), std::vector<std::string>{});
}

// Readers racing the writer see the old or the new file, never a mix or a stub.
TEST_F(FilesTest, ReadersNeverSeeAPartialWrite) {
    std::string p = dir_ + "/race.bin";
    // The two contents differ in both length and letter, so a short, long or mixed read equals
    // neither.
    const std::string a(200000, 'a'), b(70000, 'b');
    ASSERT_TRUE(Files::WriteAtomic(p, a));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            auto got = Files::ReadAll(p);
            // A read that finds no file counts as bad too: the target must exist at every moment
            // of a replacement.
            if (!got || (*got != a && *got != b)) bad.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    // Even rounds write b and odd rounds write a, so every write changes the content, starting
    // from the a written above.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(Files::WriteAtomic(p, i % 2 ? a : b));
    while (reads.load() < 10) std::this_thread::yield();
    // The flag must be set before join, since the reader loops until it sees it.
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(FilesTest, ReadTextDropsByteOrderMarkButReadAllKeepsIt) {
    std::string p = dir_ + "/bom.txt";
    ASSERT_TRUE(Files::WriteAtomic(p, "\xEF\xBB\xBFhello"));
    EXPECT_EQ(Files::ReadText(p), "hello");
    // Three bytes of mark plus five of "hello" make 8.
    EXPECT_EQ(Files::ReadAll(p)->size(), 8u);
    std::string err;
    EXPECT_FALSE(Files::ReadAll(dir_ + "/nope", &err));
    EXPECT_FALSE(err.empty());
    // Opening a folder may succeed on POSIX systems, but reading it as a file must still be
    // reported as a failure.
    EXPECT_FALSE(Files::ReadAll(dir_, &err));
    EXPECT_FALSE(Files::FileSize(dir_ + "/nope"));
}

TEST_F(FilesTest, ListFilesIsRecursiveSortedRelativeAndSkipsLinkedFolders) {
    // The names pin down a bytewise order of whole paths: "A" sorts before "a", and "a b/x" before
    // "a/b/c.lua" because a space is lower than a slash.
    for (auto f : {"b.txt", "a/z.lua", "a/b/c.lua", "A.txt", "a b/x"}) {
        fs::path full = fs::path(dir_) / f;
        ASSERT_TRUE(Files::CreateDirectories(full.parent_path().string()));
        ASSERT_TRUE(Files::WriteAtomic(full.string(), f));
    }
    ASSERT_TRUE(Files::CreateDirectories(dir_ + "/empty"));
    // If the link were followed, the files under a would appear a second time as loop/b/c.lua and
    // loop/z.lua.
    fs::create_directory_symlink(dir_ + "/a", dir_ + "/loop");
    EXPECT_EQ(Files::ListFiles(dir_),
              (std::vector<std::string>{"A.txt", "a b/x", "a/b/c.lua", "a/z.lua", "b.txt"}));
    std::string err;
    EXPECT_TRUE(Files::ListFiles(dir_ + "/nope", &err).empty());
    EXPECT_FALSE(err.empty());
}

TEST_F(FilesTest, RemoveAndRemoveAll) {
    ASSERT_TRUE(Files::CreateDirectories(dir_ + "/t/u"));
    ASSERT_TRUE(Files::WriteAtomic(dir_ + "/t/u/f", "1"));
    ASSERT_TRUE(Files::WriteAtomic(dir_ + "/keep", "k"));
    // Removing through a link must not reach the linked tree.
    fs::create_directory_symlink(dir_ + "/t", dir_ + "/link");
    EXPECT_TRUE(Files::RemoveAll(dir_ + "/link"));
    EXPECT_TRUE(Files::IsFile(dir_ + "/t/u/f"));

    std::string err;
    EXPECT_FALSE(Files::Remove(dir_ + "/t", &err));  // not empty
    EXPECT_TRUE(Files::RemoveAll(dir_ + "/t"));
    EXPECT_FALSE(Files::Exists(dir_ + "/t"));
    EXPECT_TRUE(Files::Remove(dir_ + "/t"));  // already gone is fine
    EXPECT_TRUE(Files::Remove(dir_ + "/keep"));
    EXPECT_FALSE(Files::Exists(dir_ + "/keep"));
    EXPECT_TRUE(Files::IsDirectory(dir_));
}

TEST_F(FilesTest, CreateDirectoriesReportsAFileInTheWay) {
    ASSERT_TRUE(Files::WriteAtomic(dir_ + "/f", "x"));
    std::string err;
    EXPECT_FALSE(Files::CreateDirectories(dir_ + "/f/sub", &err));
    // A file at the full path is a failure as well, not only one in the middle of it.
    EXPECT_FALSE(Files::CreateDirectories(dir_ + "/f", &err));
    EXPECT_TRUE(Files::CreateDirectories(dir_ + "/x/y/z"));
    // Repeating the call succeeds, so callers need not check whether the folder exists.
    EXPECT_TRUE(Files::CreateDirectories(dir_ + "/x/y/z"));
}

}  // namespace
}  // namespace mv
