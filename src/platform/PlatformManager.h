#pragma once
// The one front through which the scripts use the channel SDK: login, payment,
// role reports, real-name requests, the exit dialog and the toolbar. Forwards to
// the implementation chosen once per run. Main thread only.
#include <memory>
#include <string>

#include "engine/core/Component.h"
#include "platform/ISDKApi.h"

namespace mv {

class PlatformManager : public Component {
public:
    MV_CLASS(PlatformManager, Component)

    // Chosen on first use and kept: without UseSDK the stand-in, else iOS or Android
    // by platform (the stand-in elsewhere).
    ISDKApi* CurrentPlatform();
    bool UseSDK() const;

    void OnAccountLogin() { CurrentPlatform()->OnAccountLogin(); }
    void OnAccountLogout() { CurrentPlatform()->OnAccountLogout(); }
    void OnGamePay(const std::string& produce_id, const std::string& apple_id, const std::string& product_name,
                   double amount, int32_t count, const std::string& OrderID, const std::string& extra_params,
                   double price, const std::string& product_des, const std::string& roleID,
                   const std::string& roleName, const std::string& serverID, const std::string& serverName,
                   const std::string& roleBalance, const std::string& roleLevel, const std::string& createtime);
    void OnGameExit() { CurrentPlatform()->OnGameExit(); }
    void OnCreateRole(const std::string& roleID, const std::string& roleName, const std::string& serverID,
                      const std::string& serverName, const std::string& createtime) {
        CurrentPlatform()->OnCreateRole(roleID, roleName, serverID, serverName, createtime);
    }
    void OnEnterGame(const std::string& roleID, const std::string& roleName, const std::string& serverID,
                     const std::string& serverName, const std::string& roleBalance, const std::string& roleLevel,
                     const std::string& createtime) {
        CurrentPlatform()->OnEnterGame(roleID, roleName, serverID, serverName, roleBalance, roleLevel, createtime);
    }
    void OnUpdateRole(const std::string& roleID, const std::string& roleName, const std::string& serverID,
                      const std::string& serverName, const std::string& roleBalance, const std::string& roleLevel,
                      const std::string& createtime) {
        CurrentPlatform()->OnUpdateRole(roleID, roleName, serverID, serverName, roleBalance, roleLevel, createtime);
    }
    void OpenToolBar(bool flag) { CurrentPlatform()->OpenToolBar(flag); }
    void GetRealnameInfo() { CurrentPlatform()->GetRealnameInfo(); }
    void EnterRealName() { CurrentPlatform()->EnterRealName(); }
    std::string GetDeviceID() { return CurrentPlatform()->GetDeviceUUID(); }
    void OnReponsePaySuccess();
    void ForceExit();
    void OnReponseGameExit();
    void OnIOSInit(const std::string&) {}

    // The back key (Escape) asks for the exit.
    void Update() override;

private:
    std::unique_ptr<ISDKApi> _platform;
};

}  // namespace mv
