#pragma once
// A debug component that logs every lifecycle step it receives, with its object's
// name; the demo uses it to show the engine's order.
#include "engine/core/Component.h"

namespace mv {

class LifecycleLogger : public Component {
public:
    MV_CLASS(LifecycleLogger, Component)

    // Update and FixedUpdate are logged on their first call only, not every frame.
    void Awake() override { Step("Awake"); }
    void OnEnable() override { Step("OnEnable"); }
    void Start() override { Step("Start"); }
    void Update() override { Once(updated_, "Update"); }
    void LateUpdate() override { Once(lateUpdated_, "LateUpdate"); }
    void FixedUpdate() override { Once(fixedUpdated_, "FixedUpdate"); }
    void OnApplicationFocus(bool focused) override { Step(focused ? "OnApplicationFocus(true)" : "OnApplicationFocus(false)"); }
    void OnApplicationPause(bool paused) override { Step(paused ? "OnApplicationPause(true)" : "OnApplicationPause(false)"); }
    void OnApplicationQuit() override { Step("OnApplicationQuit"); }
    void OnDisable() override { Step("OnDisable"); }
    void OnDestroy() override { Step("OnDestroy"); }

private:
    void Step(const char* what);
    void Once(bool& flag, const char* what) {
        if (!flag) Step(what);
        flag = true;
    }
    bool updated_ = false;
    bool lateUpdated_ = false;
    bool fixedUpdated_ = false;
};

}  // namespace mv
