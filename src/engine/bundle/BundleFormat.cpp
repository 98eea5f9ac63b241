/*
 * Parses and writes the two JSON documents of the bundle format, a bundle's own list and the
 * manifest of a bundle set. Both parsers start with Top, pull fields through String and Names, and
 * stop at the first fault with a message saying where it is, so a caller gets a complete result or
 * none. The writers check nothing and write what they are given.
 */
#include "engine/bundle/BundleFormat.h"

#include <set>

#include <nlohmann/json.hpp>

namespace mv {

namespace {

using Json = nlohmann::json;

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The document's top object with its "format" checked; null (and error) otherwise.
std::optional<Json> Top(std::string_view text, std::string& error) {
    // With exceptions turned off the parser returns a discarded value for bad input, so the
    // failure becomes an ordinary error text.
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) {
        error = "not valid JSON";
        return std::nullopt;
    }
    if (!doc.is_object()) {
        error = "the document is not a JSON object";
        return std::nullopt;
    }
    auto f = doc.find("format");
    // Must be an integer: a number written with a decimal point or in quotes is refused even if
    // its value matches. The type is tested before get, which would throw on a string.
    if (f == doc.end() || !f->is_number_integer() || f->get<int64_t>() != kBundleFormatVersion) {
        error = "\"format\" must be " + std::to_string(kBundleFormatVersion);
        return std::nullopt;
    }
    return doc;
}

// For required fields: a missing key and a wrong type give the same error, and out is left as it
// was.
bool String(const Json& obj, const char* key, std::string& out, std::string& error, const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) {
        error = where + ": " + Quote(key) + " must be a string";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

// The key is optional, and its absence leaves the list empty. The set only detects repeats, while
// the vector keeps the document's order, which matters for dependencies. After a failure out may
// hold the names before the bad one.
bool Names(const Json& obj, const char* key, std::vector<std::string>& out, std::string& error,
           const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    if (!it->is_array()) {
        error = where + ": " + Quote(key) + " must be an array of names";
        return false;
    }
    std::set<std::string, std::less<>> seen;
    for (const Json& n : *it) {
        if (!n.is_string() || !BundleFormat::IsSafeName(n.get_ref<const std::string&>())) {
            error = where + ": " + Quote(key) + " holds " + n.dump() + ", which is not a bundle name";
            return false;
        }
        if (!seen.insert(n.get<std::string>()).second) {
            error = where + ": " + Quote(key) + " lists " + n.dump() + " twice";
            return false;
        }
        out.push_back(n.get<std::string>());
    }
    return true;
}

}  // namespace

// Accepts relative paths with plain segments only: "ui/icons" passes, while "/ui", "ui/",
// "ui//icons" and "ui/../icons" fail. Bundle names, asset names and entry names all go through
// here, as do the sibling paths an importer asks for.
bool BundleFormat::IsSafeName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view seg = name.substr(start, end - start);
        if (seg.empty() || seg == "." || seg == "..") return false;
        // Steps past the slash. After the last segment this is size + 1, which ends the loop: for
        // "a/b", of size 3, start goes 0, 2, 4.
        start = end + 1;
    }
    // The bytes are read as unsigned so UTF-8 text passes; as a signed char, 0xC3 would be -61 and
    // count as a control character.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '\\' || c == ':') return false;
    return true;
}

std::optional<BundleInfo> BundleFormat::ParseInfo(std::string_view text, std::string& error) {
    auto doc = Top(text, error);
    if (!doc) return std::nullopt;
    BundleInfo info;
    if (!String(*doc, "name", info.name, error, "bundle")) return std::nullopt;
    if (!IsSafeName(info.name)) {
        error = "bundle: " + Quote(info.name) + " is not a bundle name";
        return std::nullopt;
    }
    if (!Names(*doc, "dependencies", info.dependencies, error, "bundle")) return std::nullopt;
    auto assets = doc->find("assets");
    if (assets == doc->end() || !assets->is_array()) {
        error = "bundle: \"assets\" must be an array";
        return std::nullopt;
    }
    // Two sets, because names and entries must each be unique: assets are looked up by name, and
    // no two may share an entry.
    std::set<std::string, std::less<>> names, files;
    for (size_t i = 0; i < assets->size(); ++i) {
        const Json& a = (*assets)[i];
        const std::string where = "asset " + std::to_string(i);
        if (!a.is_object()) {
            error = where + ": not an object";
            return std::nullopt;
        }
        BundleAsset asset;
        if (!String(a, "name", asset.name, error, where) || !String(a, "file", asset.file, error, where))
            return std::nullopt;
        // Without a kind, the entry's sidecar or its extension decides when it loads.
        if (a.contains("kind") && !String(a, "kind", asset.kind, error, where)) return std::nullopt;
        // A slash is refused because a reference such as "Hero/Idle" uses it to separate a sheet
        // from its sprite.
        if (!IsSafeName(asset.name) || asset.name.find('/') != std::string::npos) {
            error = where + ": " + Quote(asset.name) + " is not an asset name (one path segment)";
            return std::nullopt;
        }
        // The bundle's own list cannot be listed as an asset.
        if (!IsSafeName(asset.file) || asset.file == kBundleInfoEntry) {
            error = where + ": " + Quote(asset.file) + " is not an entry name";
            return std::nullopt;
        }
        // An empty kind in BundleAsset stands for no kind given, so an explicit empty string is
        // refused instead of being taken for that.
        if (a.contains("kind") && asset.kind.empty()) {
            error = where + ": \"kind\" is empty";
            return std::nullopt;
        }
        if (!names.insert(asset.name).second) {
            error = where + ": the name " + Quote(asset.name) + " is taken by an earlier asset";
            return std::nullopt;
        }
        if (!files.insert(asset.file).second) {
            error = where + ": the entry " + Quote(asset.file) + " is listed twice";
            return std::nullopt;
        }
        info.assets.push_back(std::move(asset));
    }
    return info;
}

