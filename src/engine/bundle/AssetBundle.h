#pragma once
// A loaded asset bundle: a ZIP file in our bundle format (docs/bundles.md) whose
// entries are named assets. Loading reads only the directory and "bundle.json";
// each asset is imported from its entry on first request, through the asset-kind
// registry (engine/scene/AssetImport.h) by the kind the bundle's list gives, and
// kept until the bundle is unloaded. Object templates never wake (as built-in
// ones); scenes become loadable by name through SceneManager while the bundle is
// loaded. Main thread only.
//
// A failure (a missing, corrupt or truncated file, a broken list, an entry that
// does not read back) gives null and one error line naming the file and why:
// logged here, or, when the caller passes `error`, left to the caller to report
// (with what it knows, such as whose dependency the file is). No exception
// leaves these calls.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bundle/BundleFormat.h"
#include "engine/core/AsyncOperation.h"
#include "engine/core/Object.h"
#include "engine/core/TypeRegistry.h"

namespace mv {

class AssetBundleCreateRequest;
class AssetBundleRequest;
class ZipArchive;

class AssetBundle : public Object {
public:
    MV_CLASS(AssetBundle, Object)

    AssetBundle();
    ~AssetBundle() override;

    // Loads at once from a file path, or from an entry of an install package
    // ("jar:file://PACKAGE!/assets/AssetBundles/ui").
    static AssetBundle* LoadFromFile(const std::string& path, std::string* error = nullptr);
    // From bytes held in memory; `shown` names them in messages.
    static AssetBundle* LoadFromMemory(std::string bytes, const std::string& shown, std::string* error = nullptr);
    // Fetches the URL with the engine's web request ("file://", "jar:file://",
    // "http(s)://") and loads what arrives; the request completes in a later frame,
    // with assetBundle() null and error() set on failure.
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& url);

    // Every loaded bundle, in load order; by the name its list gives.
    static std::vector<AssetBundle*> GetAllLoadedAssetBundles();
    static AssetBundle* FindLoaded(std::string_view bundleName);

    const std::string& bundleName() const { return info_.name; }
    const std::string& source() const { return source_; }
    const BundleInfo& info() const { return info_; }
    bool Contains(std::string_view assetName) const;
    // The asset's kind by the bundle's list; "" when there is no such asset.
    std::string KindOf(std::string_view assetName) const;
    std::vector<std::string> GetAllAssetNames() const;
    // Names of the scenes this bundle holds.
    std::vector<std::string> GetAllScenePaths() const;
    bool isStreamedSceneAssetBundle() const;

    // The named asset, imported on first request. With `kind` set, only an asset
    // of that kind answers. Null (logged) when it is missing or fails to import;
    // a scene is not an asset to load (SceneManager loads it by name).
    Object* LoadAsset(std::string_view assetName, std::string_view kind = {});
    // Completes in a later frame's loading phase with the same result.
    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view assetName, std::string_view kind = {});
    // Assets imported so far (live ones).
    size_t LoadedAssetCount() const;

    // Unloads the bundle and destroys it. With `unloadAllLoadedObjects` every asset
    // loaded from it is destroyed too; without, those assets live on, handed to
    // Resources, whose UnloadUnusedAssets drops them once nothing uses them.
    void Unload(bool unloadAllLoadedObjects);
    static void UnloadAllAssetBundles(bool unloadAllObjects);
    // Destroys one asset loaded from a bundle (asked for again, it is imported
    // anew). False when no loaded bundle holds it.
    static bool UnloadAsset(Object* asset);

    // The text of a scene held by any loaded bundle (the newest first), for SceneManager.
    static std::optional<std::string> FindSceneText(const std::string& sceneName, std::string* shown);

    // Engine module: completes due asynchronous requests (Loading phase); Reset
    // unloads every bundle with its assets and forgets pending requests.
    static void Step();
    static void Reset();

private:
    struct Loaded;
    static AssetBundle* Open(std::unique_ptr<ZipArchive> zip, const std::string& shown, std::string* error);
    bool ReadEntry(const std::string& file, std::string& out, std::string& error) const;
    Object* Import(const BundleAsset& asset, std::string& error);
    void DropAsset(const std::string& name, bool destroy);
    void Fail(const std::string& why) const;

    std::string source_;
    BundleInfo info_;
    std::unique_ptr<ZipArchive> zip_;
    std::map<std::string, uint64_t, std::less<>> entryIndex_;  // entry name -> ZIP index
    std::map<std::string, size_t, std::less<>> assetIndex_;    // asset name -> info_.assets
    std::map<std::string, Handle<Object>, std::less<>> loaded_;  // imported assets by name
    // What an import made along with the asset and that goes with it (a sprite's
    // texture; a sheet's texture and sprites).
    std::map<std::string, std::vector<Handle<Object>>, std::less<>> companions_;
    bool unloaded_ = false;
};

// LoadAssetAsync's request.
class AssetBundleRequest : public AsyncOperation {
public:
    MV_CLASS(AssetBundleRequest, AsyncOperation)

    AssetBundleRequest() = default;
    Object* asset() const { return asset_.Get(); }
    const std::string& assetName() const { return name_; }

private:
    friend class AssetBundle;
    std::string name_, kind_;
    Handle<AssetBundle> bundle_;
    Handle<Object> asset_;
};

// LoadFromFileAsync's request.
class AssetBundleCreateRequest : public AsyncOperation {
public:
    MV_CLASS(AssetBundleCreateRequest, AsyncOperation)

    AssetBundleCreateRequest() = default;
    AssetBundle* assetBundle() const { return bundle_.Get(); }
    const std::string& error() const { return error_; }
    const std::string& url() const { return url_; }

private:
    friend class AssetBundle;
    std::string url_, error_;
    Handle<AssetBundle> bundle_;
};

}  // namespace mv
