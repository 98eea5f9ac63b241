/*
 * Resets the engine's global state around each test and drives it frame by frame on a clock that
 * moves only when told to. EngineTest installs the clock and the log sink after the reset, and
 * Frame then advances time and steps the application. A Recorder on an object turns the hooks
 * called in those steps into strings in a vector owned by the test.
 */
#pragma once
// A clean engine per test: everything torn down, a manual clock, a memory log.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Clock.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"

namespace mv::test {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::ResetForTests();
        clock = std::make_shared<ManualClock>();
        Clock::Set(clock);
        log = std::make_shared<MemorySink>();
        Log::AddSink(log);
    }
    void TearDown() override {
        Application::ResetForTests();
        // The sink goes last, so whatever the reset logs still reaches it.
        Log::RemoveSink(log);
    }
    // One frame after `seconds` of clock time.
    void Frame(double seconds = 1.0 / 60) {
        // Time moves before the step, so the frame runs at the new time.
        clock->AdvanceSeconds(seconds);
        Application::Step();
    }

    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<MemorySink> log;
};

// Records every lifecycle call as "<object>.<Hook>" into a shared journal.
class Recorder : public Component {
public:
    std::vector<std::string>* journal = nullptr;
    std::string tagName;
    // Calls made while journal is null are dropped. An empty tagName falls back to the object's
    // name, giving "hero.Awake" for an object called hero.
    void Note(const char* hook) {
        if (journal) journal->push_back((tagName.empty() ? gameObject()->name() : tagName) + "." + hook);
    }
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void FixedUpdate() override { Note("FixedUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void OnGUI() override { Note("OnGUI"); }
    void OnApplicationFocus(bool f) override { Note(f ? "Focus(true)" : "Focus(false)"); }
    void OnApplicationPause(bool p) override { Note(p ? "Pause(true)" : "Pause(false)"); }
    void OnApplicationQuit() override { Note("Quit"); }
};

}  // namespace mv::test
