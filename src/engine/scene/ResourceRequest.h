#pragma once
// An asynchronous load of a built-in resource; asset() is set once it is done
// (null when nothing was found at the path).
#include <string>

#include "engine/core/Object.h"
#include "engine/core/AsyncOperation.h"
#include "engine/core/TypeRegistry.h"

namespace mv {

class ResourceRequest : public AsyncOperation {
public:
    MV_CLASS(ResourceRequest, AsyncOperation)

    explicit ResourceRequest(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    Object* asset() const { return asset_.Get(); }

    // Called by Resources when the load has run.
    void Finish(Object* asset);

private:
    std::string path_;
    Handle<Object> asset_;
};

}  // namespace mv
