/*
 * Packs a source folder into asset bundles as a route map directs, and writes the manifest and
 * index files beside them. ParseRouteMap turns the map's text into ordered rules and extra
 * dependencies. Run gives each file to the first rule that matches its route, checks the
 * references between assets, and orders the dependencies. Only then does it write, so a mistake in
 * the map or in a reference is reported before the output folder is touched. Functions that can
 * fail return false with the reason in error.
 */
#include "Pack.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "engine/bundle/BundleFormat.h"
#include "engine/bundle/BundleWriter.h"
#include "engine/io/Files.h"
#include "engine/io/Md5.h"
#include "engine/scene/AssetImport.h"

namespace mv::pack {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Strips spaces and tabs only; a carriage return stays, which is why ParseRouteMap removes it
// separately. A string of nothing but blanks gives an empty one.
std::string Trim(std::string_view s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string_view::npos) return {};
    size_t b = s.find_last_not_of(" \t");
    return std::string(s.substr(a, b - a + 1));
}

// Keeps empty pieces, so "a||b" gives three and an empty text gives one. ParseRouteMap relies on
// this to count fields and lines correctly. Each piece comes back trimmed.
std::vector<std::string> Split(std::string_view s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        out.push_back(Trim(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

// "*" within one segment.
bool SegmentMatches(std::string_view p, std::string_view s) {
    if (p.empty()) return s.empty();
    // The star tries every tail of s, from all of it down to the empty one, so it also stands for
    // no characters: "a*c" takes "ac" as well as "abc".
    if (p.front() == '*') {
        for (size_t i = 0; i <= s.size(); ++i)
            if (SegmentMatches(p.substr(1), s.substr(i))) return true;
        return false;
    }
    return !s.empty() && p.front() == s.front() && SegmentMatches(p.substr(1), s.substr(1));
}

bool SegmentsMatch(const std::vector<std::string>& p, size_t i, const std::vector<std::string>& r, size_t j) {
    if (i == p.size()) return j == r.size();
    if (p[i] == "**") {
        for (size_t k = j; k <= r.size(); ++k)
            if (SegmentsMatch(p, i + 1, r, k)) return true;
        return false;
    }
    return j < r.size() && SegmentMatches(p[i], r[j]) && SegmentsMatch(p, i + 1, r, j + 1);
}

struct Asset {
    std::string file;   // relative to the source folder
    std::string route;  // the file without its extension
    std::string name;   // the route's last segment
    // Decides whether Run reads the file for references: only templates, scenes, skeletons and
    // frame clips are parsed.
    std::string kind;
    bool hasMeta = false;
    std::set<std::string> sprites;  // a sprite sheet's, from its sidecar
};

// package and line come from the rule that first filled the bundle; line serves the message about
// a later rule that disagrees.
struct Bundle {
    std::string name;
    bool package = false;
    int line = 0;
    std::vector<Asset> assets;
    // Bundles this one names itself, without what those need in turn. Being a set, it drops
    // repeats and keeps a stable order.
    std::set<std::string> direct;
};

// Whether the bundle has the asset a reference names: an asset of that name, or
// "Sheet/Sprite", a sprite its sheet lists.
bool Holds(const std::vector<Asset>& assets, const std::string& wanted) {
    // Without a slash, substr gets npos as its length and name is the whole reference.
    // "Icons/star" asks for the asset Icons whose sprite list has star.
    const size_t slash = wanted.find('/');
    const std::string name = wanted.substr(0, slash);
    return std::any_of(assets.begin(), assets.end(), [&](const Asset& a) {
        return a.name == name && (slash == std::string::npos || a.sprites.count(wanted.substr(slash + 1)));
    });
}

// The sprites a skeleton's attachments or a frame clip name; in a bundle they are
// assets of the same bundle.
void CollectSprites(const std::string& kind, const Json& doc, std::vector<std::string>& out) {
    // Frame clips list their sprites directly. In a skeleton an attachment may name one under
    // "sprite"; otherwise the attachment's own key is the sprite's name.
    if (kind == "spriteframes" && doc.contains("frames") && doc["frames"].is_array()) {
        for (const Json& f : doc["frames"])
            if (f.is_string()) out.push_back(f.get<std::string>());
    } else if (kind == "skeleton" && doc.contains("skins") && doc["skins"].is_object()) {
        for (const auto& [skin, slots] : doc["skins"].items())
            for (const auto& [slot, attachments] : slots.items())
                for (const auto& [name, a] : attachments.items())
                    out.push_back(a.is_object() && a.contains("sprite") && a["sprite"].is_string()
                                      ? a["sprite"].get<std::string>()
                                      : name);
    }
}

// Every {"asset": ..., "bundle": ...} reference of a document.
void CollectRefs(const Json& v, std::vector<std::pair<std::string, std::string>>& out) {
    // Goes down into every value, also inside an object that is itself a reference. A missing
    // bundle becomes an empty string, which Run reads as the document's own bundle.
    if (v.is_object()) {
        auto a = v.find("asset");
        if (a != v.end() && a->is_string()) {
            auto b = v.find("bundle");
            out.emplace_back(a->get<std::string>(), b != v.end() && b->is_string() ? b->get<std::string>() : "");
        }
        for (const auto& [k, x] : v.items()) CollectRefs(x, out);
    } else if (v.is_array()) {
        for (const auto& x : v) CollectRefs(x, out);
    }
}

// Gives the checksum as decimal text, not as hex.
std::string Crc32(const std::string& bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    return std::to_string(static_cast<uint32_t>(crc));
}

// 1536 bytes give "1.50". to_chars ignores the locale, so the separator is a point on every
// machine.
std::string Kilobytes(uint64_t bytes) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<double>(bytes) / 1024.0, std::chars_format::fixed, 2);
    return std::string(buf, p);
}

bool WriteText(const fs::path& path, const std::string& text, std::string& error) {
    if (!Files::CreateDirectories(path.parent_path().string(), &error)) return false;
    return Files::WriteAtomic(path.string(), text, &error);
}

}  // namespace

