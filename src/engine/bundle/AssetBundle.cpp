/*
 * Opens ZIP bundles and turns their entries into engine objects on demand. A load passes through
 * Open, which checks the list against the archive and registers the bundle in the shared State;
 * LoadAsset then answers from loaded_ or runs Import, and DropAsset undoes what Import recorded.
 * Asynchronous work waits in the same State: a fetch finishes in its web callback, an asset
 * request when Step runs in a later frame. Unload marks the bundle, drops its assets, closes the
 * archive and destroys the bundle object, in that order.
 */
#include "engine/bundle/AssetBundle.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/io/LocalReader.h"
#include "engine/io/WebRequest.h"
#include "engine/io/ZipArchive.h"
#include "engine/render/Sprite.h"
#include "engine/scene/AssetImport.h"
#include "engine/scene/Resources.h"
#include "engine/scene/SceneLoadError.h"
#include "engine/scene/SceneReader.h"
#include "engine/scene/TextAsset.h"

namespace mv {

namespace {

// The frame is the one the request was made in. Step serves it only when the current frame is
// larger, so a request from frame 10 completes in frame 11 at the earliest.
struct PendingAsset {
    std::shared_ptr<AssetBundleRequest> request;
    int64_t frame;
};

// Kept behind a unique_ptr because the web callback holds a plain pointer to it, which must stay
// valid when the vector grows. The done flag tells Step that it may be erased.
struct PendingFetch {
    std::shared_ptr<AssetBundleCreateRequest> request;
    std::unique_ptr<WebRequest> web;
    bool done = false;
};

struct State {
    std::vector<Handle<AssetBundle>> loaded;  // load order
    std::vector<PendingAsset> assets;
    std::vector<std::unique_ptr<PendingFetch>> fetches;
};

State& S() {
    static State s;
    return s;
}

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Keeps the trailing slash so a file name can be appended directly: "ui/icons/a.png" gives
// "ui/icons/", and "a.png" gives an empty string.
std::string FolderOf(const std::string& file) {
    size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// What an entry without a listed kind becomes: its sidecar's or extension's
// registered kind, else a template for JSON and a text asset for the rest.
std::string KindFor(const BundleAsset& a, const nlohmann::json& meta) {
    if (!a.kind.empty()) return a.kind;
    std::string kind = AssetImporters::KindOf(a.file, meta);
    if (!kind.empty()) return kind;
    // The length test leaves an entry named exactly ".json", five characters long, as text.
    return a.file.size() > 5 && a.file.ends_with(".json") ? "template" : "text";
}

// The drawing objects an import made besides the asset itself: those created
// after `mark` that the asset points to.
std::vector<Handle<Object>> CompanionsOf(Object* asset, int64_t mark) {
    std::vector<Handle<Object>> out;
    // The id test leaves out objects that existed before the import, since companions are dropped
    // together with the asset.
    auto add = [&](Object* o) {
        if (o && o != asset && o->GetInstanceID() > mark) out.emplace_back(o);
    };
    if (auto* s = dynamic_cast<Sprite*>(asset)) add(s->texture());
    if (auto* sheet = dynamic_cast<SpriteSheet*>(asset)) {
        add(sheet->texture());
        for (const auto& h : sheet->sprites()) add(h.Get());
    }
    return out;
}

int64_t NextObjectId() {
    // Ids only grow: whatever is made from here on has a larger one.
    struct Probe : Object {};
    // The probe uses up an id itself, so the comparison with the mark is strict: if the probe gets
    // 41, the import's own objects start at 42 or above.
    Probe p;
    return p.GetInstanceID();
}

// A load that fails: the reason goes to the caller when it asks for it, else to the log.
AssetBundle* Refuse(const std::string& shown, const std::string& why, std::string* error) {
    if (error)
        *error = why;
    else
        LogError("AssetBundle " + shown + ": " + why);
    return nullptr;
}

// Reads until Read gives 0, the end; a negative count is a failure, and out may then hold part of
// the data. The reported size only reserves memory, so a size of zero or less does not cut the
// read short.
bool ReadWholeUrl(const std::string& url, std::string& out, std::string& error) {
    LocalReader reader;
    if (!reader.Open(url, error)) return false;
    out.clear();
    if (reader.Size() > 0) out.reserve(static_cast<size_t>(reader.Size()));
    char buf[1 << 16];
    for (;;) {
        int64_t n = reader.Read(buf, sizeof buf, error);
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace

// The lambdas fix the signatures scripts see: they take owned strings and leave out the error and
// kind parameters. A failed LoadFromFile called this way is therefore logged.
void AssetBundle::Declare(TypeBuilder<AssetBundle>& t) {
    t.Module("Engine")
        .Static("LoadFromFile", [](std::string path) { return LoadFromFile(path); })
        .Static("LoadFromFileAsync", [](std::string url) { return LoadFromFileAsync(url); })
        .Static("GetAllLoadedAssetBundles", []() { return GetAllLoadedAssetBundles(); })
        .Static("UnloadAllAssetBundles", [](bool all) { UnloadAllAssetBundles(all); })
        .Property("bundleName", [](AssetBundle& b) { return b.bundleName(); })
        .Property("isStreamedSceneAssetBundle", &AssetBundle::isStreamedSceneAssetBundle)
        .Method("Contains", [](AssetBundle& b, std::string name) { return b.Contains(name); })
        .Method("GetAllAssetNames", &AssetBundle::GetAllAssetNames)
        .Method("GetAllScenePaths", &AssetBundle::GetAllScenePaths)
        .Method("LoadAsset", [](AssetBundle& b, std::string name) { return b.LoadAsset(name); })
        .Method("LoadAssetAsync", [](AssetBundle& b, std::string name) { return b.LoadAssetAsync(name); })
        .Method("Unload", &AssetBundle::Unload);
}

void AssetBundleRequest::Declare(TypeBuilder<AssetBundleRequest>& t) {
    t.Module("Engine").Property("asset", &AssetBundleRequest::asset);
}

// The lambda around error() returns a copy, because its deduced return type drops the reference
// into the request.
void AssetBundleCreateRequest::Declare(TypeBuilder<AssetBundleCreateRequest>& t) {
    t.Module("Engine")
        .Property("assetBundle", &AssetBundleCreateRequest::assetBundle)
        .Property("error", [](AssetBundleCreateRequest& r) { return r.error(); });
}

AssetBundle::AssetBundle() = default;

// Also clears handles that are already dead. That covers this bundle's own handle if it no longer
// resolves during destruction, and a bundle destroyed by some other way than Unload.
AssetBundle::~AssetBundle() {
    auto& l = S().loaded;
    std::erase_if(l, [this](const Handle<AssetBundle>& h) { return h.Get() == this || !h; });
}

AssetBundle* AssetBundle::LoadFromFile(const std::string& path, std::string* error) {
    std::string why;
    std::unique_ptr<ZipArchive> zip;
    // A URL the reader handles is read whole into memory and opened from that buffer; any other
    // path is opened as a file. If the read fails, zip stays null and why holds the reason, so one
    // check below covers every failure.
    if (LocalReader::Handles(path)) {
        std::string bytes;
        if (ReadWholeUrl(path, bytes, why)) zip = ZipArchive::OpenBuffer(std::move(bytes), &why);
    } else {
        zip = ZipArchive::Open(path, &why);
        // libzip names the file itself; say it once.
        if (!zip && why.starts_with(path + ": ")) why = why.substr(path.size() + 2);
    }
    if (!zip) return Refuse(path, "not a readable bundle (" + why + ")", error);
    return Open(std::move(zip), path, error);
}

AssetBundle* AssetBundle::LoadFromMemory(std::string bytes, const std::string& shown, std::string* error) {
    std::string why;
    // The archive takes over the bytes, so they are not copied and live as long as it needs them.
    auto zip = ZipArchive::OpenBuffer(std::move(bytes), &why);
    if (!zip) return Refuse(shown, "not a readable bundle (" + why + ")", error);
    return Open(std::move(zip), shown, error);
}

// Every check comes before the bundle object is made, so a refused archive leaves nothing
// registered and is closed when zip goes out of scope.
AssetBundle* AssetBundle::Open(std::unique_ptr<ZipArchive> zip, const std::string& shown, std::string* error) {
    auto fail = [&](const std::string& why) { return Refuse(shown, why, error); };
    // Folders and symbolic links are left out, so a list that names one fails below as an entry
    // the bundle does not hold. If the archive repeats a name, the first entry is kept.
    std::map<std::string, uint64_t, std::less<>> entries;
    for (const ZipEntry& e : zip->Entries())
        if (!e.isDir && !e.isSymlink) entries.emplace(e.name, e.index);
    auto infoEntry = entries.find(kBundleInfoEntry);
    if (infoEntry == entries.end()) return fail("no " + std::string(kBundleInfoEntry) + " in it");
    std::string text, why;
    if (!zip->ReadEntry(infoEntry->second, text, &why))
        return fail(std::string(kBundleInfoEntry) + " does not read back (" + why + ")");
    auto info = BundleFormat::ParseInfo(text, why);
    if (!info) return fail(std::string(kBundleInfoEntry) + ": " + why);
    // Tests only that each listed entry is present; its data is first read when the asset is
    // imported.
    for (const BundleAsset& a : info->assets)
        if (!entries.count(a.file)) return fail("its list names " + Quote(a.file) + ", which it does not hold");
    // Names must be unique among loaded bundles, because templates refer to assets of other
    // bundles by bundle name and FindLoaded returns the first match.
    if (AssetBundle* other = FindLoaded(info->name))
        return fail("a bundle named " + Quote(info->name) + " is loaded already (from " + other->source_ + ")");

    auto* b = new AssetBundle();
    b->source_ = shown;
    // Must come before the next line, which moves the name out of info.
    b->set_name(info->name);
    b->info_ = std::move(*info);
    b->zip_ = std::move(zip);
    b->entryIndex_ = std::move(entries);
    // The index stores positions in info_.assets, so that vector must not be reordered or
    // shortened afterwards. ParseInfo has refused duplicate names, so no asset is lost here.
    for (size_t i = 0; i < b->info_.assets.size(); ++i) b->assetIndex_.emplace(b->info_.assets[i].name, i);
    S().loaded.emplace_back(b);
    return b;
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& url) {
    auto req = std::make_shared<AssetBundleCreateRequest>();
    req->url_ = url;
    auto fetch = std::make_unique<PendingFetch>();
    fetch->request = req;
    fetch->web = std::make_unique<WebRequest>(url);
    // Taken before the unique_ptr moves into the queue; the fetch itself stays where it is on the
    // heap.
    PendingFetch* f = fetch.get();
    fetch->web->OnComplete([f](WebRequest& web) {
        // A second completion is ignored, so the bundle is not opened twice.
        if (f->done) return;
        f->done = true;
        if (web.GetResult() == WebResult::Success) {
            std::string why;
            // Passing why keeps the failure out of the log; it goes into the request, with the URL
            // put in front because the reason comes back without it.
            AssetBundle* b = LoadFromMemory(web.Text(), f->request->url_, &why);
            f->request->bundle_ = Handle<AssetBundle>(b);
            if (!b) f->request->error_ = f->request->url_ + ": " + why;
        } else {
            f->request->error_ = web.Error().empty() ? ToString(web.GetResult()) : web.Error();
        }
        // Comes last, so whoever waits on the request finds the bundle or the error already set.
        f->request->Complete();
    });
    // Queued before Send, so the State already owns the fetch if the completion arrives from
    // inside Send.
    S().fetches.push_back(std::move(fetch));
    f->web->Send();
    return req;
}

// Returns a fresh vector, so a caller can unload bundles while walking it even though each
// destruction edits the shared list.
std::vector<AssetBundle*> AssetBundle::GetAllLoadedAssetBundles() {
    std::vector<AssetBundle*> out;
    for (const auto& h : S().loaded)
        if (AssetBundle* b = h.Get(); b && !b->unloaded_) out.push_back(b);
    return out;
}

// A bundle marked unloaded is passed over, so its name stops resolving as soon as Unload begins.
AssetBundle* AssetBundle::FindLoaded(std::string_view bundleName) {
    for (const auto& h : S().loaded)
        if (AssetBundle* b = h.Get(); b && !b->unloaded_ && b->info_.name == bundleName) return b;
    return nullptr;
}

// Asks the list only: it is true for scenes too, and for assets whose import would fail.
bool AssetBundle::Contains(std::string_view assetName) const { return assetIndex_.count(assetName) != 0; }

std::string AssetBundle::KindOf(std::string_view assetName) const {
    auto it = assetIndex_.find(assetName);
    if (it == assetIndex_.end()) return {};
    const BundleAsset& a = info_.assets[it->second];
    if (!a.kind.empty()) return a.kind;
    std::string meta, why;
    nlohmann::json sidecar;
    // A sidecar that is missing, unreadable or broken counts as none here, while Import fails on
    // the last two. The false argument makes the parser return a discarded value instead of
    // throwing.
    if (ReadEntry(a.file + ".meta", meta, why)) sidecar = nlohmann::json::parse(meta, nullptr, false);
    return KindFor(a, sidecar.is_discarded() ? nlohmann::json() : sidecar);
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> out;
    for (const BundleAsset& a : info_.assets) out.push_back(a.name);
    return out;
}

// Only a kind written in the list counts, as in FindSceneText; an asset without one is not
// reported, whatever its sidecar says.
std::vector<std::string> AssetBundle::GetAllScenePaths() const {
    std::vector<std::string> out;
    for (const BundleAsset& a : info_.assets)
        if (a.kind == "scene") out.push_back(a.name);
    return out;
}

bool AssetBundle::isStreamedSceneAssetBundle() const {
    return std::any_of(info_.assets.begin(), info_.assets.end(), [](const BundleAsset& a) { return a.kind == "scene"; });
}

// An asset destroyed elsewhere keeps its entry until it is requested again or dropped, so dead
// handles are not counted. Companions are not counted either.
size_t AssetBundle::LoadedAssetCount() const {
    return static_cast<size_t>(std::count_if(loaded_.begin(), loaded_.end(), [](const auto& p) { return bool(p.second); }));
}

bool AssetBundle::ReadEntry(const std::string& file, std::string& out, std::string& error) const {
    auto it = entryIndex_.find(file);
    // Unload resets zip_, so a read after that fails here instead of using a null archive.
    if (it == entryIndex_.end() || !zip_) {
        error = "no entry " + Quote(file);
        return false;
    }
    if (!zip_->ReadEntry(it->second, out, &error)) {
        // The right side is built from the archive's reason before error is overwritten with the
        // longer text.
        error = "the entry " + Quote(file) + " does not read back (" + error + ")";
        return false;
    }
    return true;
}

void AssetBundle::Fail(const std::string& why) const { LogError("AssetBundle " + source_ + ": " + why); }

Object* AssetBundle::LoadAsset(std::string_view assetName, std::string_view kind) {
    if (unloaded_) {
        Fail("LoadAsset " + Quote(assetName) + " after Unload");
        return nullptr;
    }
    auto at = assetIndex_.find(assetName);
    if (at == assetIndex_.end()) {
        Fail("no asset " + Quote(assetName));
        return nullptr;
    }
    const BundleAsset& asset = info_.assets[at->second];
    // A kind mismatch gives null without a log line, unlike a missing asset. For an asset with no
    // listed kind this reads the sidecar on each call, even when the asset is cached.
    if (!kind.empty() && KindOf(asset.name) != kind) return nullptr;
    if (auto it = loaded_.find(asset.name); it != loaded_.end()) {
        if (Object* o = it->second.Get()) return o;
        DropAsset(asset.name, true);  // destroyed elsewhere: its companions go, and it imports again
    }
    std::string error;
    // A failed import leaves nothing in loaded_, so the next request tries again.
    Object* o = Import(asset, error);
    if (!o) Fail(Quote(asset.file) + ": " + error);
    return o;
}

Object* AssetBundle::Import(const BundleAsset& asset, std::string& error) {
    std::string bytes;
    if (!ReadEntry(asset.file, bytes, error)) return nullptr;
    nlohmann::json meta;
    std::string metaText, metaError;
    // The sidecar is optional, so its presence is tested first; one that exists but cannot be read
    // fails the import.
    if (entryIndex_.count(asset.file + ".meta")) {
        if (!ReadEntry(asset.file + ".meta", metaText, error)) return nullptr;
        meta = nlohmann::json::parse(metaText, nullptr, false);
        if (meta.is_discarded()) {
            error = "its .meta entry is not valid JSON";
            return nullptr;
        }
    }
    const std::string kind = KindFor(asset, meta);
    const std::string shown = source_ + ":" + asset.file;
    Object* result = nullptr;
    if (kind == "scene") {
        error = "a scene: load it by name with SceneManager";
        return nullptr;
    } else if (kind == "template") {
        SceneReader reader(shown);
        // The resolver holds a handle, which gives null once the bundle is gone. An empty bundle
        // name in a reference means this bundle.
        Handle<AssetBundle> self(this);
        reader.SetAssetResolver([self](const std::string& name, const std::string& bundle, std::string& why) -> Object* {
            AssetBundle* from = bundle.empty() ? self.Get() : FindLoaded(bundle);
            if (!from) {
                why = "the bundle " + Quote(bundle) + " is not loaded";
                return nullptr;
            }
            // "Sheet/Sprite": a sprite of a sprite sheet (asset names are one segment).
            const size_t slash = name.find('/');
            // "Hero/Idle" gives the asset "Hero" and later the sprite "Idle". Without a slash the
            // position is npos, and substr returns the whole name.
            const std::string asset = name.substr(0, slash);
            if (!from->Contains(asset)) {
                why = "no such asset in the bundle " + Quote(from->bundleName());
                return nullptr;
            }
            // May run Import again for the referenced asset, which is then cached under its own
            // bundle. A failure is logged there, and the reason set here goes to the template
            // being read.
            Object* o = from->LoadAsset(asset);
            if (o && slash != std::string::npos) {
                auto* sheet = dynamic_cast<SpriteSheet*>(o);
                o = sheet ? sheet->GetSprite(std::string_view(name).substr(slash + 1)) : nullptr;
                if (!o) why = sheet ? "the sheet has no sprite of that name" : "not a sprite sheet";
                return o;
            }
            if (!o) why = "it does not load";
            return o;
        });
        // Known before its values are read, so the template may refer to itself.
        const std::string key = asset.name;
        reader.OnStructureBuilt([this, &key](const std::vector<SceneReader::Root>& roots) {
            roots.front().object->asset_ = true;
            loaded_[key] = Handle<Object>(roots.front().object);
        });
        try {
            SceneReader::Root root = reader.BuildTemplate(SceneReader::ParseText(bytes, shown));
            root.object->activeSelf_ = root.active;
            root.object->asset_ = true;
            result = root.object;
        } catch (const SceneLoadError& e) {
            // Removes the entry the structure callback made, or the next request could find a
            // template that failed halfway.
            loaded_.erase(key);
            error = e.what();
            return nullptr;
        }
    } else if (kind == "text") {
        result = new TextAsset(asset.name, std::move(bytes));
    } else if (const AssetImporter* importer = AssetImporters::Find(kind)) {
        // Must be taken before the importer runs, or objects it creates could not be told from
        // older ones.
        const int64_t mark = NextObjectId();
        AssetSource src;
        src.path = asset.name;
        src.fileName = asset.file;
        src.bytes = std::move(bytes);
        src.meta = std::move(meta);
        const std::string folder = FolderOf(asset.file);
        // Names are relative to the entry's folder and checked after joining: in "ui/", "a.png"
        // becomes "ui/a.png", while "../a.png" becomes "ui/../a.png" and is refused. The callback
        // holds this bundle by plain pointer, so it must not be called after the bundle is
        // destroyed.
        src.readSibling = [this, folder](std::string_view name) -> std::optional<std::string> {
            std::string file = folder + std::string(name), out, why;
            if (!BundleFormat::IsSafeName(file) || !ReadEntry(file, out, why)) return std::nullopt;
            return out;
        };
        result = (*importer)(src, error);
        if (!result) return nullptr;
        // Only this branch records companions; templates and text assets have none.
        companions_[asset.name] = CompanionsOf(result, mark);
    } else {
        // An unknown kind is not a failure: the bytes, not yet moved from in this branch, are kept
        // as a text asset.
        LogWarning("AssetBundle " + source_ + ": no importer for the asset kind " + Quote(kind) + " of " +
                   Quote(asset.file) + "; loaded as raw bytes");
        result = new TextAsset(asset.name, std::move(bytes));
    }
    // A name set by the importer is kept; the list's name only fills an empty one.
    if (result->name().empty()) result->set_name(asset.name);
    loaded_[asset.name] = Handle<Object>(result);
    return result;
}

// Copies both names, since the views may not outlive the call. Nothing is checked yet: an unknown
// name is logged when Step serves the request, which then completes with a null asset.
std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string_view assetName, std::string_view kind) {
    auto req = std::make_shared<AssetBundleRequest>();
    req->name_ = std::string(assetName);
    req->kind_ = std::string(kind);
    req->bundle_ = Handle<AssetBundle>(this);
    S().assets.push_back({req, Time::frameCount()});
    return req;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (unloaded_) return;
    // Set before anything is dropped, so lookups and a second Unload made during the destruction
    // treat the bundle as gone.
    unloaded_ = true;
    // The names are copied first because DropAsset erases from loaded_, which would break a loop
    // over the map.
    std::vector<std::string> names;
    for (auto& [name, h] : loaded_) names.push_back(name);
    for (const std::string& name : names) DropAsset(name, unloadAllLoadedObjects);
    loaded_.clear();
    companions_.clear();
    zip_.reset();
    // Has to stay last, since no member may be used once the bundle is destroyed.
    Object::DestroyImmediate(this);
}

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
    for (AssetBundle* b : GetAllLoadedAssetBundles()) b->Unload(unloadAllObjects);
}

// Destroyed, or handed to Resources (which drops it once nothing uses it), with
// its companions.
void AssetBundle::DropAsset(const std::string& name, bool destroy) {
    // The objects are gathered and both map entries erased before the first one is destroyed, so
    // code run by a destruction cannot find a dying asset through this bundle.
    std::vector<Object*> drop;
    if (auto it = loaded_.find(name); it != loaded_.end()) {
        if (Object* o = it->second.Get()) drop.push_back(o);
        loaded_.erase(it);
    }
    if (auto it = companions_.find(name); it != companions_.end()) {
        for (auto& h : it->second)
            if (Object* o = h.Get()) drop.push_back(o);
        companions_.erase(it);
    }
    for (Object* o : drop) {
        if (destroy)
            Object::DestroyImmediate(o);
        else
            Resources::Adopt(o);
    }
}

// Compares only with the assets themselves, so passing a companion, such as one sprite of a sheet,
// gives false.
bool AssetBundle::UnloadAsset(Object* asset) {
    if (!asset) return false;
    for (AssetBundle* b : GetAllLoadedAssetBundles()) {
        for (auto& [name, h] : b->loaded_) {
            if (h.Get() == asset) {
                // The name is copied because DropAsset erases the map node holding the key and
                // then still needs the name for companions_. The loop must end here, as its
                // iterator is gone.
                b->DropAsset(std::string(name), true);
                return true;
            }
        }
    }
    return false;
}

std::optional<std::string> AssetBundle::FindSceneText(const std::string& sceneName, std::string* shown) {
    auto bundles = GetAllLoadedAssetBundles();
    // Walks from the newest bundle to the oldest. If A and then B were loaded and both hold
    // "Level1", B's text is returned; if B's entry does not read back, that is logged and A's is
    // tried.
    for (auto it = bundles.rbegin(); it != bundles.rend(); ++it) {
        AssetBundle* b = *it;
        auto at = b->assetIndex_.find(sceneName);
        if (at == b->assetIndex_.end() || b->info_.assets[at->second].kind != "scene") continue;
        const BundleAsset& a = b->info_.assets[at->second];
        std::string text, why;
        if (!b->ReadEntry(a.file, text, why)) {
            b->Fail(why);
            continue;
        }
        if (shown) *shown = b->source_ + ":" + a.file;
        return text;
    }
    return std::nullopt;
}

void AssetBundle::Step() {
    State& s = S();
    // Finished fetches are erased here and not in their callback, which runs while the web request
    // is still in use.
    std::erase_if(s.fetches, [](const std::unique_ptr<PendingFetch>& f) { return f->done; });
    if (s.assets.empty()) return;
    const int64_t now = Time::frameCount();
    // Due requests are moved out before any is served, because completing one may run code that
    // calls LoadAssetAsync and changes s.assets. They are served in the order they were made.
    std::vector<PendingAsset> due;
    for (auto it = s.assets.begin(); it != s.assets.end();) {
        if (it->frame < now) {
            due.push_back(std::move(*it));
            it = s.assets.erase(it);
        } else {
            ++it;
        }
    }
    for (PendingAsset& p : due) {
        AssetBundleRequest& r = *p.request;
        // If the bundle was unloaded in the meantime, the request still completes, with a null
        // asset, so nobody waits forever.
        if (AssetBundle* b = r.bundle_.Get(); b && !b->unloaded_) r.asset_ = Handle<Object>(b->LoadAsset(r.name_, r.kind_));
        r.Complete();
    }
}

void AssetBundle::Reset() {
    State& s = S();
    for (auto& f : s.fetches) f->web->Dispose();
    s.fetches.clear();
    // These requests are dropped without Complete being called on them.
    s.assets.clear();
    // Needs the loaded list, so the list is cleared only afterwards.
    UnloadAllAssetBundles(true);
    s.loaded.clear();
}

}  // namespace mv
