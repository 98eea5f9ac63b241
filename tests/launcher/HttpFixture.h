#pragma once
// A clean engine with a manual clock, a component that runs the HTTP tasks, a
// fault-injecting server on 127.0.0.1 over a temporary folder, and a frame loop
// that steps until a condition holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/Application.h"
#include "engine/core/Clock.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/io/Files.h"
#include "launcher/HTTPRequest.h"
#include "support/HttpFaultServer.h"

namespace mv::test {

class TaskRunnerComponent : public Component {};

class HttpFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = std::filesystem::temp_directory_path() / ("mv_http_srv_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_);
        server_ = new HttpFaultServer(root_.string());
    }
    static void TearDownTestSuite() {
        delete server_;
        std::filesystem::remove_all(root_);
    }
    void SetUp() override {
        ASSERT_TRUE(server_->ok());
        Application::ResetForTests();
        clock_ = std::make_shared<ManualClock>();
        Clock::Set(clock_);
        Log::AddSink(log_);
        runnerObject_ = GameObject::Create("runner");
        runner_ = runnerObject_->AddComponent<TaskRunnerComponent>();
        // A folder per test, so request counts never leak from one test to the next.
        key_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(root_ / key_);
    }
    void TearDown() override {
        Application::ResetForTests();
        Log::RemoveSink(log_);
    }
    // Serves `text` as KEY/name; returns the path relative to the server root.
    std::string Serve(const std::string& name, const std::string& text) {
        std::string rel = key_ + "/" + name;
        Files::WriteAtomic((root_ / rel).string(), text);
        return rel;
    }
    std::function<void(Task)> Runner() { return HTTPRequest::RunOn(runner_); }
    void Frame() {
        clock_->AdvanceSeconds(1.0 / 60);
        Application::Step();
    }
    // Frames until `done` holds; false after a generous real-time guard.
    bool FramesUntil(const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    static inline std::filesystem::path root_;
    static inline HttpFaultServer* server_ = nullptr;
    std::string key_;
    std::shared_ptr<ManualClock> clock_;
    std::shared_ptr<MemorySink> log_ = std::make_shared<MemorySink>();
    GameObject* runnerObject_ = nullptr;
    TaskRunnerComponent* runner_ = nullptr;
};

}  // namespace mv::test
