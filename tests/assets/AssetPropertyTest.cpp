// 10 000 random steps of loads (sync and async), copies, destroys, cleans and
// recycles against a small model of who holds what: nothing held is unloaded,
// every count matches, and at the end nothing is left (the report is empty).
#include <random>
#include <set>

#include "AssetsFixture.h"
#include "engine/bundle/AssetBundle.h"

namespace mv::test {
namespace {

class AssetPropertyTest : public AssetsTest {
protected:
    void SetUp() override {
        AssetsTest::SetUp();
        auto tmpl = [](const char* n) { return TestAsset{n, std::string(n) + ".json", "template", TemplateJson(n)}; };
        WriteBundle(Package() / "a", "a", {tmpl("A1"), tmpl("A2")});
        WriteBundle(Package() / "b", "b", {tmpl("B1")});
        WriteBundle(Package() / "c", "c", {tmpl("C1")});
        WriteBundle(Package() / "d", "d", {tmpl("D1")});
        Manifest({{"a", {"c"}}, {"b", {"c"}}, {"c", {}}, {"d", {}}});
        Routes("R/A1|a|1\nR/A2|a|1\nR/B1|b|1\nR/C1|c|1\nR/D1|d|1\n");
    }

    const std::vector<std::string> routes{"R/A1", "R/A2", "R/B1", "R/C1", "R/D1"};
    const std::map<std::string, std::string> bundleOf{
        {"R/A1", "a"}, {"R/A2", "a"}, {"R/B1", "b"}, {"R/C1", "c"}, {"R/D1", "d"}};
    const std::map<std::string, std::vector<std::string>> deps{{"a", {"c"}}, {"b", {"c"}}, {"c", {}}, {"d", {}}};

    // The model: the live copies of each route, and the async loads waiting.
    std::map<std::string, std::vector<Handle<GameObject>>> live;
    std::map<std::string, int> waiting;

    void Check(int step) {
        SCOPED_TRACE("step " + std::to_string(step));
        for (const auto& r : routes) {
            size_t n = 0;
            for (auto& h : live[r]) n += h ? 1 : 0;
            auto it = assets()->AssetCache.find(r);
            if (n > 0) {
                ASSERT_NE(it, assets()->AssetCache.end()) << r;
                ASSERT_EQ(it->second->RefCount(), static_cast<int>(n)) << r;
                // Held: its bundle and every dependency are loaded.
                ASSERT_NE(bundles()->Find(bundleOf.at(r)), nullptr) << r;
                for (const auto& d : deps.at(bundleOf.at(r))) ASSERT_NE(bundles()->Find(d), nullptr) << r;
            } else if (it != assets()->AssetCache.end()) {
                ASSERT_EQ(it->second->RefCount(), 0) << r;
            }
            ASSERT_EQ(assets()->RequestCache.count(r) != 0, waiting[r] > 0) << r;
        }
        // A dependency records exactly the loaded bundles that need it.
        for (const auto& [name, c] : bundles()->_BundleCache) {
            std::set<std::string> expect;
            for (const auto& [b, ds] : deps)
                if (bundles()->Find(b) && std::count(ds.begin(), ds.end(), name)) expect.insert(b);
            ASSERT_EQ(std::set<std::string>(c->_Dependented.begin(), c->_Dependented.end()), expect) << name;
        }
        ASSERT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), bundles()->_BundleCache.size() + 1);
    }
};

TEST_F(AssetPropertyTest, RandomStepsKeepTheModelAndLeaveNothingBehind) {
    std::mt19937 rng(20260101);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    int recycledAfterGrace = 0;
    for (int step = 0; step < 10000; ++step) {
        const std::string& r = routes[pick(routes.size())];
        switch (pick(8)) {
            case 0:
            case 1: {  // a synchronous load gives a copy
                GameObject* go = assets()->LoadSync(r);
                ASSERT_NE(go, nullptr);
                live[r].emplace_back(go);
                break;
            }
            case 2: {  // an asynchronous load; a cached route answers at once
                bool cached = assets()->AssetCache.count(r) != 0;
                ++waiting[r];
                assets()->LoadAsync(r, [this, r](GameObject* go) {
                    --waiting[r];
                    ASSERT_NE(go, nullptr);
                    live[r].emplace_back(go);
                });
                if (cached) {
                    ASSERT_EQ(waiting[r], 0);
                }
                break;
            }
            case 3:
            case 4: {  // a copy goes
                auto& copies = live[r];
                std::erase_if(copies, [](const Handle<GameObject>& h) { return !h; });
                if (copies.empty()) break;
                size_t i = pick(copies.size());
                if (pick(2)) {
                    Object::DestroyImmediate(copies[i].Get());
                } else {
                    Object::Destroy(copies[i].Get());  // at the end of the frame
                    Frame();
                }
                copies.erase(copies.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
            case 5:  // the periodic clean, through time
                clock->AdvanceSeconds(61);
                Frame();
                break;
            case 6:  // a clean and recycle asked for
                assets()->Clean();
                break;
            default:
                Frame();
                break;
        }
        if (step == 5000) PassGrace();
        if (step > 5000 && step % 50 == 0 && assets()->RequestCache.empty()) {
            assets()->Clean();
            ++recycledAfterGrace;
            // Past the grace period nothing that nothing holds stays loaded.
            for (const auto& [name, c] : bundles()->_BundleCache) ASSERT_FALSE(c->CheckEmpty()) << name;
        }
        Check(step);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(recycledAfterGrace, 10);
    // Everyone lets go; the loads in flight finish; one clean later nothing is left.
    for (int i = 0; i < 5; ++i) Frame();
    for (auto& [r, copies] : live)
        for (auto& h : copies)
            if (h) Object::DestroyImmediate(h.Get());
    for (auto& [r, n] : waiting) EXPECT_EQ(n, 0) << r;
    assets()->Clean();
    EXPECT_TRUE(assets()->AssetCache.empty());
    EXPECT_TRUE(bundles()->Report().empty());
    EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 1u);  // the manifest bundle
}

}  // namespace
}  // namespace mv::test
