/*
 * Finds, loads, caches and unloads the game's resources, all through one shared state. A path is
 * cleaned, looked up in the cache and then matched to a file, which becomes a template through the
 * scene reader or another asset through the importers. Asynchronous requests queue here and run
 * through the same loading path in a later step. Unloading unused assets compares handle counts
 * with the references found in fields, so the count stored with each cache entry must be taken
 * right after its handle is set.
 */
#include "engine/scene/Resources.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/ObjectLifetime.h"
#include "engine/io/Files.h"
#include "engine/scene/AssetImport.h"
#include "engine/scene/ResourceRequest.h"
#include "engine/scene/SceneReader.h"
#include "engine/scene/TextAsset.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace mv {

namespace fs = std::filesystem;

namespace {

struct Entry {
    Handle<Object> asset;
    long baseUse = 0;  // holders of the asset's handle right after loading
};

struct Pending {
    std::string path;
    std::shared_ptr<ResourceRequest> request;
    // Frame number at the time of the request; the load runs only in a step of a later frame.
    int64_t frame;
};

struct State {
    fs::path root;
    std::map<std::string, Entry, std::less<>> cache;
    std::vector<Pending> pending;
    std::vector<std::pair<int, std::function<void()>>> hooks;
    int nextHook = 1;
    // Acts as a stack of loads in progress plus the nested ones already finished, so a failing
    // outer load can undo them.
    std::vector<std::string> loadOrder;  // template paths in the order their loads began
};

State& S() {
    static State s;
    return s;
}

std::optional<std::string> ReadWhole(const fs::path& p) { return Files::ReadAll(p.string()); }

// The error_code overload makes a missing or unreadable path count as "no file" instead of
// throwing.
bool IsFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// A file in the same folder whose name without extension is the last segment.
std::optional<fs::path> FindAnyExtension(const fs::path& wanted) {
    // A missing folder sets ec and ends the loop without a hit. A sidecar such as "Icon.png.meta"
    // has the stem "Icon.png", so asking for "Icon" does not match it.
    std::error_code ec;
    fs::path dir = wanted.parent_path();
    std::vector<fs::path> hits;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        if (it->path().stem() == wanted.filename() && it->path().has_extension()) hits.push_back(it->path());
    }
    if (hits.empty()) return std::nullopt;
    // Directory order is unspecified; sorting makes the choice repeatable. With "Icon.jpg" and
    // "Icon.png" present, "Icon" gives the jpg.
    std::sort(hits.begin(), hits.end());
    return hits.front();
}

long UseCount(const Object* o) { return o ? o->Ctl().use_count() : 0; }

// The cache holds template roots, so a reference to a component or a nested object has to be
// traced up to the root it keeps alive. Null means the object belongs to no tree, as with a text
// asset.
GameObject* TreeRoot(Object* o) {
    if (auto* c = dynamic_cast<Component*>(o)) return c->gameObject() ? TreeRoot(c->gameObject()) : nullptr;
    if (auto* g = dynamic_cast<GameObject*>(o)) return g->transform()->root()->gameObject();
    return nullptr;
}

// Adds one entry per reference, duplicates included, because the unload pass compares these counts
// with handle counts.
void CollectRefs(const Variant& v, std::vector<Object*>& out) {
    if (Object* o = v.AsObject()) out.push_back(o);
    if (const auto* a = v.AsArray())
        for (const Variant& x : *a) CollectRefs(x, out);
}

// Every object referenced by a declared field anywhere below `go`.
void CollectTreeRefs(GameObject* go, std::vector<Object*>& out) {
    for (const auto& c : go->components()) {
        const TypeInfo* type = c->Type();
        if (!type) continue;
        // Goes through Object* first so that the getter receives the address of the Object part,
        // which can differ from the component's own address.
        void* self = static_cast<void*>(static_cast<Object*>(c.get()));
        for (const FieldInfo* f : type->AllFields())
            if (!f->isStatic && f->get) CollectRefs(f->get(self), out);
    }
    for (Transform* child : go->transform()->children()) CollectTreeRefs(child->gameObject(), out);
}

