// Loading a 20 MB bundle of 200 PNG sprites (open, then every sprite) against
// reading the same entries out of the ZIP file and decoding them with the same
// image importer.
#include <random>

#include "engine/bundle/AssetBundle.h"
#include "engine/io/ZipArchive.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"
#include "engine/scene/AssetImport.h"
#include "support/AssetBench.h"
#include "support/Ratio.h"

namespace {

constexpr int kSprites = 200;
// The raw pixels take 160 * 160 * 4 = 102400 bytes. Noise hardly compresses, so the PNG stays near
// that size and 200 of them make about 20 MB.
constexpr int kSide = 160;  // 160x160 RGBA noise: about 100 kB as PNG

struct Fixture {
    std::unique_ptr<mv::bench::AssetBench> bench = std::make_unique<mv::bench::AssetBench>();
    std::string path;
    uint64_t bytes = 0;
    Fixture() {
        // The fixed seed gives the same pixels, and so the same amount of decoding work, on each
        // run.
        std::mt19937 rng(7);
        std::vector<mv::BundleAsset> assets;
        std::vector<std::pair<std::string, std::string>> entries;
        for (int i = 0; i < kSprites; ++i) {
            std::vector<uint8_t> px(kSide * kSide * 4);
            for (auto& b : px) b = static_cast<uint8_t>(rng());
            mv::Texture tex;
            tex.SetPixels(kSide, kSide, std::move(px));
            std::string name = "Sprite" + std::to_string(i);
            assets.push_back({name, "Sprites/" + name + ".png", "sprite"});
            entries.emplace_back("Sprites/" + name + ".png", tex.EncodeToPNG());
            entries.emplace_back("Sprites/" + name + ".png.meta", R"({"kind": "sprite", "pixelsPerUnit": 100})");
        }
        bench->Bundle("art/sprites", assets, entries);
        path = bench->PackagePath("art/sprites");
        bytes = std::filesystem::file_size(path);
        // One untimed load, so neither side pays for the file's first read.
        mv::AssetBundle* b = mv::AssetBundle::LoadFromFile(path);
        for (const std::string& name : b->GetAllAssetNames()) b->LoadAsset(name);
        b->Unload(true);
    }
};

Fixture& F() {
    // Built on the first call and shared by both benchmarks. main asks for the bundle size before
    // it runs them, so the building falls outside the timing.
    static Fixture f;
    return f;
}

void BM_LoadBundleOfSprites(benchmark::State& state) {
    Fixture& f = F();
    for (auto _ : state) {
        mv::AssetBundle* b = mv::AssetBundle::LoadFromFile(f.path);
        int n = 0;
        // The comparison adds 1 for each sprite that is not null, so n reaches 200 only if all of
        // them loaded.
        for (const std::string& name : b->GetAllAssetNames()) n += b->LoadAsset(name) != nullptr;
        if (n != kSprites) state.SkipWithError("a sprite did not load");
        // Unloading with true is part of the timed work, matched by the destroy loop on the other
        // side, and lets the next pass load the sprites afresh.
        b->Unload(true);
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_LoadBundleOfSprites)->Unit(benchmark::kMillisecond);

void BM_UnzipAndDecodeSameFiles(benchmark::State& state) {
    Fixture& f = F();
    const mv::AssetImporter* importer = mv::AssetImporters::Find("sprite");
    std::vector<mv::Sprite*> decoded;
    for (auto _ : state) {
        auto zip = mv::ZipArchive::Open(f.path);
        int n = 0;
        for (const mv::ZipEntry& e : zip->Entries()) {
            // The archive holds a .png.meta entry beside each image. Those are passed over here
            // and read together with the image they belong to.
            if (!e.name.ends_with(".png")) continue;
            mv::AssetSource src;
            src.fileName = e.name;
            zip->ReadEntry(e.index, src.bytes);
            std::string meta;
            for (const mv::ZipEntry& m : zip->Entries())
                if (m.name == e.name + ".meta") zip->ReadEntry(m.index, meta);
            src.meta = nlohmann::json::parse(meta);
            // The importer may ask for neighbouring files through this hook; here the answer is
            // that there are none.
            src.readSibling = [](std::string_view) { return std::nullopt; };
            std::string error;
            // The cast is unchecked and relies on the importer registered as sprite returning an
            // mv::Sprite.
            auto* sprite = static_cast<mv::Sprite*>((*importer)(src, error));
            if (sprite) decoded.push_back(sprite);
            n += sprite != nullptr;
        }
        // Held to the end, as a loaded bundle holds them, then let go.
        for (mv::Sprite* sprite : decoded) {
            // The texture goes first because its pointer is read through the sprite, which must
            // still exist at that point.
            mv::Object::DestroyImmediate(sprite->texture());
            mv::Object::DestroyImmediate(sprite);
        }
        // Emptied so that the next pass does not destroy the same sprites a second time.
        decoded.clear();
        if (n != kSprites) state.SkipWithError("a sprite did not decode");
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_UnzipAndDecodeSameFiles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    mv::bench::Report("bundle size", static_cast<double>(F().bytes) / (1024.0 * 1024.0), "MB");
    using mv::bench::AtMost;
    return mv::bench::RunWithTargets(argc, argv, {
        {"BM_LoadBundleOfSprites", "BM_UnzipAndDecodeSameFiles", AtMost(1.3),
         "a 200-sprite bundle loaded whole, per sprite"},
    });
}
