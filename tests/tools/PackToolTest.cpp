// mv-pack as a person runs it: route map, outputs, byte-identical rebuilds, and
// what the loader makes of the result.
#include <gtest/gtest.h>

#include "../../tools/pack/Pack.h"
#include "app/ShellTypes.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/render/Sprite.h"
#include "support/BundleFiles.h"
#include "support/TestSupport.h"

namespace mv::test {
namespace {

// MV_BINARY_DIR has to be a string naming the build folder, so the tests run the tool that was
// just built.
std::string PackBinary() { return std::string(MV_BINARY_DIR) + "/tools/pack/mv-pack"; }

// Sets up a small source tree and a route map that puts five assets into four bundles: Sword and
// Hero_Icon in ui/icons, Card in ui/prefabs, Rules in text and Arena in scenes. Tests may
// overwrite files or the map before they call Pack.
class PackToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tool runs as its own process, but the tests load its bundles in this one, so the
        // component types have to be known here too.
        RegisterShellTypes();
        Application::ResetForTests();
        // Names Sword without a bundle, which means the template's own bundle. Card below names
        // ui/icons outright and so creates a dependency between bundles.
        WriteFile(src / "Formak/Icon/Hero_Icon.json",
                  R"({"name": "Hero_Icon", "components": [{"type": "UIDynamic", "Sprites": [{"asset": "Sword"}]}]})");
        WriteFile(src / "Formak/Icon/Hero/Sword.png", TinyPng());
        WriteFile(src / "Formak/Icon/Hero/Sword.png.meta", R"({"kind": "sprite"})");
        WriteFile(src / "Formak/Prefabs/Card.json",
                  R"({"name": "Card", "components": [{"type": "SpriteRenderer", "sprite": {"asset": "Sword", "bundle": "ui/icons"}}]})");
        WriteFile(src / "Formak/Text/Rules.txt", "draw 5");
        WriteFile(src / "Scenes/Arena.json", R"({"objects": [{"name": "Floor"}]})");
        // Matches no pattern on purpose: the tool must report it and still succeed.
        WriteFile(src / "Loose/Unmapped.txt", "x");
        // The double star is needed to take Hero/Sword, one folder further down, together with
        // Hero_Icon. The depends line gives text a dependency that its plain text content could
        // not show.
        WriteFile(routes, "# demo\nFormak/Icon/** | ui/icons | 1\nFormak/Prefabs/* | ui/prefabs | 1\n"
                          "Formak/Text/* | text | 0\nScenes/* | scenes | 1\ndepends text: ui/icons\n");
    }
    void TearDown() override { Application::ResetForTests(); }
    // The parameter hides the member of the same name, so a test can pack the same input into
    // another folder.
    ProcessResult Pack(const std::filesystem::path& out) {
        return RunProcess({PackBinary(), src.string(), routes.string(), out.string()});
    }
    // Must stay above the paths: members are initialised in declaration order, and the paths are
    // built from tmp.
    TempDir tmp;
    std::filesystem::path src = tmp / "src", routes = tmp / "routes.txt", out = tmp / "out";
};

