#pragma once
// The channel SDK as the app sees it: the operations the platform managers call,
// and the records they hand over. The SDK itself is outside the app; on the
// desktop the SDK simulator (SdkSimulator.h) stands behind this interface. Its
// answers come back as native messages to the registered listener (SdkListener).
// Main thread only.
#include <memory>
#include <string>
#include <vector>

namespace mv {

class SdkListener;

// A payment's order, as the shell fills it.
struct OrderRecord {
    std::string goodsId;
    std::string goodsName;
    std::string goodsDescription;
    std::string quantifier;
    std::string orderId;      // the game's order id
    std::string extraParams;
    double price = 0;
    double amount = 0;
    int count = 0;
};

// A role report. Unset fields stay empty (the SDK's own defaults apply).
struct RoleRecord {
    std::string serverName, serverId, roleName, roleId, roleBalance, vipLevel, roleLevel, partyName,
        createTime, gender, power, partyId, professionId, profession, partyRoleId, partyRoleName, friendList;
};

// Function numbers of RunFunction the shell uses.
namespace SdkFunction {
inline constexpr int Forum = 101;
inline constexpr int UserCenter = 102;
inline constexpr int RealNameRegister = 105;
inline constexpr int GamePaused = 107;
inline constexpr int CustomerService = 108;
inline constexpr int GoodsInfos = 111;
}  // namespace SdkFunction

class ChannelSdk {
public:
    virtual ~ChannelSdk() = default;

    // The listener the SDK delivers its native messages to.
    virtual void SetListener(SdkListener* listener) = 0;

    virtual void Login() = 0;
    virtual void Logout() = 0;
    virtual void Pay(const OrderRecord& order, const RoleRecord& role) = 0;
    virtual bool HasExitDialog() = 0;
    virtual void Exit() = 0;           // shows the channel's exit dialog
    virtual void ExitGame() = 0;       // ends the game (after the dialog said yes)
    virtual void ShowToolbar(int position) = 0;
    virtual void HideToolbar() = 0;
    virtual void CreateRole(const RoleRecord& role) = 0;
    virtual void EnterGame(const RoleRecord& role) = 0;
    virtual void UpdateRole(const RoleRecord& role) = 0;
    virtual void RunFunction(int function) = 0;
    virtual bool IsFunctionSupported(int function) = 0;
    virtual void GetRealNameInfo() = 0;
    virtual void EnterRealName() = 0;
    virtual void RequestPermissions() = 0;
    virtual bool CheckPermissions() = 0;
    virtual std::string ChannelName() = 0;
    virtual std::string ChannelVersion() = 0;
    virtual int ChannelType() = 0;
    virtual std::string ConfigValue(const std::string& key) = 0;
    virtual std::string UserId() = 0;

    // The SDK of this run; null when none is installed.
    static ChannelSdk* Get();
    static void Install(std::shared_ptr<ChannelSdk> sdk);
};

}  // namespace mv
