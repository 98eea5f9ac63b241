/*
 * Marks its own object, on waking, to survive scene loads.
 */
#include "net/KeepAlive.h"

#include "engine/core/GameObject.h"

namespace mv {

void KeepAlive::Declare(TypeBuilder<KeepAlive>& t) { t.Module("Mistvale"); }

void KeepAlive::Awake() { GameObject::DontDestroyOnLoad(gameObject()); }

}  // namespace mv
