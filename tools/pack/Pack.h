#pragma once
// The bundle build behind mv-pack (docs/tools.md).
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mv::pack {

// One line "PATTERN | BUNDLE | PACKAGE" of the route map.
struct Rule {
    std::string pattern;  // a route ("Formak/Icon/Hero"), "*" within a segment, "**" for any segments
    std::string bundle;
    bool package = false;
    int line = 0;
};

struct RouteMap {
    std::vector<Rule> rules;                                  // in file order; the first match wins
    std::map<std::string, std::set<std::string>> depends;     // "depends B: D1 D2" lines
};

// Parses the route map; false with "line N: why" in `error`.
bool ParseRouteMap(const std::string& text, RouteMap& out, std::string& error);
bool Matches(const std::string& pattern, const std::string& route);

struct Result {
    std::vector<std::string> bundles;  // built, by name
    std::vector<std::string> warnings;
};

// Builds OUT/AssetBundles/<bundle>..., OUT/AssetBundles/AssetBundles(.manifest),
// OUT/PathMatcher.txt and OUT/BundleCRC.txt. False with the cause in `error`.
bool Run(const std::string& srcFolder, const std::string& routesFile, const std::string& outFolder, Result& result,
         std::string& error);

}  // namespace mv::pack
