/*
 * Reads scenes into dormant objects and then switches the active scene over to them, either at
 * once or from a queue that Step advances. Reading ends before Activate touches the active scene,
 * so a failed read changes nothing there. The old scene then waits in a list until its last root
 * is gone. The functions share one State, and InstallLink connects them to the engine: it lets
 * GameObject report root changes and has the Loading phase call Step.
 */
#include "engine/scene/SceneManager.h"

#include <deque>

#include "engine/core/Application.h"
#include "engine/core/EngineModule.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/ObjectLifetime.h"
#include "engine/scene/Resources.h"
#include "engine/scene/Scene.h"
#include "engine/core/SceneLink.h"
#include "engine/scene/SceneLoadError.h"
#include "engine/scene/SceneLoadOperation.h"
#include "engine/scene/SceneReader.h"
#include "engine/core/Time.h"

namespace mv {

namespace fs = std::filesystem;

namespace {

// One queued load. Once read is true and the roots are filled, the entry is what keeps track of
// them: whoever drops it must activate them or pass them to DestroyDormant.
struct AsyncLoad {
    std::shared_ptr<SceneLoadOperation> op;
    int64_t frame;  // the frame it was asked in
    bool read = false;
    std::vector<SceneReader::Root> roots;  // dormant until activation
};

struct State {
    fs::path folder;
    std::vector<std::string> buildList;
    std::shared_ptr<Scene> active;
    std::shared_ptr<Scene> kept;
    std::vector<std::shared_ptr<Scene>> unloading;  // until their objects are gone
    std::deque<AsyncLoad> async;
    std::vector<std::pair<int, SceneManager::LoadedHook>> hooks;
    int nextHook = 1;
};

// A function-local static is built on first use, so callers need not care about the order in which
// files initialise their globals.
State& S() {
    static State s;
    return s;
}

SceneManager::SceneSource& Source() {
    static SceneManager::SceneSource source;
    return source;
}

// Keeps scene root lists current as GameObject creates, parents and destroys.
class Link : public SceneLink {
public:
    Scene* ActiveScene() override { return SceneManager::GetActiveScene(); }
    void RootAdded(GameObject* go) override {
        if (go->scene()) go->scene()->AddRoot(go);
    }
    void RootRemoved(GameObject* go, Scene* scene) override {
        if (scene) scene->RemoveRoot(go);
    }
    void KeepRoot(GameObject* go) override { SceneManager::MoveToKept(go); }
};

// The first match counts if a name is listed twice; a scene outside the build list gets -1.
int BuildIndexOf(const std::string& name) {
    const auto& list = S().buildList;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == name) return static_cast<int>(i);
    return -1;
}

std::string Shown(const std::string& name) { return "Scenes/" + name + ".json"; }

// Reads and builds a scene file; the objects come back dormant and in no scene.
std::vector<SceneReader::Root> ReadScene(const std::string& name) {
    // The name is joined to the folder as a file name below, so separators, colons, the two dot
    // names and a NUL are refused before the source or the folder is asked.
    const bool plain = !name.empty() && name != "." && name != ".." &&
                       name.find_first_of("/\\:") == std::string::npos && name.find('\0') == std::string::npos;
    if (!plain) throw SceneLoadError("Scenes", "invalid scene name \"" + name + "\"");
    if (Source()) {
        std::string shown;
        // Only nullopt falls through to the folder. Text that was found is final: if it does not
        // parse, the error is thrown and the folder is not tried.
        if (auto text = Source()(name, shown)) {
            SceneReader reader(shown);
            return reader.BuildScene(SceneReader::ParseText(*text, shown));
        }
    }
    const fs::path file = S().folder / (name + ".json");
    // With an error code is_regular_file returns false instead of throwing, so a file system error
    // also ends as "not found".
    std::error_code ec;
    if (S().folder.empty() || !fs::is_regular_file(file, ec))
        throw SceneLoadError(Shown(name), "scene \"" + name + "\" not found");
    SceneReader reader(Shown(name));
    return reader.BuildScene(SceneReader::ParseFile(file, Shown(name)));
}

// Dormant roots are in no scene yet, so destroying the roots of the known scenes would not reach
// them.
void DestroyDormant(std::vector<SceneReader::Root>& roots) {
    for (auto& r : roots) Object::DestroyImmediate(r.object);
    roots.clear();
}

}  // namespace