bool Matches(const std::string& pattern, const std::string& route) {
    return SegmentsMatch(Split(pattern, '/'), 0, Split(route, '/'), 0);
}

// Stops at the first bad line. The rules keep the order of the text, which decides between
// patterns that overlap.
bool ParseRouteMap(const std::string& text, RouteMap& out, std::string& error) {
    int lineNo = 0;
    for (const std::string& raw : Split(text, '\n')) {
        // Counted before blank lines are skipped, so messages give the line as an editor shows it.
        ++lineNo;
        std::string line = raw;
        // A hash starts a comment wherever it stands, so a pattern cannot contain one.
        if (auto hash = line.find('#'); hash != std::string::npos) line = line.substr(0, hash);
        std::erase(line, '\r');
        // Trimmed a second time, because cutting the comment can leave blanks at the end.
        line = Trim(line);
        if (line.empty()) continue;
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        if (line.rfind("depends ", 0) == 0) {
            auto colon = line.find(':');
            if (colon == std::string::npos) {
                error = where + "write \"depends BUNDLE: DEPENDENCY ...\"";
                return false;
            }
            std::string bundle = Trim(line.substr(8, colon - 8));
            if (!BundleFormat::IsSafeName(bundle)) {
                error = where + "\"" + bundle + "\" is not a bundle name";
                return false;
            }
            // Several lines for one bundle add up in the same set.
            auto& deps = out.depends[bundle];
            for (const std::string& d : Split(Trim(line.substr(colon + 1)), ' ')) {
                // Two spaces in a row produce an empty piece.
                if (d.empty()) continue;
                if (!BundleFormat::IsSafeName(d)) {
                    error = where + "\"" + d + "\" is not a bundle name";
                    return false;
                }
                deps.insert(d);
            }
            continue;
        }
        auto f = Split(line, '|');
        if (f.size() != 3) {
            error = where + "write \"PATTERN | BUNDLE | 0 or 1\"";
            return false;
        }
        if (f[0].empty() || f[0].front() == '/' || f[0].find("..") != std::string::npos) {
            error = where + "\"" + f[0] + "\" is not a route pattern";
            return false;
        }
        // Run writes the files AssetBundles and AssetBundles.manifest into the bundle folder
        // itself; a bundle of such a name would collide with them.
        if (!BundleFormat::IsSafeName(f[1]) || f[1] == "AssetBundles" || f[1].ends_with(".manifest")) {
            error = where + "\"" + f[1] + "\" is not a bundle name (or is one mv-pack writes itself)";
            return false;
        }
        if (f[2] != "0" && f[2] != "1") {
            error = where + "the third field is 1 (ships in the package) or 0, not \"" + f[2] + "\"";
            return false;
        }
        out.rules.push_back({f[0], f[1], f[2] == "1", lineNo});
    }
    return true;
}

