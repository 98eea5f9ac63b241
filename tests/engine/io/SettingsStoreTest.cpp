/*
 * Tests a key-value settings store kept in an SQLite file, mostly by writing through one store
 * object, closing it and reading through a second one on the same path. A memory log sink shows
 * whether the store complained, and a manual clock fixes the time used in file names. Damaged
 * files are expected to be moved aside under a new name and replaced by an empty store. The last
 * tests bring in a second connection, several forked writers and a killed writer to check locking
 * and durability.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <thread>

#include <sqlite3.h>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/io/SettingsStore.h"

namespace mv {
namespace {
namespace fs = std::filesystem;

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mv-settings-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/settings.db";
        log_ = std::make_shared<MemorySink>();
        Log::AddSink(log_);
    }
    // Runs even when a test returned early through a failed ASSERT, so a manual clock set by that
    // test does not leak into the next.
    void TearDown() override {
        Clock::Set(nullptr);
        Log::RemoveSink(log_);
        Files::RemoveAll(dir_);
    }
    // Finds damaged files the store has renamed, by the marker in their names; the live database
    // and its side files do not match.
    std::vector<std::string> SetAsideFiles() const {
        std::vector<std::string> out;
        for (auto& f : Files::ListFiles(dir_))
            if (f.find(".corrupt-") != std::string::npos) out.push_back(f);
        return out;
    }

    std::string dir_, path_;
    std::shared_ptr<MemorySink> log_;
};

TEST_F(SettingsStoreTest, ValuesSurviveReopenWithTheirTypes) {
    {
        SettingsStore s(path_);
        ASSERT_TRUE(s.IsPersistent());
        s.SetInt("KEY_SERVERID", 42);
        s.SetInt("neg", std::numeric_limits<int>::min());
        s.SetFloat("KEY_VALUEMUSIC", 0.8f);
        s.SetFloat("inf", std::numeric_limits<float>::infinity());
        s.SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
        s.SetString("name", "雾谷");
        s.SetString("gone", "x");
        s.DeleteKey("gone");
        // One key holds one value: writing text under it replaces the integer, so GetInt below
        // returns its default 7.
        s.SetInt("retyped", 1);
        s.SetString("retyped", "now text");
        s.Save();
    }
    SettingsStore s(path_);
    EXPECT_EQ(s.GetInt("KEY_SERVERID", -1), 42);
    EXPECT_EQ(s.GetInt("neg", 0), std::numeric_limits<int>::min());
    EXPECT_EQ(s.GetFloat("KEY_VALUEMUSIC", 0.5f), 0.8f);
    EXPECT_EQ(s.GetFloat("inf"), std::numeric_limits<float>::infinity());
    // NaN never equals itself, so isnan is needed. The default 1.0f would show up if the stored
    // value had been lost.
    EXPECT_TRUE(std::isnan(s.GetFloat("nan", 1.0f)));
    EXPECT_EQ(s.GetString("name"), "雾谷");
    EXPECT_FALSE(s.HasKey("gone"));
    EXPECT_EQ(s.GetString("retyped"), "now text");
    EXPECT_EQ(s.GetInt("retyped", 7), 7);
    EXPECT_EQ(s.GetInt("missing", -1), -1);
    EXPECT_EQ(s.GetString("missing", "dflt"), "dflt");
    // An ordinary session must log nothing at all.
    EXPECT_TRUE(log_->Lines().empty());
}

// The getters do not convert between types: an integer 3 asked for as a float gives -1.0f, and the
// mismatched read leaves the stored 3 in place.
TEST_F(SettingsStoreTest, ReadsOfAnotherTypeGiveTheDefaultAndKeepTheValue) {
    SettingsStore s(path_);
    s.SetInt("i", 3);
    s.SetFloat("f", 2.5f);
    EXPECT_EQ(s.GetFloat("i", -1.0f), -1.0f);
    EXPECT_EQ(s.GetString("i", "d"), "d");
    EXPECT_EQ(s.GetInt("f", -1), -1);
    EXPECT_TRUE(s.HasKey("i"));
    EXPECT_EQ(s.GetInt("i", 0), 3);
    EXPECT_EQ(s.GetFloat("f", 0.0f), 2.5f);
}

TEST_F(SettingsStoreTest, DeleteAllIsDurable) {
    {
        SettingsStore s(path_);
        s.SetInt("a", 1);
        s.SetFloat("b", 1.0f);
        s.DeleteAll();
        EXPECT_FALSE(s.HasKey("a"));
        // Written after DeleteAll and without Save, so it also shows that closing the store is
        // enough and that the store stays usable after a wipe.
        s.SetInt("after", 2);
    }
    SettingsStore s(path_);
    EXPECT_FALSE(s.HasKey("a"));
    EXPECT_FALSE(s.HasKey("b"));
    EXPECT_EQ(s.GetInt("after"), 2);
}

TEST_F(SettingsStoreTest, KeysAndValuesWithOddTextAreKeptApart) {
    // "a\0b" is built with its length so the zero byte is kept; beside the key "a" it shows
    // whether keys are cut at that byte. The empty key is a key like any other.
    const std::vector<std::string> keys = {
        "it's", "\"quoted\"", "'); DROP TABLE settings; --", "", " ", "键/值", "%s%n", std::string("a\0b", 3),
        std::string("a"), std::string(10000, 'k'), "line\nbreak", "\xff\xfe not utf-8",
    };
    {
        SettingsStore s(path_);
        // The index in the value makes each one unique, so two keys that fell together would be
        // noticed on reading.
        for (size_t i = 0; i < keys.size(); ++i) s.SetString(keys[i], keys[i] + "#" + std::to_string(i));
    }
    SettingsStore s(path_);
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(s.HasKey(keys[i]));
        EXPECT_EQ(s.GetString(keys[i]), keys[i] + "#" + std::to_string(i));
    }
    // The key is treated as plain text: only its own entry goes, and the other keys are still
    // there.
    s.DeleteKey("'); DROP TABLE settings; --");
    EXPECT_TRUE(s.HasKey("it's"));
    EXPECT_FALSE(s.HasKey("'); DROP TABLE settings; --"));
}

// Each case damages the file in its own way, opens a store on it, and expects three things: a
// working empty store, the damaged bytes kept unchanged under a new name, and a fresh value that
// survives a reopen.
TEST_F(SettingsStoreTest, UnreadableFilesAreSetAsideAndAnEmptyStoreUsed) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
    };
    const std::vector<Case> cases = {
        {"garbage", [](const std::string& p) {
             std::string junk;
             // A fixed formula gives the same junk on each run; it begins 13, 252 and so does not
             // start with an SQLite header.
             for (int i = 0; i < 8192; ++i) junk.push_back(static_cast<char>((i * 7919 + 13) & 0xff));
             ASSERT_TRUE(Files::WriteAtomic(p, junk));
         }},
        {"truncated", [](const std::string& p) {
             {
                 SettingsStore s(p);
                 // 2000 values of 100 characters make at least 200000 bytes, so cutting the file
                 // in half removes pages that are in use.
                 for (int i = 0; i < 2000; ++i) s.SetString("key" + std::to_string(i), std::string(100, 'v'));
                 s.Save();
             }
             // The write-ahead log and its index go first, so that SQLite cannot restore lost
             // pages from them.
             fs::remove(p + "-wal");
             fs::remove(p + "-shm");
             fs::resize_file(p, fs::file_size(p) / 2);
         }},
        {"header only", [](const std::string& p) { ASSERT_TRUE(Files::WriteAtomic(p, "SQLite format 3")); }},
    };
    // The second value is wall time in milliseconds: 1700000000 seconds after the epoch is
    // 2023-11-14 22:13:20 UTC, the stamp expected in the file name below.
    Clock::Set(std::make_shared<ManualClock>(0, 1'700'000'000'000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder and log, so exactly one set-aside file can be
        // expected.
        Files::RemoveAll(dir_);
        Files::CreateDirectories(dir_);
        log_->Clear();
        c.damage(path_);
        // Taken before the store opens the path, because the set-aside copy must match these bytes
        // exactly.
        auto original = Files::ReadAll(path_);
        ASSERT_TRUE(original);
        {
            SettingsStore s(path_);
            EXPECT_TRUE(s.IsPersistent());
            // The truncated file once held key1, so finding it would mean the store had gone on
            // using the damaged data.
            EXPECT_FALSE(s.HasKey("key1"));
            EXPECT_TRUE(log_->Contains("set aside"));
            s.SetInt("fresh", 5);
        }
        auto aside = SetAsideFiles();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0], "settings.db.corrupt-20231114-221320");  // the manual clock's UTC time
        EXPECT_EQ(Files::ReadAll(dir_ + "/" + aside[0]), original);
        SettingsStore again(path_);
        EXPECT_EQ(again.GetInt("fresh"), 5);
    }
    Clock::Set(nullptr);
}

TEST_F(SettingsStoreTest, RepeatedSetAsideKeepsEarlierCopies) {
    // The manual clock is not advanced, so all three files are set aside at the same time and the
    // time alone cannot keep their names apart.
    Clock::Set(std::make_shared<ManualClock>());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Files::WriteAtomic(path_, "garbage garbage garbage garbage " + std::to_string(i)));
        SettingsStore s(path_);
        EXPECT_TRUE(s.IsPersistent());
    }
    Clock::Set(nullptr);
    auto aside = SetAsideFiles();
    ASSERT_EQ(aside.size(), 3u);
    // Each damaged file ended in its own number, so three distinct contents prove that no copy
    // overwrote another.
    std::set<std::string> contents;
    for (auto& f : aside) contents.insert(*Files::ReadAll(dir_ + "/" + f));
    EXPECT_EQ(contents.size(), 3u);
}

// SQLite takes a zero-length file as a new, empty database, so nothing is set aside and nothing is
// logged.
TEST_F(SettingsStoreTest, EmptyFileIsAValidEmptyStore) {
    ASSERT_TRUE(Files::WriteAtomic(path_, ""));
    SettingsStore s(path_);
    s.SetInt("a", 1);
    EXPECT_TRUE(SetAsideFiles().empty());
    EXPECT_TRUE(log_->Lines().empty());
}

TEST_F(SettingsStoreTest, MissingFolderIsCreated) {
    {
        SettingsStore s(dir_ + "/new/data/settings.db");
        EXPECT_TRUE(s.IsPersistent());
        s.SetInt("a", 1);
    }
    SettingsStore s(dir_ + "/new/data/settings.db");
    EXPECT_EQ(s.GetInt("a"), 1);
}

TEST_F(SettingsStoreTest, UncreatableFolderFallsBackToMemory) {
    // A regular file stands where the folder would have to be, so the database cannot be created
    // there. The store must keep working for its lifetime and say that nothing is saved.
    ASSERT_TRUE(Files::WriteAtomic(dir_ + "/file", "x"));
    SettingsStore s(dir_ + "/file/settings.db");
    EXPECT_FALSE(s.IsPersistent());
    s.SetInt("a", 9);
    EXPECT_EQ(s.GetInt("a"), 9);
    s.DeleteKey("a");
    EXPECT_FALSE(s.HasKey("a"));
    EXPECT_TRUE(log_->Contains("in memory only"));
}

// Another process in the middle of a write holds the store's lock (here a plain
// connection on a file still in rollback mode): the store waits for it instead of
// falling back to memory. Switching the file to WAL is refused at once by SQLite,
// not through its busy handler, so this is the open that went wrong.
TEST_F(SettingsStoreTest, WaitsForAnotherWriterInsteadOfLosingWrites) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    // CREATE TABLE commits on its own first, so the file already has content; BEGIN IMMEDIATE then
    // takes the write lock, which stays held until the thread commits.
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE t(a); BEGIN IMMEDIATE; INSERT INTO t VALUES(1);", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    // The other side's write takes a moment; what matters is only that it ends.
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    });
    {
        // Opened while the lock is most likely still held, so the constructor has to wait out the
        // 50 ms and not give up.
        SettingsStore s(path_);
        EXPECT_TRUE(s.IsPersistent());
        s.SetInt("a", 1);
    }
    // After the join the other connection is closed, and the reopened store shows that the value
    // reached the file.
    release.join();
    SettingsStore s(path_);
    EXPECT_EQ(s.GetInt("a"), 1);
    EXPECT_FALSE(log_->Contains("locked")) << log_->Texts().front();
}

// Runs that open one fresh store at the same moment all keep every write.
TEST_F(SettingsStoreTest, ProcessesOpeningOneStoreAtOnceLoseNothing) {
    constexpr int kWriters = 4, kKeys = 40;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::vector<pid_t> pids;
        for (int w = 0; w < kWriters; ++w) {
            // Real processes are used because each then has its own SQLite state and they meet
            // only through locks on the file.
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // Opened after the fork, since an SQLite connection must not be carried over into
                // a child process.
                SettingsStore s(path_);
                for (int i = 0; i < kKeys; ++i) s.SetInt("w" + std::to_string(w) + "k" + std::to_string(i), i);
                // _exit skips destructors and the fixture's TearDown, which would delete the
                // folder under the other writers. The store is therefore never closed here, and
                // its writes must already be committed.
                _exit(s.IsPersistent() ? 0 : 1);
            }
            pids.push_back(pid);
        }
        for (pid_t pid : pids) {
            int status = 0;
            waitpid(pid, &status, 0);
            // Exit code 0 means the store was still on disk at the end; a crash or a fallback to
            // memory fails the check.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer fell back to memory";
        }
        SettingsStore s(path_);
        int kept = 0;
        for (int w = 0; w < kWriters; ++w)
            for (int i = 0; i < kKeys; ++i) kept += s.GetInt("w" + std::to_string(w) + "k" + std::to_string(i), -1) == i;
        // Keys carry the writer's number and never collide, so all 4 * 40 = 160 must be found.
        EXPECT_EQ(kept, kWriters * kKeys);
        // The next round must race on creating the file again, so the folder is emptied.
        Files::RemoveAll(dir_);
        Files::CreateDirectories(dir_);
    }
}

// A writer killed at an arbitrary point loses at most the write under way.
TEST_F(SettingsStoreTest, KilledWriterKeepsEveryCommittedValue) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            SettingsStore s(path_);
            for (int i = 0;; ++i) {
                // The order matters: key, then "last", then the report. A number read from the
                // pipe thus means that both writes for it had returned.
                s.SetInt("k" + std::to_string(i), i);
                s.SetString("last", std::to_string(i));
                if (write(fds[1], &i, sizeof i) != sizeof i) _exit(1);
            }
        }
        // The parent has to drop its own write end, or the reads below would never see the end of
        // the pipe once the child is dead.
        close(fds[1]);
        int reported = -1, v;
        // Let it commit a varying number of writes, then kill it mid-stream.
        while (reported < 20 + round * 37 && read(fds[0], &v, sizeof v) == sizeof v) reported = v;
        // The target is 20, 57 or 94 depending on the round. Numbers already in the pipe outlive
        // the child and are drained next, so reported ends as the last one sent.
        kill(pid, SIGKILL);
        while (read(fds[0], &v, sizeof v) == sizeof v) reported = v;
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_GE(reported, 20);

        SettingsStore s(path_);
        EXPECT_TRUE(s.IsPersistent());
        // A kill in mid-write must be repaired by SQLite's own recovery; setting the file aside
        // would lose everything.
        EXPECT_TRUE(SetAsideFiles().empty());
        for (int i = 0; i <= reported; ++i) ASSERT_EQ(s.GetInt("k" + std::to_string(i), -1), i) << i;
        int last = std::stoi(s.GetString("last", "-1"));
        EXPECT_GE(last, reported);
        // The child may die after storing "last" but before reporting it, so the file can be one
        // ahead of the pipe, never more.
        EXPECT_LE(last, reported + 1);
        Files::RemoveAll(dir_);
        Files::CreateDirectories(dir_);
    }
}

}  // namespace
}  // namespace mv
