#include "core/GameConst.h"

#include "engine/core/GameObject.h"

namespace mv {

void GameConst::Declare(TypeBuilder<GameConst>& t) {
    t.Base<Component>().Module("Mistvale").Field("Version", &GameConst::Version, std::string("no version"));
}

void GameConst::Awake() { GameObject::DontDestroyOnLoad(gameObject()); }

}  // namespace mv
