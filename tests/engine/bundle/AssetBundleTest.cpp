// Bundles as files: the format's documents, loading from files, package entries
// and URLs, assets by name and kind, unloading, scenes and references.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../EngineFixture.h"
#include "engine/EngineTypes.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "engine/bundle/BundleWriter.h"
#include "engine/io/Files.h"
#include "engine/io/ZipArchive.h"
#include "engine/render/Sprite.h"
#include "engine/scene/AssetImport.h"
#include "engine/scene/Resources.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneLoadError.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/TextAsset.h"
#include "support/BundleFiles.h"
#include "support/TestSupport.h"
#include "support/ZipBuilder.h"

namespace mv::test {
namespace {

// Points at another object; lets documents in bundles refer to assets.
class BundleHolder : public Component {
public:
    MV_CLASS(BundleHolder, Component)
    Handle<Object> Target;
};

// The declared name is also the key that the template documents below use to fill the field. A
// Handle turns false once its object is destroyed, so it can be tested afterwards where a raw
// pointer could not.
void BundleHolder::Declare(TypeBuilder<BundleHolder>& t) { t.Module("Engine").Field("Target", &BundleHolder::Target); }

class AssetBundleTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterEngineTypes();
        TypeRegistry::Register<BundleHolder>();
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    TempDir dir;
};

TEST(BundleFormatTest, InfoDocumentsThatBreakARuleAreRefusedWithTheReason) {
    struct Case {
        const char* text;
        const char* why;
    };
    // Each document breaks one rule, and the paired text is a fragment of the reason expected for
    // it. The file name bundle.json is refused for an asset because that entry holds the list
    // itself.
    for (const Case& c : {
             Case{"not json", "not valid JSON"},
             Case{R"([])", "not a JSON object"},
             Case{R"({"format": 2, "name": "a", "assets": []})", "\"format\" must be 1"},
             Case{R"({"format": 1, "assets": []})", "\"name\" must be a string"},
             Case{R"({"format": 1, "name": "../a", "assets": []})", "is not a bundle name"},
             Case{R"({"format": 1, "name": "a", "assets": {}})", "\"assets\" must be an array"},
             Case{R"({"format": 1, "name": "a", "assets": [{"name": "x/y", "file": "x"}]})", "one path segment"},
             Case{R"({"format": 1, "name": "a", "assets": [{"name": "x", "file": "/etc/x"}]})", "is not an entry name"},
             Case{R"({"format": 1, "name": "a", "assets": [{"name": "x", "file": "bundle.json"}]})", "not an entry name"},
             Case{R"({"format": 1, "name": "a", "assets": [{"name": "x", "file": "x", "kind": ""}]})", "\"kind\" is empty"},
             Case{R"({"format": 1, "name": "a", "assets": [{"name": "x", "file": "x"}, {"name": "x", "file": "y"}]})",
                  "taken by an earlier asset"},
             Case{R"({"format": 1, "name": "a", "assets": [{"name": "x", "file": "x"}, {"name": "y", "file": "x"}]})",
                  "listed twice"},
             Case{R"({"format": 1, "name": "a", "dependencies": ["b", "b"], "assets": []})", "lists \"b\" twice"},
         }) {
        // A fresh string for each case keeps the reason for an earlier document from satisfying
        // the search for this one.
        std::string error;
        EXPECT_FALSE(BundleFormat::ParseInfo(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.text << " -> " << error;
    }
    std::string error;
    auto ok = BundleFormat::ParseInfo(
        R"({"format": 1, "name": "ui/icons", "dependencies": ["shared"], "assets": [{"name": "Hero", "file": "a/Hero.json", "kind": "template"}, {"name": "Raw", "file": "a/Raw.bin"}]})",
        error);
    ASSERT_TRUE(ok) << error;
    // A bundle's name may have several path segments, unlike an asset's name, which was refused
    // above for containing a slash.
    EXPECT_EQ(ok->name, "ui/icons");
    EXPECT_EQ(ok->dependencies, std::vector<std::string>{"shared"});
    ASSERT_EQ(ok->assets.size(), 2u);
    // A kind left out reads as empty and is accepted, while an empty kind written in the document
    // is refused.
    EXPECT_EQ(ok->assets[1].kind, "");
    // Writing, parsing and writing again must give the same text, so nothing the list carries is
    // lost or reordered on the way.
    auto again = BundleFormat::ParseInfo(BundleFormat::WriteInfo(*ok), error);
    ASSERT_TRUE(again);
    EXPECT_EQ(BundleFormat::WriteInfo(*again), BundleFormat::WriteInfo(*ok));
}

TEST(BundleFormatTest, ManifestsNeedListedDependenciesAndNoSelfHold) {
    struct Case {
        const char* text;
        const char* why;
    };
    for (const Case& c : {
             Case{R"({"format": 1})", "\"bundles\" must be an array"},
             Case{R"({"format": 1, "bundles": [{"name": "a"}, {"name": "a"}]})", "listed twice"},
             Case{R"({"format": 1, "bundles": [{"name": "a", "dependencies": ["a"]}]})", "depends on itself"},
             Case{R"({"format": 1, "bundles": [{"name": "a", "dependencies": ["b"]}]})", "which is not listed"},
             Case{R"({"format": 1, "bundles": [{"name": "a", "dependencies": [3]}]})", "not a bundle name"},
             Case{R"({"format": 1, "bundles": [{"name": "C:x"}]})", "not a bundle name"},
         }) {
        std::string error;
        EXPECT_FALSE(BundleFormat::ParseManifest(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.text << " -> " << error;
    }
    std::string error;
    // Bundle a names b and c before they are listed, so dependencies can only be checked once the
    // whole list has been read. The caller owns the imported object, hence the delete at the end.
    Object* m = AssetBundleManifest::Import(
        R"({"format": 1, "bundles": [{"name": "a", "dependencies": ["c", "b"]}, {"name": "b"}, {"name": "c"}]})", error);
    ASSERT_NE(m, nullptr) << error;
    auto* manifest = static_cast<AssetBundleManifest*>(m);
    // Dependencies keep the order in which the document gives them, c before b, and are not
    // sorted. An unknown bundle gives an empty list, not an error.
    EXPECT_EQ(manifest->GetAllDependencies("a"), (std::vector<std::string>{"c", "b"}));
    EXPECT_TRUE(manifest->GetAllDependencies("zzz").empty());
    EXPECT_EQ(manifest->GetAllAssetBundles(), (std::vector<std::string>{"a", "b", "c"}));
    delete m;
}

TEST(BundleFormatTest, SafeNames) {
    for (const char* ok : {"a", "ui/icons", "x.y_z-1"}) EXPECT_TRUE(BundleFormat::IsSafeName(ok)) << ok;
    // The refused names cover an empty name, an empty segment at the start, end or middle, the
    // segments "." and "..", a backslash, a colon and a control character. Dots inside a longer
    // segment are fine, as in x.y_z-1.
    for (const char* bad : {"", "/a", "a/", "a//b", "../a", "a/..", "./a", "a\\b", "c:x", "a\nb"})
        EXPECT_FALSE(BundleFormat::IsSafeName(bad)) << bad;
}

TEST_F(AssetBundleTest, AssetsLoadByNameOnceAndByKind) {
    // Each asset is given as its name, its entry in the bundle, its kind and its content. Name and
    // entry are independent: loading goes by "Hero", never by "Prefabs/Hero.json".
    WriteBundle(dir / "ui", "ui",
                {{"Hero", "Prefabs/Hero.json", "template", TemplateJson("Hero")},
                 {"Rules", "Text/Rules.txt", "text", "draw 5"},
                 {"Plain", "Text/Plain.json", "", TemplateJson("Plain")}});
    AssetBundle* b = AssetBundle::LoadFromFile(Path("ui"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->bundleName(), "ui");
    EXPECT_EQ(b->GetAllAssetNames(), (std::vector<std::string>{"Hero", "Rules", "Plain"}));
    EXPECT_EQ(b->LoadedAssetCount(), 0u);  // nothing is imported before it is asked for
    auto* hero = dynamic_cast<GameObject*>(b->LoadAsset("Hero"));
    ASSERT_NE(hero, nullptr);
    EXPECT_FALSE(hero->activeInHierarchy());  // a template never wakes
    // The second load returns the object made by the first, so callers share one template and must
    // instantiate it to get a copy of their own.
    EXPECT_EQ(b->LoadAsset("Hero"), hero);
    // A kind passed to LoadAsset acts as a filter: an asset that exists, and is even loaded, still
    // gives null if its kind differs.
    EXPECT_EQ(b->LoadAsset("Hero", "text"), nullptr);
    auto* rules = dynamic_cast<TextAsset*>(b->LoadAsset("Rules", "text"));
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->text(), "draw 5");
    EXPECT_NE(dynamic_cast<GameObject*>(b->LoadAsset("Plain")), nullptr);  // JSON without a kind: a template
    EXPECT_EQ(b->LoadAsset("Nothing"), nullptr);
    EXPECT_TRUE(log->Contains("no asset \"Nothing\""));
    auto* copy = dynamic_cast<GameObject*>(Object::Instantiate(hero));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->activeInHierarchy());
    // Hero, Rules and Plain count once each. Repeated loads, refused loads and the instantiated
    // copy add nothing.
    EXPECT_EQ(b->LoadedAssetCount(), 3u);
}

TEST_F(AssetBundleTest, KindsComeFromTheListTheSidecarOrLoadAsRawBytesWithAWarning) {
    // The importer writes what it was handed into the text, as bytes, then the sidecar's "extra",
    // then a sibling's content. Without a sidecar meta isn't an object, so it has to be checked
    // before value is called on it.
    AssetImporters::Register("testkind", [](const AssetSource& src, std::string&) -> Object* {
        return new TextAsset("imported", "[" + src.bytes + "|" + (src.meta.is_object() ? src.meta.value("extra", "") : "") + "|" +
                                              src.readSibling("other.bin").value_or("none") + "]");
    });
    // The last argument adds entries that are not listed as assets. The sidecar is found by adding
    // .meta to the asset's entry, and other.bin is read as a sibling because it lies in the same
    // folder, a/.
    WriteBundle(dir / "k", "k",
                {{"Listed", "a/Listed.bin", "testkind", "L"},
                 {"BySidecar", "a/BySidecar.bin", "", "S"},
                 {"Unknown", "a/Unknown.bin", "nosuchkind", "U"}},
                {}, {{"a/BySidecar.bin.meta", R"({"kind": "testkind", "extra": "m"})"}, {"a/other.bin", "O"}});
    AssetBundle* b = AssetBundle::LoadFromFile(Path("k"));
    ASSERT_NE(b, nullptr);
    // Listed has no sidecar, so its middle part stays empty.
    EXPECT_EQ(static_cast<TextAsset*>(b->LoadAsset("Listed"))->text(), "[L||O]");
    EXPECT_EQ(b->KindOf("BySidecar"), "testkind");
    // The filter compares with the kind from the sidecar too, not only with the one in the list.
    EXPECT_EQ(static_cast<TextAsset*>(b->LoadAsset("BySidecar", "testkind"))->text(), "[S|m|O]");
    auto* raw = dynamic_cast<TextAsset*>(b->LoadAsset("Unknown"));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->text(), "U");
    EXPECT_TRUE(log->Contains("no importer for the asset kind \"nosuchkind\""));
}

TEST_F(AssetBundleTest, BrokenFilesFailWithOneLineNamingTheFileAndWhy) {
    WriteBundle(dir / "good", "good", {{"Hero", "Hero.json", "template", TemplateJson("Hero")}});
    std::string bytes = ReadFile(dir / "good");
    // A zip keeps its directory of entries at the end, so the first half of the file can't be
    // opened as an archive.
    WriteFile(dir / "truncated", bytes.substr(0, bytes.size() / 2));
    WriteFile(dir / "garbage", "this is not a zip file at all");
    ZipBuilder().File("readme.txt", "no list").Write(Path("nolist"));
    ZipBuilder().File("bundle.json", "{broken").Write(Path("badlist"));
    // This archive and its list are both well formed, but the entry A.json isn't there. That is
    // found while the bundle loads, not when the asset is first asked for.
    ZipBuilder()
        .File("bundle.json", R"({"format": 1, "name": "x", "assets": [{"name": "A", "file": "A.json"}]})")
        .Write(Path("missingentry"));
    struct Case {
        const char* file;
        const char* why;
    };
    for (const Case& c : {Case{"truncated", "not a readable bundle"}, Case{"garbage", "not a readable bundle"},
                          Case{"nofile", "not a readable bundle"}, Case{"nolist", "no bundle.json in it"},
                          Case{"badlist", "bundle.json: not valid JSON"},
                          Case{"missingentry", "names \"A.json\", which it does not hold"}}) {
        // The log is emptied for each case, so the count below shows that a failed load writes
        // exactly one line.
        log->Clear();
        EXPECT_EQ(AssetBundle::LoadFromFile(Path(c.file)), nullptr) << c.file;
        auto lines = log->Lines();
        ASSERT_EQ(lines.size(), 1u) << c.file;
        EXPECT_EQ(lines[0].level, LogLevel::Error);
        EXPECT_NE(lines[0].text.find("AssetBundle " + Path(c.file) + ": "), std::string::npos) << lines[0].text;
        EXPECT_NE(lines[0].text.find(c.why), std::string::npos) << lines[0].text;
    }
    // A load that fails at whatever stage must leave no half-open bundle registered.
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

TEST_F(AssetBundleTest, ASecondBundleOfTheSameNameIsRefused) {
    WriteBundle(dir / "one", "same", {});
    WriteBundle(dir / "two", "same", {});
    AssetBundle* first = AssetBundle::LoadFromFile(Path("one"));
    ASSERT_NE(first, nullptr);
    // The name inside the file decides, not the path: one and two are different files that both
    // call themselves "same". The refusal leaves the first bundle in place.
    EXPECT_EQ(AssetBundle::LoadFromFile(Path("two")), nullptr);
    EXPECT_TRUE(log->Contains("a bundle named \"same\" is loaded already"));
    EXPECT_EQ(AssetBundle::FindLoaded("same"), first);
}

TEST_F(AssetBundleTest, UnloadWithAssetsDestroysThemWithoutHandsThemToResources) {
    WriteBundle(dir / "a", "a", {{"Hero", "Hero.json", "template", TemplateJson("Hero")}, {"T", "T.txt", "text", "t"}});
    AssetBundle* b = AssetBundle::LoadFromFile(Path("a"));
    // Handles watch the assets without keeping them alive, so the checks after Unload can tell
    // destroyed objects from surviving ones.
    Handle<Object> hero(b->LoadAsset("Hero")), text(b->LoadAsset("T"));
    Handle<AssetBundle> hb(b);
    // With true the bundle and the assets loaded from it are destroyed together. The pointer b is
    // dead from here until it is assigned again.
    b->Unload(true);
    EXPECT_FALSE(hb);
    EXPECT_FALSE(hero);
    EXPECT_FALSE(text);

    b = AssetBundle::LoadFromFile(Path("a"));
    ASSERT_NE(b, nullptr);  // the name is free again
    hero = Handle<Object>(b->LoadAsset("Hero"));
    text = Handle<Object>(b->LoadAsset("T"));
    // The count is taken just before the unload, so the difference of two is the template and the
    // text moving into the Resources cache.
    const size_t cached = Resources::CachedCount();
    // With false only the bundle goes. Its assets live on, and from then on Resources decides when
    // they are unused.
    b->Unload(false);
    ASSERT_TRUE(hero);
    ASSERT_TRUE(text);
    EXPECT_EQ(Resources::CachedCount(), cached + 2);
    // A live copy does not hold the template; a field does.
    auto* holder = GameObject::Create("Holder")->AddComponent<BundleHolder>();
    holder->Target = text;
    // The handles held by this test don't count as uses, so hero is destroyed. The text survives
    // because a declared field of a live component refers to it.
    Resources::UnloadUnusedAssets();
    EXPECT_FALSE(hero);
    EXPECT_TRUE(text);
    // With the holder gone nothing refers to the text any more, and the next sweep removes it.
    Object::DestroyImmediate(holder->gameObject());
    Resources::UnloadUnusedAssets();
    EXPECT_FALSE(text);
}

TEST_F(AssetBundleTest, OneAssetUnloadsAloneAndImportsAgainWhenAskedFor) {
    WriteBundle(dir / "a", "a", {{"T", "T.txt", "text", "t"}});
    AssetBundle* b = AssetBundle::LoadFromFile(Path("a"));
    Handle<Object> t(b->LoadAsset("T"));
    // The call is given only the asset and finds the owning bundle itself. It returns whether
    // something was unloaded, so null gives false.
    EXPECT_TRUE(AssetBundle::UnloadAsset(t.Get()));
    EXPECT_FALSE(t);
    EXPECT_FALSE(AssetBundle::UnloadAsset(nullptr));
    // The bundle stays open after one of its assets is unloaded, so the same name is imported
    // afresh from its entry.
    auto* again = dynamic_cast<TextAsset*>(b->LoadAsset("T"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(), "t");
}

TEST_F(AssetBundleTest, AsynchronousAssetLoadsCompleteInALaterFrame) {
    WriteBundle(dir / "a", "a", {{"Hero", "Hero.json", "template", TemplateJson("Hero")}});
    AssetBundle* b = AssetBundle::LoadFromFile(Path("a"));
    auto req = b->LoadAssetAsync("Hero");
    auto missing = b->LoadAssetAsync("None");
    EXPECT_FALSE(req->isDone());
    Frame();
    ASSERT_TRUE(req->isDone());
    // Both ways of loading share one object per asset, so the request and the direct call give the
    // same pointer.
    EXPECT_EQ(req->asset(), b->LoadAsset("Hero"));
    // A name that isn't in the bundle still completes its request, with null as the asset, so code
    // waiting on isDone doesn't hang.
    EXPECT_TRUE(missing->isDone());
    EXPECT_EQ(missing->asset(), nullptr);
    // A bundle unloaded before the request is served completes it with nothing.
    auto late = b->LoadAssetAsync("Hero");
    // Hero was already loaded when this request was made, yet the request must not hand out the
    // object that the unload destroys. The request outlives its bundle and completes in the next
    // frame.
    b->Unload(true);
    Frame();
    EXPECT_TRUE(late->isDone());
    EXPECT_EQ(late->asset(), nullptr);
}

TEST_F(AssetBundleTest, UrlsOfFilesAndPackageEntriesLoadAndFailuresCompleteWithTheReason) {
    WriteBundle(dir / "plain", "plain", {{"T", "T.txt", "text", "from file"}});
    WriteBundle(dir / "inner", "inner", {{"T", "T.txt", "text", "from package"}});
    // The package is itself a zip, so the bundle inside it is an archive within an archive. In the
    // URLs the part before "!/" names the package and the part after it the entry.
    ZipBuilder().File("assets/AssetBundles/inner", ReadFile(dir / "inner"), true).Write(Path("app.apk"));
    // Synchronous loads read package entries too (the Android package folder).
    AssetBundle* sync = AssetBundle::LoadFromFile("jar:file://" + Path("app.apk") + "!/assets/AssetBundles/inner");
    ASSERT_NE(sync, nullptr);
    // This frees the name "inner". The asynchronous load of the same entry below would otherwise
    // be refused as a second bundle of that name.
    sync->Unload(true);

    auto fromFile = AssetBundle::LoadFromFileAsync("file://" + Path("plain"));
    auto fromJar = AssetBundle::LoadFromFileAsync("jar:file://" + Path("app.apk") + "!/assets/AssetBundles/inner");
    auto missing = AssetBundle::LoadFromFileAsync("file://" + Path("none"));
    WriteFile(dir / "junk", "junk");
    auto junk = AssetBundle::LoadFromFileAsync("file://" + Path("junk"));
    int completed = 0;
    // Completion callbacks run for failed loads as well, so the count must reach four even though
    // two of the requests can't succeed.
    for (auto& r : {fromFile, fromJar, missing, junk}) r->OnCompleted([&](AsyncOperation&) { ++completed; });
    // The reads run on the transfer thread; frames take up their results (a hang guard only).
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // How many frames the reads take depends on the other thread, so the loop waits for the
    // completions and not for a number of frames. If the time limit is reached first, the
    // assertion after the loop fails.
    while (completed < 4 && std::chrono::steady_clock::now() < limit) {
        Frame();
        std::this_thread::yield();
    }
    ASSERT_EQ(completed, 4);
    ASSERT_NE(fromFile->assetBundle(), nullptr);
    EXPECT_EQ(static_cast<TextAsset*>(fromFile->assetBundle()->LoadAsset("T"))->text(), "from file");
    ASSERT_NE(fromJar->assetBundle(), nullptr);
    EXPECT_EQ(static_cast<TextAsset*>(fromJar->assetBundle()->LoadAsset("T"))->text(), "from package");
    EXPECT_EQ(missing->assetBundle(), nullptr);
    EXPECT_FALSE(missing->error().empty());
    EXPECT_EQ(junk->assetBundle(), nullptr);
    // An asynchronous failure carries its reason in the request, with the same wording that a
    // synchronous load puts in the log.
    EXPECT_NE(junk->error().find("not a readable bundle"), std::string::npos) << junk->error();
}

TEST_F(AssetBundleTest, ScenesOfLoadedBundlesLoadByNameUntilTheBundleGoes) {
    WriteBundle(dir / "scenes", "scenes",
                {{"Arena", "Scenes/Arena.json", "scene", R"({"objects": [{"name": "Floor"}, {"name": "Wall"}]})"}});
    AssetBundle* b = AssetBundle::LoadFromFile(Path("scenes"));
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->isStreamedSceneAssetBundle());
    // Scenes are listed by asset name, "Arena", and not by their entry "Scenes/Arena.json"; that
    // name is also what SceneManager takes.
    EXPECT_EQ(b->GetAllScenePaths(), std::vector<std::string>{"Arena"});
    EXPECT_EQ(b->LoadAsset("Arena"), nullptr);  // a scene is loaded through SceneManager
    SceneManager::LoadScene("Arena");
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Arena");
    // The two roots are Floor and Wall from the bundle's document.
    EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 2);
    b->Unload(true);
    // The scene was known by name only through its bundle, so once that is unloaded the load
    // throws instead of returning.
    EXPECT_THROW(SceneManager::LoadScene("Arena"), SceneLoadError);
}

TEST_F(AssetBundleTest, TemplatesReferToAssetsOfTheirOwnAndOfOtherLoadedBundles) {
    WriteBundle(dir / "shared", "shared", {{"Note", "Note.txt", "text", "shared note"}});
    // A reference with "asset" alone looks in the template's own bundle; "bundle" beside it names
    // another one. Self refers to the template that is being imported at that moment.
    WriteBundle(dir / "ui", "ui",
                {{"Local", "Local.txt", "text", "local"},
                 {"A", "A.json", "template",
                  TemplateJson("A", R"([{"type": "BundleHolder", "Target": {"asset": "Local"}}])")},
                 {"B", "B.json", "template",
                  TemplateJson("B", R"([{"type": "BundleHolder", "Target": {"asset": "Note", "bundle": "shared"}}])")},
                 {"Self", "Self.json", "template", TemplateJson("Self", R"([{"type": "BundleHolder", "Target": {"asset": "Self"}}])")},
                 {"Broken", "Broken.json", "template",
                  TemplateJson("Broken", R"([{"type": "BundleHolder", "Target": {"asset": "Nope"}}])")}});
    AssetBundle* ui = AssetBundle::LoadFromFile(Path("ui"));
    // The helper loads a template and returns what its component refers to. A template that failed
    // to load gives null.
    auto target = [&](const char* name) {
        auto* go = dynamic_cast<GameObject*>(ui->LoadAsset(name));
        return go ? go->GetComponent<BundleHolder>()->Target.Get() : nullptr;
    };
    // Loading A brings in Local as well. Since each asset is imported once, both sides give the
    // same object whichever of them is evaluated first.
    EXPECT_EQ(target("A"), ui->LoadAsset("Local"));
    EXPECT_EQ(ui->LoadAsset("B"), nullptr);  // "shared" is not loaded yet
    EXPECT_TRUE(log->Contains("the bundle \"shared\" is not loaded"));
    AssetBundle* shared = AssetBundle::LoadFromFile(Path("shared"));
    // The earlier failure of B isn't remembered: with the other bundle loaded, the same call
    // imports the template and finds its target.
    EXPECT_EQ(target("B"), shared->LoadAsset("Note"));
    // The reference must resolve to the object under construction; importing Self again to satisfy
    // it would never end.
    EXPECT_EQ(target("Self"), ui->LoadAsset("Self"));
    // A reference that can't be resolved fails the whole template, rather than yielding one with
    // an empty field.
    EXPECT_EQ(ui->LoadAsset("Broken"), nullptr);
    EXPECT_TRUE(log->Contains("no such asset in the bundle \"ui\""));
    // Outside a bundle such a reference is an error of the document.
    WriteFile(dir / "Resources/Loose.json", TemplateJson("Loose", R"([{"type": "BundleHolder", "Target": {"asset": "Local"}}])"));
    WriteFile(dir / "Resources/Both.json",
              TemplateJson("Both", R"([{"type": "BundleHolder", "Target": {"asset": "Local", "resource": "Loose"}}])"));
    // Setting the root makes the two loose documents loadable by name. Neither comes from a
    // bundle, so there is nothing their "asset" key could be looked up in.
    Resources::SetRoot(dir / "Resources");
    EXPECT_EQ(Resources::Load("Loose"), nullptr);
    EXPECT_TRUE(log->Contains("asset references are only possible in a bundle"));
    // Both gives two ways to find the same target. It is refused for that alone, even though
    // "resource" by itself is allowed.
    EXPECT_EQ(Resources::Load("Both"), nullptr);
    EXPECT_TRUE(log->Contains("exactly one of \"ref\", \"resource\" and \"asset\""));
}

TEST_F(AssetBundleTest, DrawingAssetsGoWithTheirTexturesAndSheetSpritesAreReachable) {
    // The sidecar makes Gems a sheet with one sprite, Red, reached as "Gems/Red". Asset names
    // can't contain a slash, so such a reference can't be confused with another asset's name.
    WriteBundle(dir / "art", "art",
                {{"Logo", "Logo.png", "sprite", TinyPng()},
                 {"Gems", "Gems.png", "", TinyPng()},
                 {"Uses", "Uses.json", "template",
                  TemplateJson("Uses", R"([{"type": "BundleHolder", "Target": {"asset": "Gems/Red"}}])")},
                 {"Wrong", "Wrong.json", "template",
                  TemplateJson("Wrong", R"([{"type": "BundleHolder", "Target": {"asset": "Gems/Blue"}}])")}},
                {}, {{"Gems.png.meta", R"({"kind": "spritesheet", "sprites": [{"name": "Red", "rect": [0, 0, 1, 1]}]})"}});
    AssetBundle* b = AssetBundle::LoadFromFile(Path("art"));
    auto* logo = dynamic_cast<Sprite*>(b->LoadAsset("Logo"));
    ASSERT_NE(logo, nullptr);
    auto* gems = dynamic_cast<SpriteSheet*>(b->LoadAsset("Gems"));
    ASSERT_NE(gems, nullptr);
    auto* uses = dynamic_cast<GameObject*>(b->LoadAsset("Uses"));
    ASSERT_NE(uses, nullptr);
    // The reference leads to the very sprite the loaded sheet holds, not to a copy.
    EXPECT_EQ(uses->GetComponent<BundleHolder>()->Target.Get(), gems->GetSprite("Red"));
    EXPECT_EQ(b->LoadAsset("Wrong"), nullptr);
    EXPECT_TRUE(log->Contains("the sheet has no sprite of that name"));
    // These handles are taken while the sprite and sheet are alive, because their pointers can't
    // be followed to the textures once they are unloaded.
    Handle<Object> logoTex(logo->texture()), gemsTex(gems->texture()), red(gems->GetSprite("Red"));
    // One sprite alone, with its texture.
    EXPECT_TRUE(AssetBundle::UnloadAsset(logo));
    EXPECT_FALSE(logoTex);
    // Unloading the bundle takes the sheet's texture and its sprites too, although neither was
    // loaded by a name of its own.
    b->Unload(true);
    EXPECT_FALSE(gemsTex);
    EXPECT_FALSE(red);
}

TEST_F(AssetBundleTest, TheSameInputGivesTheSameBytes) {
    auto write = [&](const std::string& file) {
        BundleInfo info;
        info.name = "same";
        // The assets are listed with B before A and the entries are added in that order as well,
        // so the sorted order seen below is the writer's doing.
        info.assets = {{"B", "b.png", "texture"}, {"A", "a.json", "template"}};
        BundleWriter w(info);
        w.AddEntry("b.png", std::string(3000, 'x'));
        w.AddEntry("a.json", TemplateJson("A"));
        std::string error;
        // Inside a lambda a failed ASSERT only leaves the lambda, so the comparisons after the
        // calls still run.
        ASSERT_TRUE(w.Write(Path(file), &error)) << error;
    };
    write("first");
    write("second");
    // Equal bytes mean that nothing varying, such as the time of writing, gets into the file.
    EXPECT_EQ(ReadFile(dir / "first"), ReadFile(dir / "second"));
    // The list first, then the entries by name, every one with the same fixed time.
    auto zip = ZipArchive::Open(Path("first"));
    ASSERT_TRUE(zip);
    std::vector<std::string> names;
    for (const auto& e : zip->Entries()) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"bundle.json", "a.json", "b.png"}));
    const std::string bytes = ReadFile(dir / "first");
    // Local headers: "PK\3\4", then version, flags, method, time, date (little-endian).
    for (size_t at = bytes.find("PK\3\4"); at != std::string::npos; at = bytes.find("PK\3\4", at + 4)) {
        // Time and date take two bytes each from offset 10 of the header. The expected string
        // needs its explicit length of 4 because it starts with a zero byte, where a plain literal
        // would end at once.
        EXPECT_EQ(bytes.substr(at + 10, 4), std::string("\0\0\x21\0", 4));
        const int method = static_cast<unsigned char>(bytes[at + 8]);
        // In a zip, method 0 means stored and 8 means deflated. Both fit in the low byte, so
        // reading the one at offset 8 is enough.
        EXPECT_TRUE(method == 0 || method == 8);
    }
}

}  // namespace
}  // namespace mv::test
