#pragma once
// The AsyncOperation of SceneManager::LoadSceneAsync. error() is empty unless
// the load failed; a failed load completes too, and the current scene stays.
#include <string>

#include "engine/core/AsyncOperation.h"
#include "engine/core/TypeRegistry.h"

namespace mv {

class SceneLoadOperation : public AsyncOperation {
public:
    MV_CLASS(SceneLoadOperation, AsyncOperation)

    explicit SceneLoadOperation(std::string sceneName) : sceneName_(std::move(sceneName)) {}
    const std::string& sceneName() const { return sceneName_; }
    const std::string& error() const { return error_; }
    bool failed() const { return !error_.empty(); }

private:
    friend class SceneManager;
    std::string sceneName_;
    std::string error_;
};

}  // namespace mv
