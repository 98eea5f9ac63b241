/*
 * Exposes the version text to scripts and keeps its object alive across scenes.
 */
#include "core/GameConst.h"

#include "engine/core/GameObject.h"

namespace mv {

void GameConst::Declare(TypeBuilder<GameConst>& t) {
    t.Module("Mistvale").Field("Version", &GameConst::Version);
}

void GameConst::Awake() { GameObject::DontDestroyOnLoad(gameObject()); }

}  // namespace mv
