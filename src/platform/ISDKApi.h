#pragma once
// What the platform manager forwards to: the channel SDK on Android and iOS, or
// the stand-in that answers with events where there is no SDK.
#include <string>

#include "engine/core/TypeRegistry.h"

namespace mv {

// The virtual destructor lets an owner delete a backend through a pointer to this interface.
class ISDKApi {
public:
    // The derived classes carry no such line of their own; their operations are bound through this
    // type.
    MV_CLASS(ISDKApi, void)
    virtual ~ISDKApi() = default;

    virtual void OnAccountLogin() = 0;
    virtual void OnAccountLogout() = 0;
    // The caller passes both store ids and the implementation picks one. The last eight parameters
    // are all strings, so the compiler will not notice two of them swapped.
    virtual void OnGamePay(const std::string& produce_id, const std::string& apple_id, const std::string& product_name,
                           double amount, int32_t count, const std::string& OrderID, const std::string& extra_params,
                           double price, const std::string& product_des, const std::string& roleID,
                           const std::string& roleName, const std::string& serverID, const std::string& serverName,
                           const std::string& roleBalance, const std::string& roleLevel,
                           const std::string& createtime) = 0;
    // Starts the exit but gives no sign that it happened: the SDK may show a dialog first, or
    // GAME_EXIT is raised for others to act on.
    virtual void OnGameExit() = 0;
    // Has no balance or level, since a new role is reported with fixed ones.
    virtual void OnCreateRole(const std::string& roleID, const std::string& roleName, const std::string& serverID,
                              const std::string& serverName, const std::string& createtime) = 0;
    // Balance and level are text and reach the SDK unparsed, so their format is up to the caller.
    virtual void OnEnterGame(const std::string& roleID, const std::string& roleName, const std::string& serverID,
                             const std::string& serverName, const std::string& roleBalance,
                             const std::string& roleLevel, const std::string& createtime) = 0;
    // Takes the same parameters in the same order as OnEnterGame; a change to one list should be
    // made in both.
    virtual void OnUpdateRole(const std::string& roleID, const std::string& roleName, const std::string& serverID,
                              const std::string& serverName, const std::string& roleBalance,
                              const std::string& roleLevel, const std::string& createtime) = 0;
    virtual std::string GetDeviceUUID() = 0;
    // True shows the toolbar and false hides it; it is not a toggle, so the caller keeps track of
    // the state.
    virtual void OpenToolBar(bool flag) = 0;
    virtual void GetRealnameInfo() = 0;
    virtual void EnterRealName() = 0;
};

// The phone platforms: the channel SDK, with the records each fills its own way.
class SdkPlatformManager : public ISDKApi {
public:
    void OnAccountLogin() override;
    void OnAccountLogout() override;
    void OnGamePay(const std::string& produce_id, const std::string& apple_id, const std::string& product_name,
                   double amount, int32_t count, const std::string& OrderID, const std::string& extra_params,
                   double price, const std::string& product_des, const std::string& roleID,
                   const std::string& roleName, const std::string& serverID, const std::string& serverName,
                   const std::string& roleBalance, const std::string& roleLevel,
                   const std::string& createtime) override;
    void OnGameExit() override;
    void OnCreateRole(const std::string& roleID, const std::string& roleName, const std::string& serverID,
                      const std::string& serverName, const std::string& createtime) override;
    void OnEnterGame(const std::string& roleID, const std::string& roleName, const std::string& serverID,
                     const std::string& serverName, const std::string& roleBalance, const std::string& roleLevel,
                     const std::string& createtime) override;
    void OnUpdateRole(const std::string& roleID, const std::string& roleName, const std::string& serverID,
                      const std::string& serverName, const std::string& roleBalance, const std::string& roleLevel,
                      const std::string& createtime) override;
    std::string GetDeviceUUID() override;
    void OpenToolBar(bool flag) override;
    void GetRealnameInfo() override;
    void EnterRealName() override;

protected:
    // Decides the store id and party name in OnGamePay and the real-name step in OnEnterGame.
    // Being pure, it keeps this class abstract, so a new phone platform must answer it. The choice
    // is made at run time, so both branches are compiled on each platform.
    virtual bool IsIos() const = 0;
};

// Orders by produce_id, sends "default" as the party name of an order, and requests the real-name
// step on entering the game.
class AndroidPlatformManager : public SdkPlatformManager {
protected:
    bool IsIos() const override { return false; }
};

// Orders by apple_id, sends "无" as the party name of an order, and enters the game without the
// real-name step.
class IosPlatformNanager : public SdkPlatformManager {
protected:
    bool IsIos() const override { return true; }
};

// Builds without the SDK: each operation answers with the event a real SDK's
// outcome would lead to, or does nothing.
class EditorPlatformManager : public ISDKApi {
public:
    void OnAccountLogin() override;
    void OnAccountLogout() override;
    // Uses produce_id alone and raises its events before returning from the call, with no SDK
    // callback in between.
    void OnGamePay(const std::string& produce_id, const std::string& apple_id, const std::string& product_name,
                   double amount, int32_t count, const std::string& OrderID, const std::string& extra_params,
                   double price, const std::string& product_des, const std::string& roleID,
                   const std::string& roleName, const std::string& serverID, const std::string& serverName,
                   const std::string& roleBalance, const std::string& roleLevel,
                   const std::string& createtime) override;
    void OnGameExit() override;
    // Role reports have no counterpart among the events, so creating, entering and updating a role
    // are empty here and a caller gets no sign of them.
    void OnCreateRole(const std::string&, const std::string&, const std::string&, const std::string&,
                      const std::string&) override {}
    void OnEnterGame(const std::string&, const std::string&, const std::string&, const std::string&,
                     const std::string&, const std::string&, const std::string&) override {}
    void OnUpdateRole(const std::string&, const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&, const std::string&) override {}
    std::string GetDeviceUUID() override;
    // Empty, like the two real-name calls below: no event follows, so a caller must not wait for
    // an answer from this backend.
    void OpenToolBar(bool) override {}
    void GetRealnameInfo() override {}
    void EnterRealName() override {}
};

}  // namespace mv
