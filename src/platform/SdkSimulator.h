#pragma once
// The channel SDK on the desktop: a script says how it answers each call (which
// native messages, after what delay), and every call the shell makes is recorded
// with its record fields (to the log, and as JSON lines to a record file).
// Answers are delivered on the main thread through the registered listener, in
// the Update phase, on unscaled game time.
//
// Script (JSON):
//   {"channel": {"type": 994, "name": "TapTap", "version": "1.0", "userId": "10001",
//                "hasExitDialog": false, "functions": [101, 102], "config": {"KEY": "value"}},
//    "permissionsGranted": true,
//    "on": {"start": [{"message": "onInitSuccess", "delay": 0.5}],
//           "login": {"sequence": [[{"message": "onLoginFailed", "data": {"msg": "busy"}}],
//                                  [{"message": "onLoginSuccess",
//                                    "data": {"userId": "1", "userToken": "t", "userName": "n"}}]]},
//           "pay": [{"message": "onPaySuccess", "data": {"orderId": "SDK-1"}}]}}
// A call's answers are a list (every call alike) or {"sequence": [list, ...]} (the
// n-th call takes the n-th list, the last repeats). An answer's argument is its
// "arg" text, else its "data" object as JSON (for pay answers "cpOrderId" and
// "extraParam" default to the order's). Calls: start (the listener registered),
// login, logout, pay, exit, exitGame, createRole, enterGame, updateRole,
// function:<n>, realNameInfo, enterRealName, permissions, showToolbar, hideToolbar.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Object.h"
#include "platform/ChannelSdk.h"

namespace mv {

class SdkSimulator : public ChannelSdk, public std::enable_shared_from_this<SdkSimulator> {
public:
    explicit SdkSimulator(nlohmann::json script);
    // Throws std::runtime_error naming the file and what is wrong.
    static std::shared_ptr<SdkSimulator> FromFile(const std::string& path);
    // Initialises successfully and logs in a test user.
    static std::shared_ptr<SdkSimulator> Default();
    // Installs it as the run's SDK, with an engine module that delivers its answers.
    static void Install(std::shared_ptr<SdkSimulator> sdk);

    // Every call as a JSON line; throws std::runtime_error when the file cannot be written.
    void RecordTo(const std::string& path);
    const std::vector<nlohmann::json>& Calls() const { return calls_; }
    // Delivers the answers that are due.
    void Step();
    void Reset();

    void SetListener(SdkListener* listener) override;
    void Login() override { Call("login"); }
    void Logout() override { Call("logout"); }
    void Pay(const OrderRecord& order, const RoleRecord& role) override;
    bool HasExitDialog() override;
    void Exit() override { Call("exit"); }
    void ExitGame() override;
    void ShowToolbar(int position) override;
    void HideToolbar() override { Call("hideToolbar"); }
    void CreateRole(const RoleRecord& role) override;
    void EnterGame(const RoleRecord& role) override;
    void UpdateRole(const RoleRecord& role) override;
    void RunFunction(int function) override;
    bool IsFunctionSupported(int function) override;
    void GetRealNameInfo() override { Call("realNameInfo"); }
    void EnterRealName() override { Call("enterRealName"); }
    void RequestPermissions() override { Call("permissions"); }
    bool CheckPermissions() override;
    std::string ChannelName() override;
    std::string ChannelVersion() override;
    int ChannelType() override;
    std::string ConfigValue(const std::string& key) override;
    std::string UserId() override;

private:
    struct Pending {
        double due;
        std::string message;
        std::string arg;
    };
    void Call(const std::string& name, nlohmann::json fields = nlohmann::json::object(),
              const OrderRecord* order = nullptr);
    const nlohmann::json& Channel() const;

    nlohmann::json script_;
    Handle<Object> listenerObject_;
    SdkListener* listener_ = nullptr;
    std::vector<Pending> pending_;
    std::vector<nlohmann::json> calls_;
    std::map<std::string, size_t> callCounts_;
    std::ofstream record_;
};

}  // namespace mv
