#pragma once
// The managers of the shell on a facade of their own (no boot component, so no
// launch), bundle loading on, a manual clock, and the two bundle folders:
// persistent data + "/AssetBundles/" and the package's StreamingAssets/AssetBundles/.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <memory>
#include <string>

#include "app/ShellTypes.h"
#include "assets/AssetManager.h"
#include "assets/BundleManager.h"
#include "assets/LevelManager.h"
#include "assets/ResourceManager.h"
#include "core/ConstManager.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "engine/core/Application.h"
#include "engine/core/Clock.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/render/Graphics.h"
#include "engine/render/record/RecordingDevice.h"
#include "support/BundleFiles.h"
#include "support/TestSupport.h"

namespace mv::test {

class AssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterShellTypes();
        Application::ResetForTests();
        clock = std::make_shared<ManualClock>();
        Clock::Set(clock);
        Log::AddSink(log);
        // The drawing module, so the test reset ends the textures sprites come with.
        Graphics::Install(std::make_shared<RecordingDevice>());
        Application::SetPersistentDataPath(data.str());
        Application::SetDataPath(game.str());
        GameObject* holder = GameObject::Create("Facade");
        GameObject::DontDestroyOnLoad(holder);
        facade = holder->AddComponent<GameFacade>();
        facade->GetConstManager()->LoadFromBundle = true;
    }
    void TearDown() override {
        Application::ResetForTests();
        Log::RemoveSink(log);
    }

    BundleManager* bundles() const { return facade->GetManager<BundleManager>(ManagerName::Bundle); }
    AssetManager* assets() const { return facade->GetManager<AssetManager>(ManagerName::Asset); }
    ResourceManager* resources() const { return facade->GetManager<ResourceManager>(ManagerName::Resource); }
    LevelManager* levels() const { return facade->GetManager<LevelManager>(ManagerName::Level); }

    std::filesystem::path Persistent() const { return data / "AssetBundles"; }
    std::filesystem::path Package() const { return game / "StreamingAssets/AssetBundles"; }
    // The route table, as LoadSearcher would have read it.
    void Routes(const std::string& text) { bundles()->_FormakPathSearcher = BundleRoute::Parse(text); }
    // The package's manifest, then Init.
    void Manifest(const std::vector<ManifestEntry>& entries) {
        WriteManifest(Package(), entries);
        bundles()->Init();
    }
    void Frame(double seconds = 1.0 / 30) {
        clock->AdvanceSeconds(seconds);
        Application::Step();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    // Frames until `done` holds (file and URL reads finish on the transfer thread);
    // false when 20 s of real time pass first (a hang guard, not a measurement).
    bool FramesUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            Frame();
            std::this_thread::yield();
        }
        return done();
    }
    // Runs a task of the bundle manager to its end.
    void RunTask(Task t) {
        TaskHandle h = bundles()->StartTask(std::move(t));
        ASSERT_TRUE(FramesUntil([&] { return h.IsDone(); }));
    }
    // Past the 1200 s grace period after Init.
    void PassGrace() { clock->AdvanceSeconds(BundleManager::RECYCLE_TIME + 1); }

    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<MemorySink> log = std::make_shared<MemorySink>();
    TempDir game, data;
    GameFacade* facade = nullptr;
};

}  // namespace mv::test
