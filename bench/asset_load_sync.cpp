// AssetManager.LoadSync of an asset whose bundle is loaded and whose tracker
// exists, against an unordered_map lookup of the same key plus the same tracker
// update (a copy of the template, remembered as a user).
#include <memory>
#include <unordered_map>

#include "assets/AssetManager.h"
#include "assets/AssetTracker.h"
#include "engine/core/GameObject.h"
#include "support/AssetBench.h"
#include "support/Ratio.h"

namespace {

constexpr int kLoads = 1000;
const std::string kRoute = "Formak/Prefabs/Card";

std::unique_ptr<mv::bench::AssetBench> Setup() {
    auto b = std::make_unique<mv::bench::AssetBench>();
    b->Bundle("ui/prefabs", {{"Card", "Card.json", "template"}},
              {{"Card.json", R"({"name": "Card", "children": [{"name": "Face"}, {"name": "Back"}]})"}});
    b->Ready(kRoute + "|ui/prefabs|1\n");
    // The copy returned by this first load is not needed and is destroyed at once, so the
    // benchmarks start with no copy from here still around.
    mv::Object::DestroyImmediate(b->assets()->LoadSync(kRoute));  // the tracker exists from here on
    return b;
}

// Copies are let go between batches, outside the timing.
void Release(std::vector<mv::GameObject*>& copies, mv::AssetTracker& tracker) {
    for (mv::GameObject* go : copies) mv::Object::DestroyImmediate(go);
    copies.clear();
    tracker.RefCount();
}

void BM_AssetManagerLoadSyncCached(benchmark::State& state) {
    auto bench = Setup();
    mv::AssetManager* assets = bench->assets();
    // Setup has already loaded the route, so at finds its entry. The reference stays bound to the
    // tracker object for the whole run and is used only for the clean-up between batches.
    mv::AssetTracker& tracker = *assets->AssetCache.at(kRoute);
    std::vector<mv::GameObject*> copies;
    // Reserved for a full batch, so that growing this list is not counted as part of a load.
    copies.reserve(kLoads);
    for (auto _ : state) {
        for (int i = 0; i < kLoads; ++i) copies.push_back(assets->LoadSync(kRoute));
        state.PauseTiming();
        Release(copies, tracker);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLoads);
}
BENCHMARK(BM_AssetManagerLoadSyncCached);

void BM_MapLookupPlusTrackerUpdate(benchmark::State& state) {
    auto bench = Setup();
    mv::AssetTracker& real = *bench->assets()->AssetCache.at(kRoute);
    std::unordered_map<std::string, std::shared_ptr<mv::AssetTracker>> map;
    // A second tracker over the same template asset, so both sides copy the same object. The
    // template comes from bench, which therefore has to stay alive here.
    map.emplace(kRoute, std::make_shared<mv::AssetTracker>(kRoute, real.Asset()));
    // Filler keys bring the map to 21 entries. Their trackers are null, which is harmless because
    // only kRoute is ever looked up.
    for (int i = 0; i < 20; ++i) map.emplace("Formak/Other/" + std::to_string(i), nullptr);
    mv::AssetTracker& tracker = *map.at(kRoute);
    std::vector<mv::GameObject*> copies;
    copies.reserve(kLoads);
    for (auto _ : state) {
        // The result of find is used without a check against end, which relies on kRoute having
        // been inserted above.
        for (int i = 0; i < kLoads; ++i) copies.push_back(map.find(kRoute)->second->AddReference());
        state.PauseTiming();
        Release(copies, tracker);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLoads);
}
BENCHMARK(BM_MapLookupPlusTrackerUpdate);

}  // namespace

int main(int argc, char** argv) {
    using mv::bench::AtMost;
    return mv::bench::RunWithTargets(argc, argv, {
        {"BM_AssetManagerLoadSyncCached", "BM_MapLookupPlusTrackerUpdate", AtMost(2.0),
         "LoadSync of a loaded, tracked asset per call"},
    });
}
