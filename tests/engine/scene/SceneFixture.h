/*
 * Gives each scene test a reset engine, a temporary game folder and two components that log their
 * lifecycle. SetUp registers the component types, creates the folder, points the scene and
 * resource loaders at it and attaches a log sink; TearDown removes the sink, resets the engine and
 * deletes the folder. Probe and Marker append to one shared event list, which tests empty with
 * TakeEvents to compare exact wake order. A derived fixture must call this SetUp before it uses
 * Write, because Write needs the folder.
 */
#pragma once
// Shared by the scene, template and resource tests: a game folder in /tmp and
// a few registered components that record their lifecycle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/EngineTypes.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/scene/Resources.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneManager.h"
#include "engine/core/Transform.h"

namespace mv::scenetest {

// Being an inline function with a local static, this gives one list to the whole program, however
// many source files include the header.
inline std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
}

enum class Suit { Hearts, Spades, Clubs };

// Records Awake/OnEnable/OnDestroy with the object's name, and holds one field of
// every authorable kind.
class Probe : public Component {
public:
    MV_CLASS(Probe, Component)
    int Count = 7;
    double Ratio = 0.5;
    std::string Label = "none";
    bool Flag = true;
    Vector3 Offset{1, 2, 3};
    Vector2 Size{9, 9};
    Color Tint{1, 1, 1, 1};
    Quaternion Turn{};
    Suit Kind = Suit::Spades;
    std::vector<int> Numbers{42};
    GameObject* Target = nullptr;
    Handle<Probe> Peer;
    std::vector<GameObject*> Targets;
    Variant Anything;
    int Fixed = 3;

    // What Awake saw, to prove fields are set before components wake.
    int countAtAwake = -100;

    void Awake() override {
        // Keeps the value Count had at this moment. If Awake never ran, countAtAwake stays at
        // -100, which is neither the default 7 nor a value the tests author.
        countAtAwake = Count;
        Events().push_back("Awake " + gameObject()->name());
    }
    void OnEnable() override { Events().push_back("OnEnable " + gameObject()->name()); }
    void OnDestroy() override { Events().push_back("OnDestroy " + gameObject()->name()); }
};

// The names given here are the keys that scene and template files use, and a key that is not
// declared is reported as an unknown field. countAtAwake is left out, so a file cannot set it.
// Fixed is declared read-only, so naming it in a file is an error too.
inline void Probe::Declare(TypeBuilder<Probe>& t) {
    t.Module("Test")
        .Enum<Suit>("Suit", {{"Hearts", Suit::Hearts}, {"Spades", Suit::Spades}, {"Clubs", Suit::Clubs}})
        .Field("Count", &Probe::Count)
        .Field("Ratio", &Probe::Ratio)
        .Field("Label", &Probe::Label)
        .Field("Flag", &Probe::Flag)
        .Field("Offset", &Probe::Offset)
        .Field("Size", &Probe::Size)
        .Field("Tint", &Probe::Tint)
        .Field("Turn", &Probe::Turn)
        .Field("Kind", &Probe::Kind)
        .Field("Numbers", &Probe::Numbers)
        .Field("Target", &Probe::Target)
        .Field("Peer", &Probe::Peer)
        .Field("Targets", &Probe::Targets)
        .Field("Anything", &Probe::Anything)
        .ReadOnlyField("Fixed", &Probe::Fixed);
}

// A second component type, for component references and wake order.
class Marker : public Component {
public:
    MV_CLASS(Marker, Component)
    std::string Note;
    // Marker logs Awake alone, so an expected event list has no OnEnable entry for it.
    void Awake() override { Events().push_back("Marker.Awake " + gameObject()->name()); }
};
inline void Marker::Declare(TypeBuilder<Marker>& t) { t.Module("Test").Field("Note", &Marker::Note); }

class SceneTest : public ::testing::Test {
protected:
    static void ResetAll() {
        Application::ResetForTests();
    }
    void SetUp() override {
        ResetAll();
        RegisterEngineTypes();
        TypeRegistry::Register<Probe>();
        TypeRegistry::Register<Marker>();
        // Cleared after the reset, since a Probe destroyed by the reset would add an OnDestroy
        // entry.
        Events().clear();
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/mv-scene-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        game_ = tmpl;
        std::filesystem::create_directories(game_ / "Scenes");
        std::filesystem::create_directories(game_ / "Resources");
        SceneManager::SetSceneFolder(game_ / "Scenes");
        Resources::SetRoot(game_ / "Resources");
        log_ = std::make_shared<MemorySink>();
        Log::AddSink(log_);
    }
    void TearDown() override {
        Log::RemoveSink(log_);
        ResetAll();
        std::error_code ec;
        // The overload with an error code does not throw when a file cannot be removed, so
        // cleaning up cannot fail the test.
        std::filesystem::remove_all(game_, ec);
    }
    // Creates missing folders and replaces an existing file, which lets a test change a scene and
    // load it again. Binary mode keeps line breaks as given, and the temporary stream closes at
    // the end of the statement, so the file is complete before the next load.
    void Write(const std::string& rel, const std::string& text) {
        auto p = game_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // Copies the list before emptying it, so each call returns just the events since the previous
    // one.
    static std::vector<std::string> TakeEvents() {
        auto e = Events();
        Events().clear();
        return e;
    }

    std::filesystem::path game_;
    std::shared_ptr<MemorySink> log_;
};

}  // namespace mv::scenetest
