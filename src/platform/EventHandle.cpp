/*
 * Carries traffic both ways between the channel SDK and the rest of the shell. Start stores the
 * object in a shared handle and hands it to ChannelSdk as listener; SDK callbacks then land in the
 * overrides here, which log and, where others must react, raise an ACCOUNT_ event through
 * EventManager, while initialisation and granted permissions go to the launcher. In the other
 * direction, the bound operations fetch the SDK anew and do nothing with it when it is null.
 * Injected native messages use the same shared handle, so they need a started listener.
 */
#include "platform/EventHandle.h"

#include "core/DeviceInfo.h"
#include "core/EventManager.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "core/ManagerRoles.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "platform/ChannelSdk.h"

namespace mv {

namespace {

// A function-local static is built on first use, so the handle does not depend on the order in
// which other globals are initialised. Start, OnDestroy and Current all go through it.
Handle<EventHandle>& Registered() {
    static Handle<EventHandle> h;
    return h;
}

// The result is null when there is no facade, when no launch manager is found, or when the one
// found does not implement ILauncher, since dynamic_cast also gives null for a null pointer.
// Callers must test it.
ILauncher* Launcher() {
    GameFacade* f = GameFacade::Instance();
    Component* c = f ? f->FindManager(ManagerName::Launch) : nullptr;
    return dynamic_cast<ILauncher*>(c);
}

// The order of the values in args is a contract with whoever handles the event: they are passed on
// as a bare list, without names.
void Raise(const std::string& name, std::initializer_list<Variant> args = {}) {
    EventManager::instance()->SendEvent(name, Variant(), args);
}

// With no SDK the type is 0, which matches none of the types onInitFailed retries for and goes
// into the login events as it is.
int ChannelType() {
    ChannelSdk* sdk = ChannelSdk::Get();
    return sdk ? sdk->ChannelType() : 0;
}

// Never the token: a log line names who logged in, not with what.
std::string UserText(const SdkUser& u) {
    return "uid: " + u.userId + " ,username: " + u.userName + ", msg: " + u.message;
}

std::string PayText(const SdkPayResult& r) {
    return "orderId: " + r.orderId + ", cpOrderId: " + r.cpOrderId + " ,extraParam" + r.extraParam;
}

}  // namespace

// The names given to Method are the same fifteen that OnNamedOperation compares against, so an
// operation added or renamed here needs the same change there. The spelling is part of the name
// callers use, odd ones such as "onFuctionSupport" included.
void EventHandle::Declare(TypeBuilder<EventHandle>& t) {
    t.Module("Mistvale")
        .Static("showLog", &EventHandle::showLog)
        .Static("GrandPermissions", &EventHandle::GrandPermissions)
        .Static("CheckPermissions", &EventHandle::CheckPermissions)
        .Static("InjectNativeMessage", &EventHandle::InjectNativeMessage)
        .Method("onExitConfirm", &EventHandle::onExitConfirm)
        .Method("onExitCancel", &EventHandle::onExitCancel)
        .Method("onShowToolbar", &EventHandle::onShowToolbar)
        .Method("onHideToolbar", &EventHandle::onHideToolbar)
        .Method("onEnterUserCenter", &EventHandle::onEnterUserCenter)
        .Method("onEnterBBS", &EventHandle::onEnterBBS)
        .Method("onEnterCustomer", &EventHandle::onEnterCustomer)
        .Method("onGetGoodsInfos", &EventHandle::onGetGoodsInfos)
        .Method("onUserId", &EventHandle::onUserId)
        .Method("ongetDeviceId", &EventHandle::ongetDeviceId)
        .Method("onChannelType", &EventHandle::onChannelType)
        .Method("onFuctionSupport", &EventHandle::onFuctionSupport)
        .Method("onGetConfigValue", &EventHandle::onGetConfigValue)
        .Method("onPauseGame", &EventHandle::onPauseGame)
        .Method("onResumeGame", &EventHandle::onResumeGame);
}

void EventHandle::Start() {
    LogInfo("=== SDK === start");
    // A later Start replaces the earlier registration. The handle is set before the SDK gets the
    // listener, so Current already answers if a callback comes at once.
    Registered() = Handle<EventHandle>(this);
    if (ChannelSdk* sdk = ChannelSdk::Get()) sdk->SetListener(this);
}

void EventHandle::OnDestroy() {
    // Just the instance still registered may clear the registration. If A starts, then B starts,
    // and A is destroyed afterwards, B stays both in the handle and with the SDK.
    if (Registered().Get() == this) {
        Registered() = nullptr;
        if (ChannelSdk* sdk = ChannelSdk::Get()) sdk->SetListener(nullptr);
    }
}

EventHandle* EventHandle::Current() { return Registered().Get(); }

bool EventHandle::InjectNativeMessage(const std::string& name, const std::string& arg) {
    EventHandle* h = Current();
    if (!h) {
        LogWarning("=== SDK === no listener for the native message \"" + name + "\"");
        return false;
    }
    return h->ReceiveNativeMessage(name, arg);
}

void EventHandle::showLog(const std::string& title, const std::string& message) {
    LogInfo("测试输出 === SDK === title: " + title + ", message: " + message);
}

void EventHandle::GrandPermissions() {
    if (ChannelSdk* sdk = ChannelSdk::Get()) sdk->RequestPermissions();
}

bool EventHandle::CheckPermissions() {
    ChannelSdk* sdk = ChannelSdk::Get();
    // No SDK gives false, the same answer as permissions not granted.
    return sdk && sdk->CheckPermissions();
}

void EventHandle::onInitSuccess() {
    showLog("onInitSuccess", "");
    if (ILauncher* l = Launcher()) l->SDKInited();
}

void EventHandle::onInitFailed(const SdkError& e) {
    showLog("onInitFailed", "msg: " + e.errMsg);
    int type = ChannelType();
    // For these channel types a failed initialisation is followed by a new permission request
    // through GrandPermissions. For the others the failure ends with the log line.
    if (type == 24 || type == 17 || type == 15) {
        showLog("重新初始化 start", "");
        GrandPermissions();
        showLog("重新初始化 end", "");
    }
}

void EventHandle::onPermissionGranted(bool granted) {
    // A refusal does not reach the launcher, so this callback then leaves the launch where it is.
    if (!granted) return;
    if (ILauncher* l = Launcher()) l->CheckPrivacyAgree(true);
}

void EventHandle::onLoginSuccess(const SdkUser& u) {
    showLog("onLoginSuccess", UserText(u));
    LogError("=== SEND ON LOGIN SUCCESS ===");
    // Handlers get user id, token, channel type and device identifier, in that order. The token
    // travels in the event alone, since UserText leaves it out of the log.
    Raise("ACCOUNT_SDKLOGIN", {u.userId, u.token, ChannelType(), DeviceInfo::UniqueIdentifier()});
}

void EventHandle::onSwitchAccountSuccess(const SdkUser& u) {
    showLog("onLoginSuccess", UserText(u));
    // The logout must come first, or it would end the account that has just logged in. Its
    // argument true tells a switch from the plain logout of onLogoutSuccess, which sends none. The
    // login event has three values here and four in onLoginSuccess.
    Raise("ACCOUNT_SDKLOGOUT", {true});
    Raise("ACCOUNT_SDKLOGIN", {u.userId, u.token, ChannelType()});
}

void EventHandle::onLoginFailed(const SdkError& e) {
    showLog("onLoginFailed", "msg: " + e.errMsg);
    Raise("ACCOUNT_SDKLOGIN_FAILED");
}

void EventHandle::onLogoutSuccess() {
    showLog("onLogoutSuccess", "");
    Raise("ACCOUNT_SDKLOGOUT");
}

void EventHandle::onPaySuccess(const SdkPayResult& r) {
    showLog("onPaySuccess", PayText(r));
    // The end event is raised for success, cancel and failure alike, so a handler waiting for the
    // payment to finish is released in each case. Success alone adds ACCOUNT_SDKRECHARGE with the
    // order, and it comes second.
    Raise("ACCOUNT_SDKRECHARGEEND");
    Raise("ACCOUNT_SDKRECHARGE", {r.orderId, r.cpOrderId, r.extraParam});
}

void EventHandle::onPayCancel(const SdkPayResult& r) {
    showLog("onPayCancel", PayText(r));
    // To event handlers a cancelled payment looks the same as a failed one; the log line is what
    // tells them apart.
    Raise("ACCOUNT_SDKRECHARGEEND");
}

void EventHandle::onPayFailed(const SdkPayResult& r) {
    showLog("onPayFailed", PayText(r));
    Raise("ACCOUNT_SDKRECHARGEEND");
}

void EventHandle::onExitSuccess() {
    showLog("onExitSuccess", "");
    if (ChannelSdk* sdk = ChannelSdk::Get()) sdk->ExitGame();
}

void EventHandle::onSucceed(const std::string& infos) {
    showLog("onSucceed", infos);
    LogInfo("测试输出 onSucceed :" + infos);
    Raise("ACCOUNT_SDK_CALL_INFO", {infos});
}

// Raises no event, unlike onSucceed: the message goes to the log and no further.
void EventHandle::onFailed(const std::string& message) {
    showLog("onFailed", "msg: " + message);
    LogInfo("测试输出 onFailed :" + message);
}

void EventHandle::onGetRealNameInfoSuccessed(const std::string& infos) {
    showLog("onGetRealNameInfoSuccessed", "msg: " + infos);
    Raise("ACCOUNT_REALNAME_SUC", {infos});
}

void EventHandle::onGetRealNameInfoFailed(const std::string& message) {
    showLog("onGetRealNameInfoFailed", "msg: " + message);
    Raise("ACCOUNT_REALNAME_FAIL", {message});
}

void EventHandle::onExitConfirm() {
    if (ChannelSdk* sdk = ChannelSdk::Get()) sdk->Exit();
}

void EventHandle::onShowToolbar() {
    // SdkPlatformManager::OpenToolBar passes the same 5, so a change here alone would make the two
    // ways of showing the toolbar differ.
    if (ChannelSdk* sdk = ChannelSdk::Get()) sdk->ShowToolbar(5);
}

void EventHandle::onHideToolbar() {
    if (ChannelSdk* sdk = ChannelSdk::Get()) sdk->HideToolbar();
}

void EventHandle::onEnterUserCenter() {
    if (ChannelSdk* sdk = ChannelSdk::Get()) sdk->RunFunction(SdkFunction::UserCenter);
}

void EventHandle::onEnterBBS() {
    if (ChannelSdk* sdk = ChannelSdk::Get()) sdk->RunFunction(SdkFunction::Forum);
}

void EventHandle::onEnterCustomer() {
    if (ChannelSdk* sdk = ChannelSdk::Get()) sdk->RunFunction(SdkFunction::CustomerService);
}

void EventHandle::onGetGoodsInfos() {
    showLog("onGetGoodsInfos", "onGetGoodsInfos 方法已被调用");
    if (ChannelSdk* sdk = ChannelSdk::Get()) sdk->RunFunction(SdkFunction::GoodsInfos);
}

// The answer goes to the log and not to the caller, as with onChannelType, onFuctionSupport and
// onGetConfigValue. Without an SDK the id is logged as empty text.
void EventHandle::onUserId() {
    ChannelSdk* sdk = ChannelSdk::Get();
    showLog("userId", sdk ? sdk->UserId() : "");
}

void EventHandle::onChannelType() { showLog("channelType", std::to_string(ChannelType())); }

void EventHandle::onFuctionSupport(int type) {
    ChannelSdk* sdk = ChannelSdk::Get();
    // && binds tighter than ?:, so a missing SDK also logs "no".
    showLog("fuctionSupport", sdk && sdk->IsFunctionSupported(type) ? "yes" : "no");
}

void EventHandle::onGetConfigValue(const std::string& key) {
    ChannelSdk* sdk = ChannelSdk::Get();
    showLog("onGetConfigValue", key + ": " + (sdk ? sdk->ConfigValue(key) : std::string()));
}

void EventHandle::onPauseGame() {
    // The time scale drops to 0 even when there is no SDK to tell about the pause.
    Time::set_timeScale(0);
    if (ChannelSdk* sdk = ChannelSdk::Get()) sdk->RunFunction(SdkFunction::GamePaused);
}

void EventHandle::onResumeGame() { Time::set_timeScale(1); }

// The result says whether the name is known, not whether the operation had an effect:
// "onShowToolbar" gives true even without an SDK. arg matters to two names; for "onFuctionSupport"
// atoi turns "12" into 12 and text that is no number into 0.
bool EventHandle::OnNamedOperation(std::string_view name, const std::string& arg) {
    if (name == "onExitConfirm") onExitConfirm();
    else if (name == "onExitCancel") onExitCancel();
    else if (name == "onShowToolbar") onShowToolbar();
    else if (name == "onHideToolbar") onHideToolbar();
    else if (name == "onEnterUserCenter") onEnterUserCenter();
    else if (name == "onEnterBBS") onEnterBBS();
    else if (name == "onEnterCustomer") onEnterCustomer();
    else if (name == "onGetGoodsInfos") onGetGoodsInfos();
    else if (name == "onUserId") onUserId();
    else if (name == "ongetDeviceId") ongetDeviceId();
    else if (name == "onChannelType") onChannelType();
    else if (name == "onFuctionSupport") onFuctionSupport(std::atoi(arg.c_str()));
    else if (name == "onGetConfigValue") onGetConfigValue(arg);
    else if (name == "onPauseGame") onPauseGame();
    else if (name == "onResumeGame") onResumeGame();
    else return false;
    return true;
}

}  // namespace mv
