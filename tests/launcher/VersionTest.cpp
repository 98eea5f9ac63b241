/*
 * Checks how the game's version is read, ordered, turned into a number and written back. A Version
 * holds two optional texts, the persistent copy and the one built into the package, and Current
 * chooses between them. Compare remembers the text it is given, and UpdateVersion later writes
 * that one, so the compare has to come first. Most tests set the two fields directly; the fetch
 * tests let Fetch fill them from files over several frames, and the last test follows a written
 * version into the running game's settings.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "HttpFixture.h"
#include "core/ConstManager.h"
#include "core/GameFacade.h"
#include "support/ShellFixture.h"
#include "launcher/Version.h"

namespace mv {
namespace {

// Null stands for a copy that does not exist. It has to be caught here, because building a
// std::string from a null pointer is undefined.
std::optional<std::string> Opt(const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; }

struct OrderCase {
    const char* a;
    const char* b;
    bool lower;
};

class VersionOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VersionOrderTest, IsLower) {
    const auto& c = GetParam();
    EXPECT_EQ(Version::IsLower(c.a, c.b), c.lower) << c.a << " < " << c.b;
}

// The order is strict, so equal versions are not lower in either direction. Components are
// compared from left to right: 2.0.0 against 1.99.99 is settled by the first. "1.-1.0" is below
// "1.0.0" because a negative component keeps its sign.
INSTANTIATE_TEST_SUITE_P(Cases, VersionOrderTest,
                         ::testing::Values(OrderCase{"1.4.9", "1.4.12", true},   // numbers, not text
                                           OrderCase{"1.4.12", "1.4.9", false},
                                           OrderCase{"1.3.0", "1.3.0", false},
                                           OrderCase{"1.3.0", "1.3.1", true},
                                           OrderCase{"1.3.0", "1.2.9", false},
                                           OrderCase{"2.0.0", "1.99.99", false},
                                           OrderCase{"1.4", "1.4.1", true},      // missing counts as 0
                                           OrderCase{"1.4.0", "1.4", false},
                                           OrderCase{"1.4.1", "1.4", false},
                                           OrderCase{"1.x.0", "1.0.1", true},   // x is 0
                                           OrderCase{" 1 . 2 . 3 ", "1.2.3", false},
                                           OrderCase{"1.-1.0", "1.0.0", true},
                                           OrderCase{"", "0.0.1", true},
                                           OrderCase{"", "", false}));

// A component may have blanks around it and one sign. Any other text, and any number outside 32
// bits, counts as 0 instead of being cut short: "1a" is 0, not 1. The smallest value is written as
// -2147483647 - 1 because 2147483648 alone does not fit an int.
TEST(VersionParseTest, Components) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"12", 12},          {" 7 ", 7},   {"+3", 3},     {"-4", -4},         {"x", 0},
        {"", 0},             {"1a", 0},    {"1 2", 0},    {"--1", 0},         {"-", 0},
        {"2147483647", 2147483647}, {"2147483648", 0}, {"-2147483648", -2147483647 - 1},
        {"99999999999999999999999", 0}, {"\t5\n", 5},
    };
    for (const auto& c : cases) EXPECT_EQ(Version::ParseComponent(c.text), c.value) << '"' << c.text << '"';
    // An empty component keeps its place as 0, so the 3 stays third.
    EXPECT_EQ(Version::Components("1..3"), (std::vector<int32_t>{1, 0, 3}));
    EXPECT_EQ(Version::Components("5"), (std::vector<int32_t>{5}));
}

// The code is major * 1000000 + minor * 1000 + patch, so 1.2.3 gives 1002003. A fourth component
// is ignored, and a missing or unreadable one adds 0.
TEST(VersionCodeTest, GeneratorVersionCode) {
    EXPECT_EQ(Version::GeneratorVersionCode("1.2.3"), 1002003);
    EXPECT_EQ(Version::GeneratorVersionCode("1.x.3"), 1000003);
    EXPECT_EQ(Version::GeneratorVersionCode("1.2.3.4"), 1002003);
    EXPECT_EQ(Version::GeneratorVersionCode("1.2"), 1002000);
    EXPECT_EQ(Version::GeneratorVersionCode("0.0.0"), 0);
    // Saturates instead of wrapping, so a huge major is still the highest code.
    EXPECT_EQ(Version::GeneratorVersionCode("3000.0.0"), 2147483647);
    // 3000 * 1000000 is above the 32-bit limit and is held at 2147483647; wrapped, it would be
    // negative and rank below 2000.0.0, whose code still fits.
    EXPECT_GT(Version::GeneratorVersionCode("3000.0.0"), Version::GeneratorVersionCode("2000.0.0"));
}

class VersionTest : public ::testing::Test {
protected:
    // The process id and the test name keep parallel runs apart. The folder is only cleared here,
    // not created, so a test that needs it beforehand makes it itself.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("mv_version_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        Log::AddSink(log_);
    }
    void TearDown() override {
        Log::RemoveSink(log_);
        std::filesystem::remove_all(dir_);
    }
    // Sets the two texts in place of a Fetch. The streaming path ends in a slash and the data path
    // does not.
    Version Make(const char* persistent, const char* streaming) {
        Version v((dir_ / "data").string(), (dir_ / "stream").string() + "/");
        v._persistent_ver = Opt(persistent);
        v._streaming_ver = Opt(streaming);
        return v;
    }
    std::filesystem::path dir_;
    std::shared_ptr<MemorySink> log_ = std::make_shared<MemorySink>();
};

// The persistent copy is legacy when it is missing or lower than the built-in version, and then
// the built-in one is current. Equal versions are not legacy. The comparison is by number, so
// 1.4.12 wins over 1.4.9.
TEST_F(VersionTest, CurrentAndLegacy) {
    struct Case {
        const char* persistent;
        const char* streaming;
        bool legacy;
        const char* current;
    } cases[] = {
        {nullptr, "1.3.0", true, "1.3.0"},   // no persistent copy
        {"1.2.0", "1.3.0", true, "1.3.0"},   // the store installed a newer package
        {"1.3.2", "1.3.0", false, "1.3.2"},
        {"1.3.0", "1.3.0", false, "1.3.0"},
        {"1.4.12", "1.4.9", false, "1.4.12"},
    };
    for (const auto& c : cases) {
        Version v = Make(c.persistent, c.streaming);
        EXPECT_EQ(v.IsPersistentLegacy(), c.legacy) << (c.persistent ? c.persistent : "(none)");
        EXPECT_EQ(v.Current(), c.current);
        EXPECT_EQ(v.GetVersionCode(), Version::GeneratorVersionCode(c.current));
    }
}

// Compare returns whether the current version is lower than the given one, and remembers that one
// even when the answer is false: after "1.2.9" the URL form is "1_2_9". Without a persistent copy
// the built-in version is the one compared.
TEST_F(VersionTest, CompareRemembersAndLogs) {
    Version v = Make("1.3.0", "1.3.0");
    EXPECT_TRUE(v.Compare("1.3.1"));
    EXPECT_EQ(v.Compare(), "1.3.1");
    EXPECT_EQ(v.URLCompare(), "1_3_1");
    EXPECT_TRUE(log_->Contains("COMPARE 1.3.0 1.3.1"));
    EXPECT_FALSE(v.Compare("1.3.0"));
    EXPECT_FALSE(v.Compare("1.2.9"));
    EXPECT_EQ(v.URLCompare(), "1_2_9");

    Version w = Make(nullptr, "1.4.9");
    EXPECT_TRUE(w.Compare("1.4.12"));
    EXPECT_EQ(w.URLCompare(), "1_4_12");
}

// The check runs through the same remembered value as Compare, so afterwards the minimum stands
// there. To write another version, Compare has to be called with it again before UpdateVersion. A
// current version equal to the minimum needs no hard update.
TEST_F(VersionTest, NeedHardUpdateLeavesMinimumAsCompared) {
    Version v = Make("1.2.9", "1.2.0");
    v.SetHardVersion("1.3.0");
    EXPECT_TRUE(v.NeedHardUpdate());
    EXPECT_EQ(v.Compare(), "1.3.0");
    v.SetHardVersion("1.2.9");
    EXPECT_FALSE(v.NeedHardUpdate());
    EXPECT_EQ(v.GetHardVersion(), "1.2.9");
}

TEST_F(VersionTest, UpdateVersionWritesComparedVersion) {
    Version v = Make("1.3.0", "1.3.0");
    v.Compare("1.3.4");
    // Nothing has created the data folder yet, so the write has to make it.
    ASSERT_TRUE(v.UpdateVersion());
    EXPECT_EQ(v.Current(), "1.3.4");
    EXPECT_EQ(Files::ReadAll(v.PersistentFilePath()).value_or("?"), "1.3.4");  // no line break

    // A compared version below the built-in one is legacy: the file gets the built-in one.
    Version w = Make("1.3.0", "1.3.0");
    w.Compare("1.2.0");
    ASSERT_TRUE(w.UpdateVersion());
    EXPECT_EQ(Files::ReadAll(w.PersistentFilePath()).value_or("?"), "1.3.0");
}

// The old text is longer than the new one, so writing over it without cutting the file would leave
// a tail behind "2.0.1". The value comes from the built-in version; no Compare is needed first.
TEST_F(VersionTest, UpdateLocalVersionReplacesFile) {
    Version v = Make(nullptr, "2.0.1");
    ASSERT_TRUE(Files::CreateDirectories(v.PersistentFolder()));
    ASSERT_TRUE(Files::WriteAtomic(v.PersistentFilePath(), "1.0.0-and-a-long-old-text"));
    ASSERT_TRUE(v.UpdateLocalVersion());
    EXPECT_EQ(Files::ReadAll(v.PersistentFilePath()).value_or("?"), "2.0.1");
}

TEST_F(VersionTest, WriteFailureIsReported) {
    // The data folder's place is taken by a file: nothing can be written there.
    std::filesystem::create_directories(dir_);
    ASSERT_TRUE(Files::WriteAtomic((dir_ / "data").string(), "x"));
    Version v = Make("1.0.0", "1.0.0");
    v.Compare("1.0.1");
    EXPECT_FALSE(v.UpdateVersion());
    EXPECT_TRUE(log_->Contains("Error"));
}

}  // namespace
}  // namespace mv

namespace mv::test {
namespace {

// Fetch reads through the engine's web requests, so it runs in frames.
class VersionFetchTest : public HttpFixture {
protected:
    // The base fixture goes first, since the folders are laid out below its root_ and key_.
    void SetUp() override {
        HttpFixture::SetUp();
        data_ = root_ / key_ / "data";
        stream_ = root_ / key_ / "StreamingAssets";
        std::filesystem::create_directories(data_);
        std::filesystem::create_directories(stream_);
    }
    Version Fetched() {
        Version v(data_.string(), stream_.string() + "/");
        bool done = false;
        // The coroutine gets its references as parameters, not as captures: captures live in the
        // lambda object, which is gone after this statement, while parameters are kept in the
        // coroutine's own frame. The wait below keeps `v` and `done` alive until it ends.
        runner_->StartTask([](Version& ver, bool& d) -> Task {
            co_await ver.Fetch();
            d = true;
        }(v, done));
        EXPECT_TRUE(FramesUntil([&] { return done; }));
        return v;
    }
    std::filesystem::path data_, stream_;
};

TEST_F(VersionFetchTest, ReadsBothCopies) {
    Files::WriteAtomic((data_ / "version.txt").string(), "1.3.2");
    Files::WriteAtomic((stream_ / "version.txt").string(), "1.3.0");
    Version v = Fetched();
    EXPECT_EQ(v._persistent_ver.value_or("?"), "1.3.2");
    EXPECT_EQ(v._streaming_ver.value_or("?"), "1.3.0");
    EXPECT_EQ(v.Current(), "1.3.2");
    EXPECT_TRUE(log_->Contains("FINAL PATH " + stream_.string() + "/version.txt"));
    EXPECT_TRUE(log_->Contains("GET VERSION 1.3.0 = 1.3.2"));
}

// A missing persistent copy leaves its field unset, which makes it legacy. The line that logs both
// versions is not written.
TEST_F(VersionFetchTest, WithoutPersistentCopyOnlyBuiltInIsRead) {
    Files::WriteAtomic((stream_ / "version.txt").string(), "1.3.0");
    Version v = Fetched();
    EXPECT_FALSE(v._persistent_ver);
    EXPECT_EQ(v._streaming_ver.value_or("?"), "1.3.0");
    EXPECT_TRUE(v.IsPersistentLegacy());
    EXPECT_FALSE(log_->Contains("GET VERSION"));
}

// The text is kept as the version although it is none; as a component it would parse to 0.
TEST_F(VersionFetchTest, ErrorPageIsLoggedButTaken) {
    Files::WriteAtomic((stream_ / "version.txt").string(), "<html>oops</html>");
    Version v = Fetched();
    EXPECT_EQ(v._streaming_ver.value_or("?"), "<html>oops</html>");
    EXPECT_TRUE(log_->Contains(" Error <html>oops</html>"));
}

// One failed read does not spoil the other: the persistent version is there, and the built-in one
// is unset rather than empty.
TEST_F(VersionFetchTest, FailedReadLeavesFieldUnset) {
    Files::WriteAtomic((data_ / "version.txt").string(), "1.3.2");
    Version v = Fetched();  // no built-in copy
    EXPECT_EQ(v._persistent_ver.value_or("?"), "1.3.2");
    EXPECT_FALSE(v._streaming_ver);
    EXPECT_TRUE(log_->Contains("Reading " + stream_.string() + "/version.txt Error "));
}

}  // namespace
}  // namespace mv::test

namespace mv::test {
namespace {

class VersionSettingsTest : public ShellFixture {};

// Boot is needed for a facade whose settings can be checked. Writing 1.3.5 also sets it in the
// running ConstManager.
TEST_F(VersionSettingsTest, WrittenVersionReachesStartUpSettings) {
    Boot();
    auto dir = std::filesystem::temp_directory_path() / ("mv_version_settings_" + std::to_string(::getpid()));
    Version v((dir / "data").string(), (dir / "stream").string() + "/");
    v._streaming_ver = "1.3.0";
    v.Compare("1.3.5");
    ASSERT_TRUE(v.UpdateVersion());
    ASSERT_NE(Facade(), nullptr);
    EXPECT_EQ(Facade()->GetConstManager()->Version, "1.3.5");
    // Without the persistent text the built-in 1.3.0 is current again, and UpdateLocalVersion
    // passes it on in the same way.
    v._persistent_ver.reset();
    ASSERT_TRUE(v.UpdateLocalVersion());
    EXPECT_EQ(Facade()->GetConstManager()->Version, "1.3.0");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mv::test
