// The route table: routes that differ in any one byte or in length stay apart,
// and a long run of inserts, erases and lookups agrees with std::map.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>

#include "assets/RouteMap.h"

namespace mv::test {
namespace {

// The table reads a route a word at a time with overlapping reads at both
// ends; a byte that no read covers would make two routes one.
TEST(RouteMapTest, RoutesDifferingInOneByteOrInLengthAreDistinct) {
    for (size_t len = 0; len <= 48; ++len) {
        RouteMap<int> map;
        const std::string base(len, 'a');
        map.emplace(base, -1);
        for (size_t at = 0; at < len; ++at) {
            std::string other = base;
            other[at] = 'b';
            ASSERT_EQ(map.find(other), map.end()) << "length " << len << ", byte " << at;
            ASSERT_TRUE(map.emplace(other, static_cast<int>(at)).second) << "length " << len << ", byte " << at;
        }
        // The same bytes one shorter or longer, and with a NUL added.
        map.emplace(std::string(len + 1, 'a'), 1000);
        map.emplace(base + '\0', 1001);
        ASSERT_EQ(map.size(), len + 3);
        EXPECT_EQ(map.at(base), -1);
        for (size_t at = 0; at < len; ++at) {
            std::string other = base;
            other[at] = 'b';
            EXPECT_EQ(map.at(other), static_cast<int>(at)) << "length " << len << ", byte " << at;
        }
        EXPECT_EQ(map.at(std::string(len + 1, 'a')), 1000);
        EXPECT_EQ(map.at(base + '\0'), 1001);
    }
}

// Small tables grow and erase often, so clusters wrap around the end and the
// entries after an erased one are shifted back: every step is checked.
TEST(RouteMapTest, RandomInsertsErasesAndLookupsAgreeWithStdMap) {
    std::mt19937 rng(7);
    const char* folders[] = {"", "Formak/", "Formak/Prefabs/", "Formak/UI/Prefabs/Windows/Battle/"};
    auto route = [&] {
        std::string r = folders[rng() % 4];
        r += "Card" + std::to_string(rng() % 300);
        return r;
    };
    RouteMap<int> map;
    std::map<std::string, int> model;
    for (int step = 0; step < 20000; ++step) {
        const std::string r = route();
        switch (rng() % 3) {
            case 0: {
                const bool added = map.emplace(r, step).second;
                ASSERT_EQ(added, model.emplace(r, step).second) << r;
                break;
            }
            case 1:
                ASSERT_EQ(map.erase(r), model.erase(r)) << r;
                break;
            default: {
                auto it = map.find(r);
                auto m = model.find(r);
                ASSERT_EQ(it == map.end(), m == model.end()) << r;
                if (m != model.end()) {
                    ASSERT_EQ(it->second, m->second) << r;
                }
            }
        }
        ASSERT_EQ(map.size(), model.size());
        if (step % 1000 == 0) {
            std::map<std::string, int> seen;
            for (const auto& [k, v] : map) seen.emplace(k, v);
            ASSERT_EQ(seen, model);
        }
        if (step == 10000) {
            map.clear();
            model.clear();
        }
    }
}

TEST(RouteMapTest, EraseLetsGoOfTheValueAndAtRefusesAMissingRoute) {
    RouteMap<std::shared_ptr<int>> map;
    auto value = std::make_shared<int>(1);
    std::weak_ptr<int> watch = value;
    map.emplace("Formak/Prefabs/Card", std::move(value));
    EXPECT_FALSE(map.emplace("Formak/Prefabs/Card", std::make_shared<int>(2)).second);
    EXPECT_EQ(*map.at("Formak/Prefabs/Card"), 1);
    EXPECT_EQ(map.erase("Formak/Prefabs/Card"), 1u);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(map.lookup("Formak/Prefabs/Card"), nullptr);
    EXPECT_THROW(map.at("Formak/Prefabs/Card"), std::out_of_range);
    EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace mv::test