TEST_F(PackToolTest, BuildsBundlesManifestRouteTableAndChecksumList) {
    ProcessResult r = Pack(out);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A file no pattern takes is a message on stderr, not an error, as the exit code 0 above
    // shows.
    EXPECT_NE(r.err.find("Loose/Unmapped.txt: no line of the route map takes it"), std::string::npos) << r.err;
    // Paths lose their extension and .meta files get no line. Hero/Sword comes before Hero_Icon
    // because '/' sorts below '_' in byte order.
    EXPECT_EQ(ReadFile(out / "PathMatcher.txt"),
              "Formak/Icon/Hero/Sword|ui/icons|1\nFormak/Icon/Hero_Icon|ui/icons|1\nFormak/Prefabs/Card|ui/prefabs|1\n"
              "Formak/Text/Rules|text|0\nScenes/Arena|scenes|1\n");
    // key|crc|size in kilobytes|md5, as the launcher's list reader takes it.
    const std::string crc = ReadFile(out / "BundleCRC.txt");
    int lines = 0;
    // Steps from one newline to the next. It relies on the last line ending in a newline too: `at`
    // then equals the size and the loop stops.
    for (size_t at = 0; at < crc.size(); at = crc.find('\n', at) + 1, ++lines) {
        std::string line = crc.substr(at, crc.find('\n', at) - at);
        size_t bars = std::count(line.begin(), line.end(), '|');
        // Three bars make four fields. The last is an MD5 in hex, which is 32 characters.
        EXPECT_EQ(bars, 3u) << line;
        EXPECT_EQ(line.substr(line.rfind('|') + 1).size(), 32u) << line;
    }
    // One line for each of the four bundles the route map fills.
    EXPECT_EQ(lines, 4);
    EXPECT_TRUE(std::filesystem::exists(out / "AssetBundles/AssetBundles.manifest"));

    // The loader reads what the tool wrote: the manifest's order, kinds, cross-bundle references.
    AssetBundle* manifestBundle = AssetBundle::LoadFromFile((out / "AssetBundles/AssetBundles").string());
    ASSERT_NE(manifestBundle, nullptr);
    // The cast gives null when the asset is of another type, so the check below covers both a
    // missing and a wrong asset.
    auto* manifest = dynamic_cast<AssetBundleManifest*>(manifestBundle->LoadAsset("AssetBundleManifest"));
    ASSERT_NE(manifest, nullptr);
    // Comes from Card's sprite reference. The dependency of text comes from the depends line
    // alone, and ui/icons has none because Hero_Icon refers only to its own bundle.
    EXPECT_EQ(manifest->GetAllDependencies("ui/prefabs"), std::vector<std::string>{"ui/icons"});
    EXPECT_EQ(manifest->GetAllDependencies("text"), std::vector<std::string>{"ui/icons"});
    EXPECT_TRUE(manifest->GetAllDependencies("ui/icons").empty());
    AssetBundle* icons = AssetBundle::LoadFromFile((out / "AssetBundles/ui/icons").string());
    AssetBundle* prefabs = AssetBundle::LoadFromFile((out / "AssetBundles/ui/prefabs").string());
    AssetBundle* scenes = AssetBundle::LoadFromFile((out / "AssetBundles/scenes").string());
    ASSERT_TRUE(icons && prefabs && scenes);
    // Sword's kind is the one in its .meta file. Hero_Icon and Arena are both plain .json without
    // a .meta, yet must come out as different kinds.
    EXPECT_EQ(icons->KindOf("Sword"), "sprite");
    EXPECT_EQ(icons->KindOf("Hero_Icon"), "template");
    EXPECT_EQ(scenes->KindOf("Arena"), "scene");
    auto* card = dynamic_cast<GameObject*>(prefabs->LoadAsset("Card"));
    ASSERT_NE(card, nullptr);
    EXPECT_NE(dynamic_cast<Sprite*>(icons->LoadAsset("Sword")), nullptr);
}

