/*
 * Publishes a tiny game with two Lua scripts into a temporary folder and checks the files that
 * result. A server tree holds one folder per version beside the current and minimum version files,
 * and a package tree holds the install files. The tests then publish again over the same output to
 * see what is rebuilt, kept or replaced, and finally feed in versions and a game folder that must
 * be refused.
 */
#include <gtest/gtest.h>

#include "Publish.h"
#include "engine/io/Md5.h"
#include "engine/io/ZipArchive.h"
#include "support/TestSupport.h"

namespace mv::test {
namespace {

class PublishTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(game / "scriptroot/lua/GameStart.lua", "function GameStart() end\n");
        WriteFile(game / "scriptroot/lua/ui/Main.lua", "return {}\n");
    }
    // Expects success and reports the error text otherwise. An empty `minimum` leaves the choice
    // to the publisher, as the tests on hard_version.txt show.
    publish::Result Publish(const std::string& version, const std::string& minimum = "") {
        publish::Result r;
        std::string error;
        EXPECT_TRUE(publish::Run({game.str(), version, out.str(), minimum, ""}, r, error)) << error;
        return r;
    }
    TempDir game, out;
};

TEST_F(PublishTest, WritesTheServerLayoutAndTheInstallPackage) {
    publish::Result r = Publish("1.2.0");
    EXPECT_EQ(r.luaFiles, 2);
    EXPECT_EQ(ReadFile(out / "server/version.txt"), "1.2.0");
    // No minimum was given and none existed, so the published version itself becomes the minimum.
    EXPECT_EQ(ReadFile(out / "server/hard_version.txt"), "1.2.0");
    // One line per script: its key, a bar, and the MD5 of its content.
    std::string list = "/lua/GameStart.lua|" + Md5::OfString("function GameStart() end\n") + "\n/lua/ui/Main.lua|" +
                       Md5::OfString("return {}\n") + "\n";
    // Both folders are expected to hold the same list and the same script text. The version's dots
    // become underscores in the folder name.
    for (const char* width : {"lua", "lua64"}) {
        EXPECT_EQ(ReadFile(out / "server/1_2_0" / width / "files.txt"), list);
        // The file of key K is served at <version>/lua + K.
        EXPECT_EQ(ReadFile(out / "server/1_2_0" / width / "lua/ui/Main.lua"), "return {}\n");
        EXPECT_EQ(ReadFile(out / "package/StreamingAssets" / width / "files.txt"), list);
        auto zip = ZipArchive::Open((out / "package/StreamingAssets" / width / "lua_pack.zip").string());
        ASSERT_TRUE(zip);
        ASSERT_EQ(zip->Entries().size(), 2u);
        EXPECT_EQ(zip->Entries()[1].name, "ui/Main.lua");  // relative to the script folder
    }
    EXPECT_EQ(ReadFile(out / "server/1_2_0/BundleCRC.txt"), "");
    auto apk = ZipArchive::Open((out / "package/android.apk").string());
    ASSERT_TRUE(apk);
    std::string version;
    // `version` keeps its initial value if no entry has this name, so the comparison also proves
    // that the entry exists.
    for (const auto& e : apk->Entries())
        if (e.name == "assets/version.txt") apk->ReadEntry(e.index, version);
    EXPECT_EQ(version, "1.2.0");
}

TEST_F(PublishTest, RepublishingIsByteIdenticalAndKeepsEarlierVersionsAndTheMinimum) {
    Publish("1.0.0", "1.0.0");
    std::string apk1 = ReadFile(out / "package/android.apk");
    std::string zip1 = ReadFile(out / "package/StreamingAssets/lua/lua_pack.zip");
    // Leaves out the minimum this time. The package must still match byte for byte.
    Publish("1.0.0");
    EXPECT_EQ(ReadFile(out / "package/android.apk"), apk1);
    EXPECT_EQ(ReadFile(out / "package/StreamingAssets/lua/lua_pack.zip"), zip1);

    WriteFile(game / "scriptroot/lua/ui/Main.lua", "return {v = 2}\n");
    Publish("1.1.0");
    EXPECT_TRUE(std::filesystem::exists(out / "server/1_0_0/lua/files.txt"));
    EXPECT_EQ(ReadFile(out / "server/version.txt"), "1.1.0");
    EXPECT_EQ(ReadFile(out / "server/hard_version.txt"), "1.0.0");  // kept
    // An explicit minimum replaces the kept one: 1.0.0 survived the publish of 1.1.0 and now
    // becomes 1.1.0.
    Publish("1.2.0", "1.1.0");
    EXPECT_EQ(ReadFile(out / "server/hard_version.txt"), "1.1.0");
}

TEST_F(PublishTest, RefusesBadVersionsAndGamesWithoutScripts) {
    publish::Result r;
    std::string error;
    for (const char* bad : {"", "1..2", "1.2.", "v1", "1.2.x"}) {
        EXPECT_FALSE(publish::Run({game.str(), bad, out.str(), "", ""}, r, error)) << bad;
        EXPECT_NE(error.find("is not a version"), std::string::npos) << error;
    }
    TempDir empty;
    // The version is valid here, so the refusal can only come from the folder without scripts.
    EXPECT_FALSE(publish::Run({empty.str(), "1.0.0", out.str(), "", ""}, r, error));
    EXPECT_NE(error.find("no Lua scripts"), std::string::npos) << error;
}

}  // namespace
}  // namespace mv::test
