#pragma once
// Frame time, read on the main thread. Application advances it once per frame
// from the Clock (or by exactly one frame per step in fixed stepping).
#include <cstdint>

#include "engine/core/TypeRegistry.h"

namespace mv {

class Time {
public:
    MV_CLASS(Time, void)

    // Scaled seconds of the current frame (the fixed step inside FixedUpdate).
    static float deltaTime();
    static float unscaledDeltaTime();
    // Scaled seconds since the first frame (fixedTime inside FixedUpdate).
    static double time();
    static double unscaledTime();
    // Real seconds since start, read from the Clock at the moment of the call.
    static double realtimeSinceStartup();
    // Frames begun so far; 1 during the first frame.
    static int64_t frameCount();

    static float timeScale();
    static void set_timeScale(float s);  // negative or non-finite values become 0
    static float fixedDeltaTime();
    static void set_fixedDeltaTime(float s);  // ignored unless > 0
    static double fixedTime();
    // The most game time one frame may hand to fixed steps (keeps a slow frame from
    // running hundreds of them).
    static float maximumDeltaTime();
    static void set_maximumDeltaTime(float s);
    static bool inFixedTimeStep();

    // > 0: every frame advances time by exactly 1/captureFramerate, whatever the
    // real time (headless fixed stepping). 0: real time from the Clock.
    static int captureFramerate();
    static void set_captureFramerate(int fps);
    // Same, with a fractional step in seconds; 0 turns it off.
    static void SetFixedFrameStep(double seconds);
    static double fixedFrameStep();

private:
    friend class Application;
    static void Reset();
    static void BeginFrame();
    static void BeginFixedStep();
    static void EndFixedStep();
    static bool FixedStepDue();
};

}  // namespace mv