// Stands outside the unnamed namespace because the friend declaration in SceneManager names
// mv::SceneSwitch. It gives Activate access to the private MarkUnloaded.
struct SceneSwitch {
    static void Unloaded(Scene& scene) { SceneManager::MarkUnloaded(scene); }
};

namespace {

// Single mode: the old scene's objects go at the end of the frame, the new
// scene becomes active and its objects wake, then the hooks run.
void Activate(const std::string& name, std::vector<SceneReader::Root>& roots) {
    State& s = S();
    if (s.active) {
        SceneSwitch::Unloaded(*s.active);
        // roots() returns a copy, so the loop does not depend on what happens to the scene's own
        // list meanwhile.
        for (GameObject* go : s.active->roots()) Object::Destroy(go);
        s.unloading.push_back(std::move(s.active));
    }
    // The local reference keeps the scene valid for the hooks even if one of them switches scenes
    // again.
    auto scene = std::make_shared<Scene>(name, Shown(name), BuildIndexOf(name));
    // Set before anything wakes, so code that runs on waking and asks for the active scene gets
    // the new one.
    s.active = scene;
    // All roots join the scene before the first one wakes; otherwise the first would see an
    // incomplete root list.
    for (auto& r : roots) {
        ObjectLifetime::AddRoot(r.object);
        scene->AddRoot(r.object);
    }
    // Waking one root can mark a later one for destruction, and that one is then left asleep.
    // Roots authored as inactive stay so as well.
    for (auto& r : roots)
        if (r.active && !r.object->IsDestroying()) r.object->SetActive(true);
    roots.clear();
    // The loop runs over a copy, so a hook may add or remove hooks. One added meanwhile is first
    // called at the next load, one removed meanwhile is still called in this round.
    auto hooks = s.hooks;
    for (auto& [id, fn] : hooks) fn(*scene);
}

}  // namespace

void SceneManager::MarkUnloaded(Scene& scene) { scene.loaded_ = false; }

void SceneManager::Declare(TypeBuilder<SceneManager>& t) {
    t.Module("Engine")
        // Scripts get a logged error and false rather than an exception.
        .Static("LoadScene",
                [](Variant which) {
                    try {
                        // A number is taken as a build index, anything else as a scene name.
                        if (which.IsNumber())
                            LoadScene(static_cast<int>(which.AsInt()));
                        else
                            LoadScene(which.AsString());
                        return true;
                    } catch (const SceneLoadError& e) {
                        LogError(e.what());
                        return false;
                    }
                })
        .Static("LoadSceneAsync", [](std::string name) { return LoadSceneAsync(name); })
        .Static("GetActiveScene", []() { return GetActiveSceneRef(); })
        .StaticProperty("sceneCount", []() { return sceneCount(); });
}

void SceneManager::InstallLink() {
    // The installed link doubles as the mark that this has run, so repeated calls do not install
    // the two modules again.
    if (dynamic_cast<Link*>(SceneLink::Get())) return;
    SceneLink::Install(std::make_shared<Link>());
    EngineModules::Install(std::make_unique<FunctionModule>(
        "Scenes", std::initializer_list<FramePhase>{FramePhase::Loading}, [](FramePhase) { SceneManager::Step(); },
        &SceneManager::Reset));
    EngineModules::Install(std::make_unique<FunctionModule>(
        "Resources", std::initializer_list<FramePhase>{FramePhase::Loading}, [](FramePhase) { Resources::Step(); },
        &Resources::Reset));
}

void SceneManager::SetSceneSource(SceneSource source) { Source() = std::move(source); }

void SceneManager::SetSceneFolder(fs::path folder) {
    InstallLink();
    S().folder = std::move(folder);
}
const fs::path& SceneManager::SceneFolder() { return S().folder; }
void SceneManager::SetBuildList(std::vector<std::string> names) { S().buildList = std::move(names); }
const std::vector<std::string>& SceneManager::BuildList() { return S().buildList; }
std::string SceneManager::BootScene() { return S().buildList.empty() ? std::string() : S().buildList.front(); }

std::shared_ptr<Scene> SceneManager::GetActiveSceneRef() {
    State& s = S();
    // Created on demand, also after Reset has dropped the former one, which is why callers need no
    // null check.
    if (!s.active) s.active = std::make_shared<Scene>("Untitled", "", -1);
    return s.active;
}

Scene* SceneManager::GetActiveScene() { return GetActiveSceneRef().get(); }

