// 1000 asynchronous requests for 10 routes: exactly 10 loads, and the cost of a
// request merged into one in flight against a vector push of the same callback.
#include <vector>

#include "assets/AssetManager.h"
#include "assets/BundleManager.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "support/AssetBench.h"
#include "support/Ratio.h"

namespace {

constexpr int kRoutes = 10;
constexpr int kRequests = 1000;

std::string Route(int i) { return "Formak/Prefabs/Card" + std::to_string(i); }

// The routes are made once: the loop measures the requests, not string building.
const std::vector<std::string>& Routes() {
    static const std::vector<std::string> routes = [] {
        std::vector<std::string> r;
        for (int i = 0; i < kRoutes; ++i) r.push_back(Route(i));
        return r;
    }();
    return routes;
}

// Packs ten small templates into one bundle and maps a route to each, with lines such as
// Formak/Prefabs/Card3|ui/prefabs|1. Loading Card0 synchronously brings the bundle in beforehand,
// so the requests measured later do not include opening it.
std::unique_ptr<mv::bench::AssetBench> Setup() {
    auto b = std::make_unique<mv::bench::AssetBench>();
    std::vector<mv::BundleAsset> assets;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string routes;
    for (int i = 0; i < kRoutes; ++i) {
        std::string n = "Card" + std::to_string(i);
        assets.push_back({n, n + ".json", "template"});
        entries.emplace_back(n + ".json", R"({"name": ")" + n + R"("})");
        routes += Route(i) + "|ui/prefabs|1\n";
    }
    b->Bundle("ui/prefabs", assets, entries);
    b->Ready(routes);
    b->bundles()->LoadSync(Route(0));  // the bundle is loaded; its assets are not
    return b;
}

int g_calls = 0;
// One callback object is shared by the count and the benchmarks, so each side copies the same
// thing. It captures nothing and counts through the global, which CountLoads resets before use.
const mv::AssetManager::OnLoadCallback kCallback([](mv::GameObject*) { ++g_calls; });

void CountLoads() {
    auto b = Setup();
    g_calls = 0;
    for (int i = 0; i < kRequests; ++i) b->assets()->LoadAsync(Route(i % kRoutes), kCallback);
    // Read before the first Step, while the requests are still outstanding. With merging, 1000
    // requests leave one entry per route here, not one per request.
    size_t inFlight = b->assets()->RequestCache.size();
    for (int f = 0; f < 5; ++f) mv::Application::Step();
    mv::AssetBundle* bundle = mv::AssetBundle::FindLoaded("ui/prefabs");
    mv::bench::Report("1000 asynchronous requests for 10 routes: loads started", static_cast<double>(inFlight), "loads");
    mv::bench::Report("assets imported by those loads (target exactly 10)",
                      static_cast<double>(bundle ? bundle->LoadedAssetCount() : 0), "assets");
    mv::bench::Report("callbacks run", g_calls, "callbacks");
}

void BM_LoadAsyncMergedIntoRequestInFlight(benchmark::State& state) {
    auto b = Setup();
    mv::AssetManager* assets = b->assets();
    // Nothing in this function calls Application::Step after these requests, so the timed ones
    // find them still waiting.
    for (int i = 0; i < kRoutes; ++i) assets->LoadAsync(Route(i), kCallback);  // the 10 loads in flight
    for (auto _ : state) {
        // Starting at kRoutes leaves out the ten requests already made, so a pass times 990, or 99
        // for each route. The item count below uses the same difference.
        for (int i = kRoutes; i < kRequests; ++i) assets->LoadAsync(Routes()[i % kRoutes], kCallback);
        state.PauseTiming();
        // Cuts each list back to its first callback outside the timing. Without this the lists
        // would gain 99 entries per pass and later passes would measure ever longer lists.
        for (auto& [route, r] : assets->RequestCache) r->_callbacks.resize(1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (kRequests - kRoutes));
}
BENCHMARK(BM_LoadAsyncMergedIntoRequestInFlight);

void BM_VectorPushOfTheCallback(benchmark::State& state) {
    std::vector<std::vector<mv::AssetManager::OnLoadCallback>> lists(kRoutes);
    for (auto _ : state) {
        for (int i = kRoutes; i < kRequests; ++i) lists[i % kRoutes].push_back(kCallback);
        state.PauseTiming();
        // Shrinking a vector keeps its capacity, so after the first pass the pushes no longer pay
        // for growth.
        for (auto& l : lists) l.resize(1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (kRequests - kRoutes));
}
BENCHMARK(BM_VectorPushOfTheCallback);

// The same, each request kept as a record of its route and its callback.
void BM_VectorPushOfRouteAndCallback(benchmark::State& state) {
    std::vector<std::pair<std::string, mv::AssetManager::OnLoadCallback>> list;
    // Room for 1000 records covers the 990 of a pass, and clear keeps it, so no push reallocates.
    list.reserve(kRequests);
    for (auto _ : state) {
        for (int i = kRoutes; i < kRequests; ++i) list.emplace_back(Routes()[i % kRoutes], kCallback);
        state.PauseTiming();
        list.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (kRequests - kRoutes));
}
BENCHMARK(BM_VectorPushOfRouteAndCallback);

}  // namespace

int main(int argc, char** argv) {
    // The counts are taken and printed before the benchmarks run, since those use the same
    // g_calls.
    CountLoads();
    using mv::bench::AtMost;
    return mv::bench::RunWithTargets(argc, argv, {
        {"BM_LoadAsyncMergedIntoRequestInFlight", "BM_VectorPushOfTheCallback", AtMost(2.0),
         "an asynchronous request merged into the load in flight, against a push of its callback alone"},
        {"BM_LoadAsyncMergedIntoRequestInFlight", "BM_VectorPushOfRouteAndCallback", AtMost(2.0),
         "the same, against a push of a record of its route and callback"},
    });
}
