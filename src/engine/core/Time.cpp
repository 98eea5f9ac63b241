/*
 * Turns clock readings into the game's frame time and fixed time, held in one static state.
 * BeginFrame measures the frame and advances both scaled and unscaled time. The caller then
 * repeats BeginFixedStep and EndFixedStep while FixedStepDue holds, which lets fixed time catch up
 * with scaled time in equal steps. Between those two calls deltaTime and time answer with the
 * fixed values, so the same game code works in both phases.
 */
#include "engine/core/Time.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Clock.h"

namespace mv {

namespace {
struct TimeState {
    bool started = false;
    int64_t startNanos = 0;
    int64_t lastFrameNanos = 0;
    double unscaledDelta = 0;
    double delta = 0;
    double time = 0;
    double unscaledTime = 0;
    int64_t frameCount = 0;
    float timeScale = 1;
    float fixedDelta = 0.02f;
    double fixedTime = 0;
    float maxDelta = 1.0f / 3.0f;
    bool inFixed = false;
    double fixedStep = 0;  // > 0: frames advance by exactly this
};
TimeState& S() {
    static TimeState s;
    return s;
}
// The first reading of the clock becomes the zero point, whether it comes from BeginFrame or from
// realtimeSinceStartup.
void EnsureStarted() {
    auto& s = S();
    if (!s.started) {
        s.started = true;
        s.startNanos = s.lastFrameNanos = Clock::Get()->NowNanos();
    }
}
}  // namespace

void Time::Declare(TypeBuilder<Time>& t) {
    t.Module("Engine")
        .StaticProperty("deltaTime", &Time::deltaTime)
        .StaticProperty("unscaledDeltaTime", &Time::unscaledDeltaTime)
        .StaticProperty("time", &Time::time)
        .StaticProperty("unscaledTime", &Time::unscaledTime)
        .StaticProperty("realtimeSinceStartup", &Time::realtimeSinceStartup)
        .StaticProperty("frameCount", &Time::frameCount)
        .StaticProperty("timeScale", &Time::timeScale, &Time::set_timeScale)
        .StaticProperty("fixedDeltaTime", &Time::fixedDeltaTime, &Time::set_fixedDeltaTime)
        .StaticProperty("fixedTime", &Time::fixedTime)
        .StaticProperty("maximumDeltaTime", &Time::maximumDeltaTime, &Time::set_maximumDeltaTime)
        .StaticProperty("captureFramerate", &Time::captureFramerate, &Time::set_captureFramerate);
}

float Time::deltaTime() { return S().inFixed ? S().fixedDelta : static_cast<float>(S().delta); }
float Time::unscaledDeltaTime() { return static_cast<float>(S().unscaledDelta); }
double Time::time() { return S().inFixed ? S().fixedTime : S().time; }
double Time::unscaledTime() { return S().unscaledTime; }
double Time::realtimeSinceStartup() {
    EnsureStarted();
    // Subtracting as integers first keeps nanosecond differences exact before the conversion to
    // double.
    return static_cast<double>(Clock::Get()->NowNanos() - S().startNanos) * 1e-9;
}
int64_t Time::frameCount() { return S().frameCount; }

float Time::timeScale() { return S().timeScale; }
// A scale of 0 freezes time and the fixed steps while unscaled time runs on.
void Time::set_timeScale(float s) { S().timeScale = (std::isfinite(s) && s > 0) ? s : 0.0f; }
float Time::fixedDeltaTime() { return S().fixedDelta; }
void Time::set_fixedDeltaTime(float s) {
    // A step of 0 must not get in: BeginFixedStep would add nothing and FixedStepDue could stay
    // true without end.
    if (std::isfinite(s) && s > 0) S().fixedDelta = s;
}
double Time::fixedTime() { return S().fixedTime; }
float Time::maximumDeltaTime() { return S().maxDelta; }
void Time::set_maximumDeltaTime(float s) {
    if (std::isfinite(s) && s > 0) S().maxDelta = s;
}
bool Time::inFixedTimeStep() { return S().inFixed; }

int Time::captureFramerate() {
    // Rounded to whole frames: a step of 0.03 s reads back as 33.
    return S().fixedStep > 0 ? static_cast<int>(std::lround(1.0 / S().fixedStep)) : 0;
}
void Time::set_captureFramerate(int fps) { S().fixedStep = fps > 0 ? 1.0 / fps : 0.0; }
void Time::SetFixedFrameStep(double seconds) {
    S().fixedStep = (std::isfinite(seconds) && seconds > 0) ? seconds : 0.0;
}
double Time::fixedFrameStep() { return S().fixedStep; }

void Time::Reset() {
    // Anchored again at the first reading, so a clock installed after the reset counts.
    S() = TimeState{};
}

// Only fixed time is cut after a long frame; delta and time keep the full length. With a cap of
// 1/3 s, a 0.02 s step and a 2 s frame from zero, fixed time jumps to about 1.657, which leaves 17
// steps to run.
void Time::BeginFrame() {
    auto& s = S();
    EnsureStarted();
    int64_t now = Clock::Get()->NowNanos();
    double real = static_cast<double>(now - s.lastFrameNanos) * 1e-9;
    // Updated in fixed stepping too, so a switch back to real time does not bring one huge frame.
    s.lastFrameNanos = now;
    s.frameCount++;
    if (s.frameCount == 1) real = 0;  // nothing has elapsed before the first frame
    if (s.fixedStep > 0) real = s.fixedStep;  // every step is one whole frame, the first too
    if (real < 0) real = 0;
    s.unscaledDelta = real;
    s.delta = real * s.timeScale;
    s.unscaledTime += s.unscaledDelta;
    s.time += s.delta;
    // A frame far longer than the cap lets fixed time skip ahead instead of piling up.
    if (s.time - s.fixedTime > s.maxDelta + s.fixedDelta)
        s.fixedTime = s.time - s.maxDelta - s.fixedDelta * 0.5;
}

bool Time::FixedStepDue() {
    auto& s = S();
    // A small tolerance so 0.1 s of frames at a 0.02 s step gives exactly 5 steps.
    return s.fixedTime + s.fixedDelta <= s.time + 1e-7;
}

void Time::BeginFixedStep() {
    auto& s = S();
    // Advanced before the step runs, so FixedUpdate sees the time at the end of its step.
    s.fixedTime += s.fixedDelta;
    s.inFixed = true;
}

void Time::EndFixedStep() { S().inFixed = false; }

}  // namespace mv
