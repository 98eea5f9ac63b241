#pragma once
// The per-frame driver: raises the Lua beat events from the engine's frame loop.
//
//   UpdateBeat(deltaTime, unscaledDeltaTime)   every frame (Update)
//   LateUpdateBeat()                            after every frame's updates (LateUpdate)
//   FixedUpdateBeat(fixedDeltaTime)             every fixed step (FixedUpdate)
//
// The events are the globals the runtime's start script makes (UpdateBeat and
// the others); a listener's error is logged and the other listeners still run.
#include <memory>

#include "engine/core/Component.h"
#include "lua/LuaAnchor.h"

namespace mv {

class LuaVm;

class FrameDriver : public Component {
public:
    void SetVm(LuaVm* vm);
    LuaVm* Vm() const;

    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;

    // Raises one beat event now (what the frame hooks do).
    void Beat(const char* eventName, int nargs, const double* args);

private:
    std::shared_ptr<LuaAnchor> anchor_;
};

}  // namespace mv