// Activate destroys only the roots of the active scene, so objects moved here outlive a switch.
Scene* SceneManager::KeptScene() {
    State& s = S();
    if (!s.kept) s.kept = std::make_shared<Scene>("DontDestroyOnLoad", "", -1);
    return s.kept.get();
}

std::vector<Scene*> SceneManager::LoadedScenes() { return {GetActiveScene()}; }
// Agrees with LoadedScenes, which returns the active scene alone and creates it if there is none.
int SceneManager::sceneCount() { return 1; }

void SceneManager::LoadScene(const std::string& name) {
    InstallLink();
    auto roots = ReadScene(name);
    Activate(name, roots);
}

void SceneManager::LoadScene(int buildIndex) {
    const auto& list = S().buildList;
    if (buildIndex < 0 || static_cast<size_t>(buildIndex) >= list.size())
        throw SceneLoadError("Scenes", "no scene at build index " + std::to_string(buildIndex));
    LoadScene(list[static_cast<size_t>(buildIndex)]);
}

// Only queues the request. An invalid name or a missing file shows up later in Step as the
// operation's error, not as an exception here.
std::shared_ptr<SceneLoadOperation> SceneManager::LoadSceneAsync(const std::string& name) {
    auto op = std::make_shared<SceneLoadOperation>(name);
    S().async.push_back({op, Time::frameCount(), false, {}});
    return op;
}

int SceneManager::AddSceneLoadedHook(LoadedHook hook) {
    // The counter runs on across Reset, so an old id cannot remove a hook that was added later.
    int id = S().nextHook++;
    S().hooks.emplace_back(id, std::move(hook));
    return id;
}

void SceneManager::RemoveSceneLoadedHook(int id) {
    std::erase_if(S().hooks, [id](const auto& p) { return p.first == id; });
}

void SceneManager::MoveToKept(GameObject* root) {
    if (!root) return;
    if (root->transform()->parent()) {
        LogWarning("DontDestroyOnLoad only works for root objects: " + root->name());
        return;
    }
    // AddRoot also takes the object off the list of the scene it was in.
    KeptScene()->AddRoot(root);
}

void SceneManager::Step() {
    State& s = S();
    // A scene is let go once none of its root handles resolves to an object.
    std::erase_if(s.unloading, [](const std::shared_ptr<Scene>& sc) { return sc->roots().empty(); });
    const int64_t now = Time::frameCount();
    // One load at a time, in order; one held back by allowSceneActivation holds
    // back those behind it.
    while (!s.async.empty()) {
        AsyncLoad& load = s.async.front();
        // A load asked for in frame 10 is read in frame 11 at the earliest. This also ends the
        // loop when a hook queues another load during this step.
        if (load.frame >= now) break;
        SceneLoadOperation& op = *load.op;
        if (!load.read) {
            load.read = true;
            try {
                load.roots = ReadScene(op.sceneName());
            } catch (const SceneLoadError& e) {
                op.error_ = e.what();
                LogError(e.what());
                // Takes its own reference first, because pop_front frees the entry and with it the
                // references load and op.
                auto done = load.op;
                s.async.pop_front();
                done->SetProgress(1.0f);
                done->Complete();
                continue;
            }
            op.SetProgress(0.9f);
        }
        // The entry stays at the front with read set and its roots kept, so the next step goes
        // straight to this check without reading the file again.
        if (!op.allowSceneActivation()) break;
        // Moves what is needed out of the entry before it is freed. The queue no longer holds this
        // load while Activate runs woken code and hooks, which may queue further loads.
        auto done = load.op;
        auto roots = std::move(load.roots);
        s.async.pop_front();
        Activate(done->sceneName(), roots);
        done->SetProgress(1.0f);
        done->Complete();
    }
}

void SceneManager::Reset() {
    State& s = S();
    for (auto& load : s.async) DestroyDormant(load.roots);
    s.async.clear();
    // A list with its own references: the scenes stay alive while their objects are destroyed, so
    // a RootRemoved call arriving meanwhile still has a valid scene to work on.
    std::vector<std::shared_ptr<Scene>> all = s.unloading;
    if (s.active) all.push_back(s.active);
    if (s.kept) all.push_back(s.kept);
    for (auto& sc : all)
        for (GameObject* go : sc->roots()) Object::DestroyImmediate(go);
    s.unloading.clear();
    s.active.reset();
    s.kept.reset();
    s.hooks.clear();
    s.buildList.clear();
    s.folder.clear();
}

}  // namespace mv