TEST_F(PackToolTest, UnchangedInputRebuildsByteIdenticalAndStaleBundlesGo) {
    ASSERT_EQ(Pack(out).exitCode, 0);
    // A second, separate folder ensures that the output does not depend on where it is written or
    // on what an earlier run left there.
    ASSERT_EQ(Pack(tmp / "again").exitCode, 0);
    for (const char* f : {"AssetBundles/ui/icons", "AssetBundles/ui/prefabs", "AssetBundles/text", "AssetBundles/scenes",
                          "AssetBundles/AssetBundles", "AssetBundles/AssetBundles.manifest", "PathMatcher.txt",
                          "BundleCRC.txt"})
        EXPECT_EQ(ReadFile(out / f), ReadFile(tmp / "again" / f)) << f;
    // Only the changed bundle changes.
    const std::string icons = ReadFile(out / "AssetBundles/ui/icons");
    // Two changes at once: new content for text, and a map without the Scenes line. Arena.json
    // still exists, but nothing routes it any more, so the scenes bundle becomes stale.
    WriteFile(src / "Formak/Text/Rules.txt", "draw 6");
    WriteFile(routes, "Formak/Icon/** | ui/icons | 1\nFormak/Prefabs/* | ui/prefabs | 1\nFormak/Text/* | text | 0\n"
                      "depends text: ui/icons\n");
    // Packs into the folder of the first run, since only there is an old scenes bundle to remove.
    ProcessResult r = Pack(out);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // `icons` holds the bytes read before the second pack, so this shows that a change in text
    // leaves ui/icons alone.
    EXPECT_EQ(ReadFile(out / "AssetBundles/ui/icons"), icons);
    EXPECT_FALSE(std::filesystem::exists(out / "AssetBundles/scenes"));
    EXPECT_NE(r.err.find("removed scenes"), std::string::npos) << r.err;
}

TEST_F(PackToolTest, MistakesInTheInputAreRefusedWithTheReason) {
    struct Case {
        const char* routes;
        const char* why;
    };
    // Each row replaces the whole route map and keeps the source tree. In the fifth, Sword is
    // packed into a while Card still asks for it in ui/icons. In the sixth, Sword enters a with
    // flag 1 and Hero_Icon with flag 0. In the last, Card already makes ui/prefabs depend on
    // ui/icons, and the depends line closes the circle.
    for (const Case& c : {
             Case{"Formak/** | ui | 2\n", "line 1: the third field is 1 (ships in the package) or 0"},
             Case{"Formak/** | ../up | 1\n", "line 1: \"../up\" is not a bundle name"},
             Case{"just one field\n", "line 1: write \"PATTERN | BUNDLE | 0 or 1\""},
             Case{"Formak/** | AssetBundles | 1\n", "is one mv-pack writes itself"},
             Case{"Formak/Icon/** | a | 1\nFormak/Prefabs/* | b | 1\n", "refers to the asset Sword of ui/icons, which is not packed there"},
             Case{"Formak/Icon/Hero/* | a | 1\nFormak/Icon/* | a | 0\n", "disagree on whether a ships in the package"},
             Case{"Formak/Icon/** | ui/icons | 1\nFormak/Prefabs/* | ui/prefabs | 1\ndepends ui/icons: b\n",
                  "ui/icons depends on b, which no line of the route map fills"},
             Case{"Formak/Icon/** | ui/icons | 1\nFormak/Prefabs/* | ui/prefabs | 1\ndepends ui/icons: ui/prefabs\n",
                  "depend on each other"},
         }) {
        WriteFile(routes, c.routes);
        ProcessResult r = Pack(tmp / "bad");
        EXPECT_EQ(r.exitCode, 1) << c.routes;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << c.routes << "\n" << r.err;
    }
    // Exit codes are distinct: 1 for refused input as above, 2 for a call without the needed
    // arguments, 0 for help.
    EXPECT_EQ(RunProcess({PackBinary()}).exitCode, 2);
    EXPECT_EQ(RunProcess({PackBinary(), "--help"}).exitCode, 0);
}