// A file of a registered asset kind (by its sidecar or extension) becomes that
// asset; any other file is a text asset.
Object* ImportFile(const std::string& path, const fs::path& file, std::string bytes) {
    nlohmann::json meta;
    fs::path metaFile = file;
    metaFile += ".meta";
    if (IsFile(metaFile)) {
        // Exceptions are off, so bad JSON yields a discarded value. An unreadable or empty sidecar
        // ends there too, and the load fails rather than falling back to the extension.
        meta = nlohmann::json::parse(ReadWhole(metaFile).value_or(""), nullptr, false);
        if (meta.is_discarded()) {
            LogError("Resources/" + path + ": its .meta file is not valid JSON");
            return nullptr;
        }
    }
    const std::string fileName = file.filename().string();
    if (AssetImporters::KindOf(fileName, meta).empty()) return new TextAsset(file.stem().string(), std::move(bytes));
    AssetSource src;
    src.path = path;
    src.fileName = fileName;
    src.bytes = std::move(bytes);
    src.meta = std::move(meta);
    fs::path dir = file.parent_path();
    // The folder is captured by value because the importer may keep the source after this function
    // returns. Names pass through CleanPath, so a sibling can lie in a subfolder but not above
    // this folder.
    src.readSibling = [dir](std::string_view name) -> std::optional<std::string> {
        auto clean = Resources::CleanPath(name);
        if (!clean) return std::nullopt;
        return ReadWhole(dir / *clean);
    };
    src.loadAsset = [](std::string_view name) { return Resources::Load(name); };
    std::string error;
    Object* asset = AssetImporters::Import(src, error);
    if (!asset) LogError("Resources/" + path + " (" + fileName + "): " + error);
    return asset;
}

}  // namespace

void Resources::Declare(TypeBuilder<Resources>& t) {
    // LoadText gives an empty string for a missing file here, so callers of this binding can't
    // tell it from an empty one.
    t.Module("Engine")
        .Static("Load", [](std::string path) { return Load(path); })
        .Static("LoadText", [](std::string path) { return LoadText(path).value_or(std::string()); })
        .Static("LoadAsync", [](std::string path) { return LoadAsync(path); })
        .Static("UnloadAsset", [](Object* asset) { UnloadAsset(asset); })
        .Static("UnloadUnusedAssets", []() { UnloadUnusedAssets(); });
}

void Resources::SetRoot(fs::path folder) { S().root = std::move(folder); }
const fs::path& Resources::Root() { return S().root; }

// Rebuilds the path from its segments, dropping empty and "." ones: "Prefabs//./Card/" becomes
// "Prefabs/Card", so both spellings share a cache entry. Any ".." is refused, even in "a/../b",
// which would stay inside the root.
std::optional<std::string> Resources::CleanPath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos || path.find(':') != std::string_view::npos)
        return std::nullopt;
    std::string out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view seg = path.substr(start, end - start);
        if (seg == "..") return std::nullopt;
        if (!seg.empty() && seg != ".") {
            if (!out.empty()) out += '/';
            out += seg;
        }
        start = end + 1;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// Tries the path plus ".json" first, then the exact name, then any extension. A cached asset
