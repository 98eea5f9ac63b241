#pragma once
// Assets built into the install package (the game's Resources/ folder), by path,
// cached without reference counting; asynchronous loads of one path are merged.
// Main thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Delegate.h"

namespace mv {

class ResourceRequest;
class Sprite;

struct LoadingRequest {
    std::string Path;
    std::vector<Delegate<Object*>> Action;
    std::shared_ptr<ResourceRequest> Request;
};

class ResourceManager : public Component {
public:
    MV_CLASS(ResourceManager, Component)

    std::map<std::string, Handle<Object>, std::less<>> LoadPaths;
    std::map<const Object*, std::string> LoadAssets;
    std::map<std::string, std::shared_ptr<LoadingRequest>, std::less<>> AsyncLoadingQueue;
    std::map<std::string, std::shared_ptr<LoadingRequest>, std::less<>> NeedRemoveLoadingQueue;

    // A new instance of the template at `path`; null (logged) when there is none,
    // and null for an asset that is not a template.
    GameObject* LoadSync(const std::string& path);
    Sprite* LoadSprite(const std::string& path);
    void LoadAsync(const std::string& path, Delegate<Object*> onComplete);
    void UnLoad(Object* asset);
    std::string LoadText(const std::string& path);
    static bool FileExist(const std::string& path);
    static bool CreateTextFile(const std::string& path, const std::string& content);

    void Update() override;

private:
    Object* Cached(const std::string& path);
    void Remember(const std::string& path, Object* asset);
};

}  // namespace mv