// A sheet's sprites are "Sheet/Sprite"; skeletons and frame clips name sprites of their own bundle.
TEST_F(PackToolTest, SpriteReferencesAreCheckedAgainstTheSheetsAndTheirBundle) {
    WriteFile(src / "Art/Gems.png", TinyPng());
    WriteFile(src / "Art/Gems.png.meta",
              R"({"kind": "spritesheet", "sprites": [{"name": "Red", "rect": [0, 0, 1, 1]}]})");
    WriteFile(src / "Art/Star.png", TinyPng());
    WriteFile(src / "Art/Star.png.meta", R"({"kind": "sprite"})");
    // Only the attachment "gem" spells out a sprite path. That one occurrence of Gems/Red is
    // swapped for the reference under test further down.
    const std::string skel = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root", "attachment": "Star"}],
                                 "skins": {"default": {"s": {"Star": {}, "gem": {"sprite": "Gems/Red"}}}}})";
    struct Case {
        const char* reference;  // what the template, the skeleton and the clip name
        const char* why;        // empty: packed
    };
    // Gems/Blue fails because the sheet has no such sprite, Red because it lacks its sheet's name,
    // and Star/Red because Star is a single sprite and not a sheet.
    for (const Case& c : {Case{"Gems/Red", ""}, Case{"Star", ""}, Case{"Gems/Blue", "Gems/Blue"},
                          Case{"Red", "Red"}, Case{"Star/Red", "Star/Red"}}) {
        WriteFile(src / "Art/Use.json", std::string(R"({"name": "Use", "components": [{"type": "SpriteRenderer", "sprite": {"asset": ")") +
                                            c.reference + R"("}}]})");
        // Everything under Art lands in one bundle, so each reference is resolved there. The
        // fixture's other files match nothing and only cause messages.
        WriteFile(routes, "Art/* | art | 1\n");
        ProcessResult r = Pack(tmp / "t");
        if (*c.why == 0) {
            EXPECT_EQ(r.exitCode, 0) << c.reference << "\n" << r.err;
        } else {
            EXPECT_EQ(r.exitCode, 1) << c.reference;
            EXPECT_NE(r.err.find(std::string("refers to the asset ") + c.why + " of its own bundle"), std::string::npos)
                << r.err;
        }
        // Has to go before the next runs, or a bad reference in the template would make them fail
        // for the wrong reason.
        std::filesystem::remove(src / "Art/Use.json");
        for (const char* file : {"Art/Hero.skel", "Art/Glow.frames"}) {
            // The 8 is the length of "Gems/Red". The replacement works on a copy, so `skel` keeps
            // its original text and the offset found in it stays right for each case.
            WriteFile(src / file, std::string(file).ends_with(".skel")
                                      ? std::string(skel).replace(skel.find("Gems/Red"), 8, c.reference)
                                      : std::string(R"({"frameRate": 12, "frames": ["Star", ")") + c.reference + "\"]}");
            r = Pack(tmp / "t");
            if (*c.why == 0) {
                EXPECT_EQ(r.exitCode, 0) << file << " " << c.reference << "\n" << r.err;
            } else {
                EXPECT_EQ(r.exitCode, 1) << file << " " << c.reference;
                EXPECT_NE(r.err.find(std::string(file) + ": names the sprite " + c.why + ", which is not packed in its bundle art"),
                          std::string::npos)
                    << r.err;
            }
            // Removed so that the skeleton is not packed again along with the frame clip.
            std::filesystem::remove(src / file);
        }
    }
}

TEST(PackPatternTest, SegmentsStarsAndDoubleStars) {
    struct Case {
        const char* pattern;
        const char* route;
        bool match;
    };
    for (const Case& c : {Case{"Formak/Icon/*", "Formak/Icon/Hero", true}, Case{"Formak/Icon/*", "Formak/Icon/a/b", false},
                          Case{"Formak/**", "Formak/Icon/a/b", true}, Case{"Formak/**", "Formak", true},
                          Case{"Formak/**/x", "Formak/a/b/x", true}, Case{"Formak/H*_Icon", "Formak/Hero_Icon", true},
                          Case{"Formak/H*_Icon", "Formak/Hero_Ico", false}, Case{"Scenes/Main", "Scenes/Main", true},
                          Case{"Scenes/Main", "Scenes/Mains", false}})
        EXPECT_EQ(pack::Matches(c.pattern, c.route), c.match) << c.pattern << " ~ " << c.route;
}

}  // namespace
}  // namespace mv::test