std::string BundleFormat::WriteInfo(const BundleInfo& info) {
    Json doc = Json::object();
    doc["format"] = info.format;
    doc["name"] = info.name;
    doc["dependencies"] = info.dependencies;
    Json assets = Json::array();
    for (const BundleAsset& a : info.assets) {
        Json entry = {{"name", a.name}, {"file", a.file}};
        // Left out when empty, since ParseInfo refuses an empty kind; the asset reads back the
        // same way.
        if (!a.kind.empty()) entry["kind"] = a.kind;
        assets.push_back(std::move(entry));
    }
    doc["assets"] = std::move(assets);
    // The library sorts object keys, so equal input gives equal text. It throws if a string is not
    // valid UTF-8.
    return doc.dump(2) + "\n";
}

std::optional<BundleManifestData> BundleFormat::ParseManifest(std::string_view text, std::string& error) {
    auto doc = Top(text, error);
    if (!doc) return std::nullopt;
    auto list = doc->find("bundles");
    if (list == doc->end() || !list->is_array()) {
        error = "manifest: \"bundles\" must be an array";
        return std::nullopt;
    }
    BundleManifestData m;
    std::set<std::string, std::less<>> names;
    for (size_t i = 0; i < list->size(); ++i) {
        const Json& b = (*list)[i];
        std::string where = "manifest bundle " + std::to_string(i);
        if (!b.is_object()) {
            error = where + ": not an object";
            return std::nullopt;
        }
        ManifestEntry e;
        if (!String(b, "name", e.name, error, where)) return std::nullopt;
        if (!IsSafeName(e.name)) {
            error = where + ": " + Quote(e.name) + " is not a bundle name";
            return std::nullopt;
        }
        // Recorded before e is moved into the list below, and used again by the dependency check
        // at the end.
        if (!names.insert(e.name).second) {
            error = "manifest: " + Quote(e.name) + " is listed twice";
            return std::nullopt;
        }
        where = "manifest bundle " + Quote(e.name);
        // From here on messages name the bundle instead of giving its position, as its name is now
        // known to be valid and unique.
        if (!Names(b, "dependencies", e.dependencies, error, where)) return std::nullopt;
        m.bundles.push_back(std::move(e));
    }
    // Every dependency is a listed bundle other than the one itself: a bundle
    // held by itself would never be unloaded.
    for (const ManifestEntry& e : m.bundles) {
        // Runs after all bundles are read, since a dependency may be listed later than the bundle
        // that needs it: A may depend on B even when B comes second.
        for (const std::string& d : e.dependencies) {
            if (d == e.name) {
                error = "manifest bundle " + Quote(e.name) + " depends on itself";
                return std::nullopt;
            }
            if (!names.count(d)) {
                error = "manifest bundle " + Quote(e.name) + " depends on " + Quote(d) + ", which is not listed";
                return std::nullopt;
            }
        }
    }
    return m;
}

std::string BundleFormat::WriteManifest(const BundleManifestData& manifest) {
    Json doc = Json::object();
    doc["format"] = manifest.format;
    Json list = Json::array();
    // Each inner pair starts with a string, so the library builds an object from the braces, not
    // an array. A bundle without dependencies gets an empty array.
    for (const ManifestEntry& e : manifest.bundles) list.push_back({{"name", e.name}, {"dependencies", e.dependencies}});
    doc["bundles"] = std::move(list);
    return doc.dump(2) + "\n";
}

}  // namespace mv
