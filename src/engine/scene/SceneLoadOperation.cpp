/*
 * Exposes the scene name and error text of a load as properties, both without a setter.
 */
#include "engine/scene/SceneLoadOperation.h"

namespace mv {

void SceneLoadOperation::Declare(TypeBuilder<SceneLoadOperation>& t) {
    t.Module("Engine")
        .Property("sceneName", [](SceneLoadOperation& o) { return o.sceneName(); })
        .Property("error", [](SceneLoadOperation& o) { return o.error(); });
}

}  // namespace mv