// returns before the disk is touched.
Object* Resources::LoadObject(std::string_view rawPath) {
    auto path = CleanPath(rawPath);
    if (!path) {
        LogWarning("Resources: refused path \"" + std::string(rawPath) + "\" (outside the resource folder)");
        return nullptr;
    }
    State& s = S();
    if (auto it = s.cache.find(*path); it != s.cache.end()) {
        if (Object* o = it->second.asset.Get()) return o;
        s.cache.erase(it);  // destroyed by someone else: load again
    }
    if (s.root.empty()) return nullptr;
    fs::path base = s.root / *path;
    fs::path file = base;
    // Appends rather than replaces an extension, so "Card.v2" looks for "Card.v2.json".
    file += ".json";
    bool isTemplate = IsFile(file);
    if (!isTemplate) {
        if (IsFile(base)) {
            file = base;
        } else if (auto any = FindAnyExtension(base)) {
            file = *any;
        } else {
            return nullptr;
        }
        // Reached only without an appended ".json" match: a caller who wrote "Prefabs/Card.json"
        // in full still gets a template.
        isTemplate = file.extension() == ".json" && file == base;
    }

    Object* asset = nullptr;
    if (isTemplate) {
        const std::string shown = "Resources/" + fs::relative(file, s.root).generic_string();
        SceneReader reader(shown);
        SceneReader::Json doc = SceneReader::ParseFile(file, shown);
        const std::string key = *path;
        // Cached before its values are read, so the template may refer to itself.
        reader.OnStructureBuilt([&](const std::vector<SceneReader::Root>& roots) {
            Entry& e = S().cache[key];
            e.asset = Handle<Object>(roots.front().object);
            // Taken after the entry's handle is set, so the cache's own hold is included, and
            // before field values are read, so references the template makes to itself are not.
            e.baseUse = UseCount(roots.front().object);
        });
        SceneReader::Root root;
        // Everything listed from this index on was begun by this load. If Card starts at 0 and
        // loads Frame at 1, a failure in Card removes both entries, while a failure in Frame alone
        // leaves Card's.
        const size_t mark = s.loadOrder.size();
        s.loadOrder.push_back(key);
        try {
            root = reader.BuildTemplate(doc);
        } catch (...) {
            // Templates loaded on the way may point into this one: they go too.
            std::vector<Object*> drop;
            for (size_t i = mark; i < s.loadOrder.size(); ++i) {
                auto it = s.cache.find(s.loadOrder[i]);
                if (it == s.cache.end()) continue;
                // The entry at mark is the failing template itself: its cache entry goes, but only
                // the nested assets are collected for destruction.
                if (Object* o = it->second.asset.Get(); o && i != mark) drop.push_back(o);
                s.cache.erase(it);
            }
            s.loadOrder.resize(mark);
            // Destruction waits until all the entries are gone, so nothing can fetch a
            // half-removed asset from the cache meanwhile.
            for (Object* o : drop) Object::DestroyImmediate(o);
            throw;
        }
        // Nested loads stay listed until the outermost one has succeeded.
        if (mark == 0) s.loadOrder.clear();
        root.object->activeSelf_ = root.active;
        root.object->asset_ = true;
        asset = root.object;
    } else {
        auto bytes = ReadWhole(file);
        if (!bytes) return nullptr;
        asset = ImportFile(*path, file, std::move(*bytes));
        if (!asset) return nullptr;
        Entry& e = s.cache[*path];
        e.asset = Handle<Object>(asset);
        e.baseUse = UseCount(asset);
    }
    return asset;
}

// Turns a SceneLoadError into a log line and null; other exceptions still pass through.
Object* Resources::Load(std::string_view path) {
    try {
        return LoadObject(path);
    } catch (const SceneLoadError& e) {
        LogError(e.what());
        return nullptr;
    }
}

// Reads from disk on each call, without the cache or the importers, so it also returns the raw
// JSON of a template when the extension is omitted and that file sorts first.
std::optional<std::string> Resources::LoadText(std::string_view rawPath) {
    auto path = CleanPath(rawPath);
    if (!path) {
        LogWarning("Resources: refused path \"" + std::string(rawPath) + "\" (outside the resource folder)");
        return std::nullopt;
    }
    if (S().root.empty()) return std::nullopt;
    fs::path base = S().root / *path;
    if (IsFile(base)) return ReadWhole(base);
    if (auto any = FindAnyExtension(base)) return ReadWhole(*any);
    return std::nullopt;
}

std::shared_ptr<ResourceRequest> Resources::LoadAsync(std::string_view path) {
    auto req = std::make_shared<ResourceRequest>(std::string(path));
    S().pending.push_back({std::string(path), req, Time::frameCount()});
    return req;
}

void Resources::Step() {
    State& s = S();
    if (s.pending.empty()) return;
    const int64_t now = Time::frameCount();
    // Completing may start further loads; those wait for a later step.
    std::vector<Pending> due;
    // Due requests are moved out before any is finished, because finishing one may add to pending
    // and invalidate iterators. A request made in frame 10 is skipped during frame 10 and runs at
    // the first step from frame 11 on.
    for (auto it = s.pending.begin(); it != s.pending.end();) {
        if (it->frame < now) {
            due.push_back(std::move(*it));
            it = s.pending.erase(it);
        } else {
            ++it;
        }
    }
    for (Pending& p : due) p.request->Finish(Load(p.path));
}

// Scans the whole cache and matches cached objects only: a child or component of a template gives
// false.
bool Resources::IsAsset(const Object* obj) {
    if (!obj) return false;
    for (const auto& [path, e] : S().cache)
        if (e.asset.Get() == obj) return true;
    return false;
}

size_t Resources::CachedCount() {
    size_t n = 0;
    for (const auto& [path, e] : S().cache)
        if (e.asset) ++n;
    return n;
}

