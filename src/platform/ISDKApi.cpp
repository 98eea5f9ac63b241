/*
 * Implements both ways of answering a platform call. SdkPlatformManager packs the flat argument
 * lists into order and role records and passes them to the channel SDK, which it fetches anew
 * through Sdk for each call; EditorPlatformManager raises events instead. Login, payment and
 * real-name calls return no outcome: on the SDK path it arrives later at the registered listener,
 * which turns it into events. Declare binds the abstract methods, so one set of names serves both.
 */
#include "platform/ISDKApi.h"

#include "core/DeviceInfo.h"
#include "core/EventManager.h"
#include "engine/core/Log.h"
#include "platform/ChannelSdk.h"

namespace mv {

namespace {

void Raise(const std::string& name, std::initializer_list<Variant> args = {}) {
    EventManager::instance()->SendEvent(name, Variant(), args);
}

// Logs a warning on each call that finds no SDK, so callers need just a null test. Calling it
// twice within one operation would log the same drop twice.
ChannelSdk* Sdk() {
    ChannelSdk* sdk = ChannelSdk::Get();
    if (!sdk) LogWarning("=== SDK === no channel SDK in this run; the call is dropped");
    return sdk;
}

// The role record of a role created, entered or updated.
RoleRecord ReportedRole(const std::string& roleID, const std::string& roleName, const std::string& serverID,
                        const std::string& serverName, const std::string& roleBalance, const std::string& roleLevel,
                        const std::string& createtime) {
    // The seven parameters are all strings and their order differs from the order of the
    // assignments, so a swapped pair would compile and report, say, a server id as a role id.
    RoleRecord r;
    r.serverName = serverName;
    r.serverId = serverID;
    r.roleName = roleName;
    r.roleId = roleID;
    r.roleBalance = roleBalance;
    // The calls carry no value for VIP level, party, gender, power, profession or friends, so
    // these fields get the same constants for every role; "无" means none and "男" male. Two
    // reported roles therefore differ in nothing but the seven parameters.
    r.vipLevel = "1";
    r.roleLevel = roleLevel;
    r.partyName = "无";
    r.createTime = createtime;
    r.gender = "男";
    r.power = "1";
    r.partyId = "1";
    r.professionId = "1";
    r.profession = "无";
    r.partyRoleId = "1";
    r.partyRoleName = "无";
    r.friendList = "无";
    return r;
}

}  // namespace

// The pointers name the abstract methods, so a call through a binding is dispatched virtually and
// reaches whichever backend the object is.
void ISDKApi::Declare(TypeBuilder<ISDKApi>& t) {
    t.Module("Mistvale")
        .Method("OnAccountLogin", &ISDKApi::OnAccountLogin)
        .Method("OnAccountLogout", &ISDKApi::OnAccountLogout)
        .Method("OnGamePay", &ISDKApi::OnGamePay)
        .Method("OnGameExit", &ISDKApi::OnGameExit)
        .Method("OnCreateRole", &ISDKApi::OnCreateRole)
        .Method("OnEnterGame", &ISDKApi::OnEnterGame)
        .Method("OnUpdateRole", &ISDKApi::OnUpdateRole)
        .Method("GetDeviceUUID", &ISDKApi::GetDeviceUUID)
        .Method("OpenToolBar", &ISDKApi::OpenToolBar)
        .Method("GetRealnameInfo", &ISDKApi::GetRealnameInfo)
        .Method("EnterRealName", &ISDKApi::EnterRealName);
}

void SdkPlatformManager::OnAccountLogin() {
    if (ChannelSdk* sdk = Sdk()) sdk->Login();
}

void SdkPlatformManager::OnAccountLogout() {
    if (ChannelSdk* sdk = Sdk()) sdk->Logout();
}

void SdkPlatformManager::OnGamePay(const std::string& produce_id, const std::string& apple_id,
                                   const std::string& product_name, double amount, int32_t count,
                                   const std::string& OrderID, const std::string& extra_params, double price,
                                   const std::string& product_des, const std::string& roleID,
                                   const std::string& roleName, const std::string& serverID,
                                   const std::string& serverName, const std::string& roleBalance,
                                   const std::string& roleLevel, const std::string& createtime) {
    OrderRecord o;
    // Both store ids arrive with each call and one is used: with produce_id "p1" and apple_id
    // "a1", iOS orders "a1" and Android "p1".
    o.goodsId = IsIos() ? apple_id : produce_id;
    o.goodsName = product_name;
    o.goodsDescription = product_des;
    o.quantifier = "个";
    o.orderId = OrderID;
    o.extraParams = extra_params;
    // Price, amount and count are passed on as given; none is worked out from the others or
    // checked, so the caller must keep them consistent.
    o.price = price;
    o.amount = amount;
    o.count = count;
    // Filled by hand and not through ReportedRole, because the party name depends on the platform
    // here. The fields not set below, such as gender and profession, keep what a new RoleRecord
    // holds.
    RoleRecord r;
    r.serverName = serverName;
    r.serverId = serverID;
    r.roleName = roleName;
    r.roleId = roleID;
    r.roleBalance = roleBalance;
    r.vipLevel = "1";
    r.roleLevel = roleLevel;
    r.partyName = IsIos() ? "无" : "default";
    r.createTime = createtime;
    if (ChannelSdk* sdk = Sdk()) sdk->Pay(o, r);
}

void SdkPlatformManager::OnGameExit() {
    ChannelSdk* sdk = Sdk();
    // The SDK takes over the exit if it has a dialog of its own. Without one, or without an SDK,
    // GAME_EXIT leaves the exit to the game's own handler.
    if (sdk && sdk->HasExitDialog())
        sdk->Exit();
    else
        Raise("GAME_EXIT");
}

void SdkPlatformManager::OnCreateRole(const std::string& roleID, const std::string& roleName,
                                      const std::string& serverID, const std::string& serverName,
                                      const std::string& createtime) {
    // A new role is reported with balance 0 and level 1, whatever the scripts hold.
    RoleRecord r = ReportedRole(roleID, roleName, serverID, serverName, "0", "1", createtime);
    if (ChannelSdk* sdk = Sdk()) sdk->CreateRole(r);
}

void SdkPlatformManager::OnEnterGame(const std::string& roleID, const std::string& roleName,
                                     const std::string& serverID, const std::string& serverName,
                                     const std::string& roleBalance, const std::string& roleLevel,
                                     const std::string& createtime) {
    // Fetched once for both uses below, so a missing SDK is logged a single time.
    ChannelSdk* sdk = Sdk();
    if (!IsIos()) {
        LogInfo("测试输出 OnEnterGame");
        // Outside iOS the real-name step is requested before the role is reported as entered.
        if (sdk) sdk->RunFunction(SdkFunction::RealNameRegister);
    }
    RoleRecord r = ReportedRole(roleID, roleName, serverID, serverName, roleBalance, roleLevel, createtime);
    if (sdk) sdk->EnterGame(r);
}

void SdkPlatformManager::OnUpdateRole(const std::string& roleID, const std::string& roleName,
                                      const std::string& serverID, const std::string& serverName,
                                      const std::string& roleBalance, const std::string& roleLevel,
                                      const std::string& createtime) {
    // Balance and level come from the caller here, while OnCreateRole fixes them at "0" and "1".
    RoleRecord r = ReportedRole(roleID, roleName, serverID, serverName, roleBalance, roleLevel, createtime);
    if (ChannelSdk* sdk = Sdk()) sdk->UpdateRole(r);
}

std::string SdkPlatformManager::GetDeviceUUID() { return DeviceInfo::Model(); }

void SdkPlatformManager::OpenToolBar(bool flag) {
    ChannelSdk* sdk = Sdk();
    if (!sdk) return;
    if (flag)
        sdk->ShowToolbar(5);
    else
        sdk->HideToolbar();
}

void SdkPlatformManager::GetRealnameInfo() {
    LogInfo("测试输出 GetRealnameInfo");
    // The answer is not returned; EventHandle raises ACCOUNT_REALNAME_SUC or ACCOUNT_REALNAME_FAIL
    // when the SDK calls back.
    if (ChannelSdk* sdk = Sdk()) sdk->GetRealNameInfo();
}

void SdkPlatformManager::EnterRealName() {
    LogInfo("测试输出 EnterRealName");
    if (ChannelSdk* sdk = Sdk()) sdk->EnterRealName();
}

// No account data goes with the event, so its handler has to obtain the login itself.
void EditorPlatformManager::OnAccountLogin() { Raise("SHOW_DEFAULT_LOGIN"); }

// The same event, also without arguments, that EventHandle::onLogoutSuccess raises, so a handler
// need not know which backend ran.
void EditorPlatformManager::OnAccountLogout() { Raise("ACCOUNT_SDKLOGOUT"); }

void EditorPlatformManager::OnGamePay(const std::string& produce_id, const std::string&, const std::string&, double,
                                      int32_t, const std::string&, const std::string&, double, const std::string&,
                                      const std::string&, const std::string&, const std::string&, const std::string&,
                                      const std::string&, const std::string&, const std::string&) {
    // The end event comes before the one that names the purchase, as in EventHandle::onPaySuccess.
    // The second event carries the product id alone; price, count and role are ignored, which is
    // why those parameters have no names.
    Raise("ACCOUNT_SDKRECHARGEEND");
    Raise("U2M_PAYMENT_RECHARGE", {produce_id});
}

void EditorPlatformManager::OnGameExit() { Raise("GAME_EXIT"); }

std::string EditorPlatformManager::GetDeviceUUID() { return DeviceInfo::Model(); }

}  // namespace mv