// Works in stages: assign files to bundles, check and collect dependencies, order them, write, and
// finally clear out old bundles. Each stage relies on the checks of the one before.
bool Run(const std::string& srcFolder, const std::string& routesFile, const std::string& outFolder, Result& result,
         std::string& error) {
    auto routesText = Files::ReadText(routesFile, &error);
    if (!routesText) return false;
    RouteMap map;
    if (!ParseRouteMap(*routesText, map, error)) {
        error = routesFile + ": " + error;
        return false;
    }
    if (!Files::IsDirectory(srcFolder)) {
        error = srcFolder + ": not a folder";
        return false;
    }
    const fs::path src(srcFolder), out(outFolder);

    // Assets by route, each in the first bundle whose pattern matches.
    std::map<std::string, Bundle> bundles;
    std::map<std::string, std::string> routeOwner;  // route -> file
    for (const std::string& file : Files::ListFiles(srcFolder, &error)) {
        // Sidecars are not assets of their own; they are read and packed with the file they belong
        // to.
        if (file.ends_with(".meta")) continue;
        const std::string lastSeg = file.substr(file.find_last_of('/') + 1);
        if (lastSeg.empty() || lastSeg.front() == '.') continue;
        size_t dot = lastSeg.find_last_of('.');
        // Cuts only the last extension: "UI/icon.png" becomes "UI/icon", and "a.b.json" becomes
        // "a.b". Dots in folder names do not matter, since the search looks at the last segment
        // alone.
        std::string route = dot == std::string::npos || dot == 0 ? file : file.substr(0, file.size() - (lastSeg.size() - dot));
        const Rule* rule = nullptr;
        // The first match wins, so a special pattern must stand above a general one that also
        // covers its files.
        for (const Rule& r : map.rules)
            if (Matches(r.pattern, route)) {
                rule = &r;
                break;
            }
        if (!rule) {
            result.warnings.push_back(file + ": no line of the route map takes it; not packed");
            continue;
        }
        // Dropping the extension can make two files equal: "a.png" and "a.json" are both the route
        // "a".
        if (auto [it, fresh] = routeOwner.emplace(route, file); !fresh) {
            error = file + " and " + it->second + " would both be the route " + route;
            return false;
        }
        Asset a;
        a.file = file;
        a.route = route;
        a.name = route.substr(route.find_last_of('/') + 1);
        Json meta;
        if (Files::IsFile((src / (file + ".meta")).string())) {
            a.hasMeta = true;
            // Parses without exceptions; a failure comes back as a discarded value. An unreadable
            // sidecar gives an empty text, which is not valid JSON either and ends in the same
            // error.
            meta = Json::parse(Files::ReadText((src / (file + ".meta")).string()).value_or(""), nullptr, false);
            if (meta.is_discarded()) {
                error = file + ".meta: not valid JSON";
                return false;
            }
        }
        // Without a sidecar meta is null, so this test and the next fail and the kind comes from
        // the file. The sidecar's kind goes first, then the .json rule, then the importers, and
        // "text" takes the rest.
        if (meta.is_object() && meta.contains("sprites") && meta["sprites"].is_array())
            for (const Json& sp : meta["sprites"])
                if (sp.is_object() && sp.contains("name") && sp["name"].is_string())
                    a.sprites.insert(sp["name"].get<std::string>());
        if (meta.is_object() && meta.contains("kind") && meta["kind"].is_string())
            a.kind = meta["kind"].get<std::string>();
        else if (file.ends_with(".json"))
            a.kind = route.rfind("Scenes/", 0) == 0 ? "scene" : "template";
        else if (std::string k = AssetImporters::KindOf(file, meta); !k.empty())
            a.kind = k;
        else
            a.kind = "text";
        // "Scenes/" has 7 characters, so the search starts behind it: "Scenes/Main" passes,
        // "Scenes/Old/Main" has another slash and is refused.
        if (a.kind == "scene" && route.find('/', 7) != std::string::npos) {
            error = file + ": a scene sits directly in Scenes/ (its route is \"Scenes/\" + its name)";
            return false;
        }
        // Creates the bundle on first use; an empty name marks it as new.
        Bundle& b = bundles[rule->bundle];
        if (b.name.empty()) {
            b.name = rule->bundle;
            b.package = rule->package;
            b.line = rule->line;
        } else if (b.package != rule->package) {
            error = routesFile + ": line " + std::to_string(rule->line) + " and line " + std::to_string(b.line) +
                    " disagree on whether " + b.name + " ships in the package";
            return false;
        }
        // Within a bundle an asset goes by its last segment alone, so "UI/icon" and "Shop/icon"
        // cannot share one although their routes differ.
        for (const Asset& other : b.assets)
            if (other.name == a.name) {
                error = b.name + ": " + other.file + " and " + file + " would both be the asset " + a.name;
                return false;
            }
        b.assets.push_back(std::move(a));
    }
    // An error from listing the folder shows only here, after the loop.
    if (!error.empty()) return false;

    // Dependencies: the route map's, and those the documents' references name.
    for (auto& [name, b] : bundles) {
        for (const std::string& d : map.depends[name]) b.direct.insert(d);
        for (const Asset& a : b.assets) {
            const bool document = a.kind == "template" || a.kind == "scene";
            if (!document && a.kind != "skeleton" && a.kind != "spriteframes") continue;
            Json doc = Json::parse(Files::ReadText((src / a.file).string()).value_or(""), nullptr, false);
            if (doc.is_discarded()) {
                error = a.file + ": not valid JSON";
                return false;
            }
            if (!document) {
                std::vector<std::string> sprites;
                CollectSprites(a.kind, doc, sprites);
                for (const std::string& sprite : sprites)
                    if (!Holds(b.assets, sprite)) {
                        error = a.file + ": names the sprite " + sprite + ", which is not packed in its bundle " + name;
                        return false;
                    }
                continue;
            }
            std::vector<std::pair<std::string, std::string>> refs;
            CollectRefs(doc, refs);
            for (const auto& [asset, in] : refs) {
                // A reference without a bundle means the document's own, which must hold the asset
                // but is not recorded as a dependency of itself.
                const std::string target = in.empty() ? name : in;
                // Uses find, because the index operator would add an empty bundle for an unknown
                // name.
                auto tb = bundles.find(target);
                if (tb == bundles.end() || !Holds(tb->second.assets, asset)) {
                    error = a.file + ": refers to the asset " + asset + (in.empty() ? " of its own bundle" : " of " + in) +
                            ", which is not packed there";
                    return false;
                }
                if (target != name) b.direct.insert(target);
            }
        }
        // After this check each direct dependency is a real bundle, so the lookup by index in
        // visit below adds no entries to the map it is called from.
        for (const std::string& d : b.direct)
            if (!bundles.count(d)) {
                error = name + " depends on " + d + ", which no line of the route map fills";
                return false;
            }
    }
    // All dependencies in load order: each one after those it needs itself.
    BundleManifestData manifest;
    for (auto& [name, b] : bundles) {
        ManifestEntry e;
        e.name = name;
        std::set<std::string> done, onPath;
        const std::string& self = name;  // clang 14 cannot capture a structured binding
        // Visits depth first and lists a bundle only after all it needs. If A needs B and B needs
        // C, the entry of A lists C, then B. It is a std::function because it calls itself.
        std::function<bool(const std::string&)> visit = [&](const std::string& n) {
            if (done.count(n)) return true;
            // Meeting a bundle that is still on the current path means a circle, for which no load
            // order exists. One reached twice by separate paths is caught by done above and is
            // fine.
            if (!onPath.insert(n).second) {
                error = "the bundles " + n + " and " + self + " depend on each other";
                return false;
            }
            for (const std::string& d : bundles[n].direct)
                if (!visit(d)) return false;
            onPath.erase(n);
            done.insert(n);
            // The bundle itself is visited last and left out of its own list.
            if (n != self) e.dependencies.push_back(n);
            return true;
        };
        if (!visit(name)) return false;
        manifest.bundles.push_back(std::move(e));
    }

    const fs::path bundleDir = out / "AssetBundles";
    if (!Files::CreateDirectories(bundleDir.string(), &error)) return false;
    std::set<std::string> written;
    std::string crcList;
    std::vector<std::string> routeLines;
    for (auto& [name, b] : bundles) {
        BundleInfo info;
        info.name = name;
        // The bundle records only its direct dependencies; the full list in load order is in the
        // manifest.
        info.dependencies.assign(b.direct.begin(), b.direct.end());
        // Sorted by file, so the bundle's content does not depend on the order in which the folder
        // was listed.
        std::sort(b.assets.begin(), b.assets.end(), [](const Asset& x, const Asset& y) { return x.file < y.file; });
        for (const Asset& a : b.assets) info.assets.push_back({a.name, a.file, a.kind});
        BundleWriter writer(info);
        for (const Asset& a : b.assets) {
            writer.AddEntry(a.file, Files::ReadAll((src / a.file).string()).value_or(""));
            if (a.hasMeta)
                writer.AddEntry(a.file + ".meta", Files::ReadAll((src / (a.file + ".meta")).string()).value_or(""));
        }
        const fs::path file = bundleDir / name;
        if (!Files::CreateDirectories(file.parent_path().string(), &error) || !writer.Write(file.string(), &error))
            return false;
        written.insert(name);
        // Reads the finished file back, so size and checksums describe the bytes on disk.
        auto bytes = Files::ReadAll(file.string(), &error);
        if (!bytes) return false;
        crcList += name + "|" + Crc32(*bytes) + "|" + Kilobytes(bytes->size()) + "|" + Md5::OfString(*bytes) + "\n";
        for (const Asset& a : b.assets) routeLines.push_back(a.route + "|" + name + "|" + (b.package ? "1" : "0"));
        result.bundles.push_back(name);
    }

    // The manifest bundle, and the manifest as text beside it.
    const std::string manifestText = BundleFormat::WriteManifest(manifest);
    BundleInfo mi;
    mi.name = "AssetBundles";
    mi.assets.push_back({std::string(kManifestAssetName), "AssetBundleManifest.json", "manifest"});
    BundleWriter mw(mi);
    mw.AddEntry("AssetBundleManifest.json", manifestText);
    if (!mw.Write((bundleDir / "AssetBundles").string(), &error)) return false;
    written.insert("AssetBundles");
    if (!WriteText(bundleDir / "AssetBundles.manifest", manifestText, error)) return false;
    written.insert("AssetBundles.manifest");

    // Route lines sorted by route, whatever the bundle order.
    std::sort(routeLines.begin(), routeLines.end());
    std::string pathMatcher;
    for (const std::string& l : routeLines) pathMatcher += l + "\n";
    if (!WriteText(out / "PathMatcher.txt", pathMatcher, error)) return false;
    if (!WriteText(out / "BundleCRC.txt", crcList, error)) return false;

    // Bundles of an earlier build that this one no longer makes.
    for (const std::string& old : Files::ListFiles(bundleDir.string()))
        if (!written.count(old)) {
            // Comes after all writing, so a run that failed earlier has removed nothing. The
            // written set must therefore name every file placed in this folder, the manifest and
            // its bundle included.
            Files::Remove((bundleDir / old).string());
            result.warnings.push_back("removed " + old + ", which the route map no longer makes");
        }
    return true;
}

}  // namespace mv::pack
