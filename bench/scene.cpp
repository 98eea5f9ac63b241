// Scene and template hot paths against baselines measured in the same run:
// Object::Instantiate of a 201-object template against building the same tree
// by hand in C++ (Create, SetParent, AddComponent, plain member stores), and
// LoadScene of a 201-object scene file against nlohmann::json parsing the same
// text alone. The ratios (our time / the baseline's) and their targets are
// printed after the runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/Application.h"
#include "engine/EngineTypes.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/scene/Resources.h"
#include "engine/scene/SceneManager.h"
#include "engine/core/Transform.h"
#include "support/Ratio.h"

namespace {

using namespace mv;

// Groups built by hand set only Index and Next, so they keep Weight 1 and an empty Label.
class Slot : public Component {
public:
    MV_CLASS(Slot, Component)
    int Index = 0;
    double Weight = 1;
    std::string Label;
    Vector3 Offset{};
    Handle<Slot> Next;
};

// The names given here are the keys TreeJson writes, so a renamed field must change in both
// places.
void Slot::Declare(TypeBuilder<Slot>& t) {
    t.Module("Bench")
        .Field("Index", &Slot::Index)
        .Field("Weight", &Slot::Weight)
        .Field("Label", &Slot::Label)
        .Field("Offset", &Slot::Offset)
        .Field("Next", &Slot::Next);
}

constexpr int kGroups = 20, kPerGroup = 9;  // 1 + 20 + 180 = 201 objects

// One tree text serves as the template and as the scene's only entry. BM_Instantiate_ByHand
// repeats its names, values and links in C++, so a change here must be made there too, or the two
// runs no longer compare the same work.
std::string TreeJson() {
    std::string s = R"({"name": "Board", "components": [{"type": "Slot", "Label": "board"}], "children": [)";
    for (int g = 0; g < kGroups; ++g) {
        if (g) s += ",";
        // Next refers to the group's first cell by its path from the root: group 3 writes
        // "Board/G3/C0".
        s += R"({"name": "G)" + std::to_string(g) + R"(", "components": [{"type": "Slot", "Index": )" +
             std::to_string(g) + R"(, "Next": {"ref": "Board/G)" + std::to_string(g) + R"(/C0"}}], "children": [)";
        for (int c = 0; c < kPerGroup; ++c) {
            if (c) s += ",";
            s += R"({"name": "C)" + std::to_string(c) + R"(", "transform": {"localPosition": [1, 2, 3]},
                   "components": [{"type": "Slot", "Index": )" + std::to_string(c) +
                 R"(, "Weight": 2.5, "Label": "cell", "Offset": [0, 1, 0]}]})";
        }
        s += "]}";
    }
    return s + "]}";
}

struct Workspace {
    std::filesystem::path dir;
    std::string sceneText;
    Workspace() {
        char tmpl[] = "/tmp/mv-bench-scene-XXXXXX";
        // mkdtemp replaces the X characters in place, so the path needs a writable array, not a
        // pointer to a literal.
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        std::filesystem::create_directories(dir / "Scenes");
        std::filesystem::create_directories(dir / "Resources");
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before anything loads it.
        std::ofstream(dir / "Resources/Board.json") << TreeJson();
        sceneText = "{\"objects\": [" + TreeJson() + "]}";
        std::ofstream(dir / "Scenes/Board.json") << sceneText;
        RegisterEngineTypes();
        TypeRegistry::Register<Slot>();
        SceneManager::SetSceneFolder(dir / "Scenes");
        Resources::SetRoot(dir / "Resources");
    }
    ~Workspace() { std::filesystem::remove_all(dir); }
};

// Built on the first call and destroyed after main returns. BM_Instantiate_Template relies on the
// folders and types set up here without calling W itself, so main has to call it before the
// benchmarks run.
Workspace& W() {
    static Workspace w;
    return w;
}

void BM_Instantiate_Template(benchmark::State& state) {
    // Loaded once outside the loop, so reading the template stays out of the timing.
    auto* tmpl = Resources::Load<GameObject>("Board");
    if (!tmpl) {
        state.SkipWithError("template did not load");
        return;
    }
    for (auto _ : state) {
        GameObject* copy = Object::Instantiate(tmpl);
        benchmark::DoNotOptimize(copy);
        // Destroyed inside the timed loop, as the hand-built tree is, so both figures include
        // teardown.
        Object::DestroyImmediate(copy);
    }
}
BENCHMARK(BM_Instantiate_Template);

void BM_Instantiate_ByHand(benchmark::State& state) {
    for (auto _ : state) {
        GameObject* board = GameObject::Create("Board");
        board->AddComponent<Slot>()->Label = "board";
        for (int g = 0; g < kGroups; ++g) {
            GameObject* group = GameObject::Create("G" + std::to_string(g));
            group->transform()->SetParent(board->transform(), false);
            Slot* gs = group->AddComponent<Slot>();
            gs->Index = g;
            for (int c = 0; c < kPerGroup; ++c) {
                GameObject* cell = GameObject::Create("C" + std::to_string(c));
                cell->transform()->SetParent(group->transform(), false);
                cell->transform()->set_localPosition({1, 2, 3});
                Slot* s = cell->AddComponent<Slot>();
                s->Index = c;
                s->Weight = 2.5;
                s->Label = "cell";
                s->Offset = {0, 1, 0};
                // The counterpart of the "ref" in the JSON: only cell 0 is linked, once per group.
                if (c == 0) gs->Next = Handle<Slot>(s);
            }
        }
        benchmark::DoNotOptimize(board);
        Object::DestroyImmediate(board);
    }
}
BENCHMARK(BM_Instantiate_ByHand);

void BM_LoadScene_Ours(benchmark::State& state) {
    for (auto _ : state) {
        SceneManager::LoadScene("Board");
        Application::Step();  // lets the previous copy go
    }
}
BENCHMARK(BM_LoadScene_Ours);

void BM_LoadScene_JsonParseOnly(benchmark::State& state) {
    for (auto _ : state) {
        // Opening and reading the file are timed along with the parse, since LoadScene also starts
        // from a scene name and not from text in memory.
        std::ifstream in(W().dir / "Scenes/Board.json");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc);
        Application::Step();  // the same frame cost as ours
    }
}
BENCHMARK(BM_LoadScene_JsonParseOnly);

}  // namespace

int main(int argc, char** argv) {
    using namespace mv::bench;
    W();
    // Entries find their benchmarks by registered name, so renaming a function means changing its
    // string too. AtMost(3.0) bounds the ratio: against 100 us by hand, the template run may take
    // 300 us.
    int rc = RunWithTargets(argc, argv, {
        {"BM_Instantiate_Template", "BM_Instantiate_ByHand", AtMost(3.0), "Instantiate of 201 objects"},
        {"BM_LoadScene_Ours", "BM_LoadScene_JsonParseOnly", AtMost(2.0), "LoadScene of 201 objects"},
    });
    SceneManager::Reset();
    Resources::Reset();
    Application::ResetForTests();
    return rc;
}
