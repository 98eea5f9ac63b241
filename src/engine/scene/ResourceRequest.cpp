/*
 * Stores the loaded asset before completing the operation, so code run by completion can read it.
 */
#include "engine/scene/ResourceRequest.h"

namespace mv {

void ResourceRequest::Declare(TypeBuilder<ResourceRequest>& t) {
    t.Module("Engine").Property("asset", [](ResourceRequest& r) { return r.asset(); });
}

void ResourceRequest::Finish(Object* asset) {
    asset_ = Handle<Object>(asset);
    Complete();
}

}  // namespace mv