// The key's explicit length of 9 keeps its leading zero byte; as a plain C string it would be
// empty. The instance id then keeps adopted assets apart.
void Resources::Adopt(Object* asset) {
    if (!asset || IsAsset(asset)) return;
    // CleanPath refuses a zero byte, so no load can ask for an adopted asset.
    Entry& e = S().cache[std::string("\0adopted/", 9) + std::to_string(asset->GetInstanceID())];
    e.asset = Handle<Object>(asset);
    e.baseUse = UseCount(asset);
}

void Resources::UnloadAsset(Object* asset) {
    if (!asset) return;
    State& s = S();
    // Only an exact cache match is destroyed; any other object is left alone. The entry is erased
    // first, and the loop must end there because the iterator is gone.
    for (auto it = s.cache.begin(); it != s.cache.end(); ++it) {
        if (it->second.asset.Get() == asset) {
            s.cache.erase(it);
            Object::DestroyImmediate(asset);
            return;
        }
    }
}

// Works as a mark and sweep. The starting marks are the assets that live fields refer to and those
// with unexplained handles; marking spreads through the fields of used templates, and cached
// assets left unmarked are destroyed.
void Resources::UnloadUnusedAssets() {
    State& s = S();
    // Iterates over a copy, so a hook may add or remove hooks while it runs.
    auto hooks = s.hooks;
    for (auto& [id, fn] : hooks) fn();

    // What live objects refer to through their fields.
    // Every live root counts: scene objects, kept ones, those still going.
    std::vector<Object*> fromScenes;
    const std::vector<GameObject*> live = ObjectLifetime::Roots();
    for (GameObject* go : live) CollectTreeRefs(go, fromScenes);
    std::unordered_map<const Object*, long> fieldRefs;
    for (Object* o : fromScenes) ++fieldRefs[o];
    // References between templates are counted but are not starting marks. Two unused templates
    // that refer to each other therefore explain each other's handles and can both go.
    for (auto& [path, e] : s.cache) {
        if (auto* go = dynamic_cast<GameObject*>(e.asset.Get())) {
            std::vector<Object*> inner;
            CollectTreeRefs(go, inner);
            for (Object* o : inner) ++fieldRefs[o];
        }
    }
    // Handles beyond the cache's own and those fields are held from outside
    // (scripts, native code): those assets stay too.
    std::vector<Object*> work = fromScenes;
    for (auto& [path, e] : s.cache) {
        Object* o = e.asset.Get();
        // With 4 holders now, 2 right after loading and 1 field reference, 4 - 2 - 1 = 1 handle is
        // held elsewhere and the asset stays. At 0 it survives only if something used refers to
        // it.
        if (o && UseCount(o) - e.baseUse - fieldRefs[o] > 0) work.push_back(o);
    }
    std::unordered_set<const Object*> used;
    while (!work.empty()) {
        Object* o = work.back();
        work.pop_back();
        Object* key = o;
        if (GameObject* root = TreeRoot(o)) key = root;
        // Skipping trees already marked makes reference cycles end.
        if (!used.insert(key).second) continue;
        // Only cached templates are expanded here; the fields of live trees were collected at the
        // start.
        if (auto* go = dynamic_cast<GameObject*>(key); go && IsAsset(go)) CollectTreeRefs(go, work);
    }
    std::vector<Object*> drop;
    for (auto it = s.cache.begin(); it != s.cache.end();) {
        Object* o = it->second.asset.Get();
        if (o && used.count(o)) {
            ++it;
            continue;
        }
        if (o) drop.push_back(o);
        it = s.cache.erase(it);
    }
    for (Object* o : drop) Object::DestroyImmediate(o);
}

// Ids count up from 1 and are not reused, not even after Reset, so an old id can't remove a newer
// hook.
int Resources::AddUnloadUnusedHook(std::function<void()> hook) {
    int id = S().nextHook++;
    S().hooks.emplace_back(id, std::move(hook));
    return id;
}

void Resources::RemoveUnloadUnusedHook(int id) {
    auto& h = S().hooks;
    h.erase(std::remove_if(h.begin(), h.end(), [id](const auto& p) { return p.first == id; }), h.end());
}

// Objects are gathered first and destroyed after the cache, requests and hooks are cleared, so
// destruction code finds none of them. The root folder stays set.
void Resources::Reset() {
    State& s = S();
    std::vector<Object*> drop;
    for (auto& [path, e] : s.cache)
        if (Object* o = e.asset.Get()) drop.push_back(o);
    s.cache.clear();
    s.pending.clear();
    s.hooks.clear();
    for (Object* o : drop) Object::DestroyImmediate(o);
}

}  // namespace mv
