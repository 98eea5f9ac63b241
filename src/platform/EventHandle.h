#pragma once
// The shell's listener of the channel SDK: registers itself when it starts, logs
// every callback and turns those the scripts must know of into events; two also
// move the launch pipeline on (initialised, permissions granted). Main thread only.
#include <string>

#include "platform/SdkListener.h"

namespace mv {

class EventHandle : public SdkListener {
public:
    MV_CLASS(EventHandle, Component)

    void Start() override;
    void OnDestroy() override;

    static void showLog(const std::string& title, const std::string& message);
    // Asks the SDK to request the app's permissions.
    static void GrandPermissions();
    static bool CheckPermissions();
    // The registered listener, for native messages injected by hand (tests, tools).
    static EventHandle* Current();
    // Hands a native message to the registered listener; false when there is none
    // or it does not know the name.
    static bool InjectNativeMessage(const std::string& name, const std::string& arg);

    void onInitSuccess() override;
    void onInitFailed(const SdkError& e) override;
    void onPermissionGranted(bool granted) override;
    void onLoginSuccess(const SdkUser& user) override;
    void onSwitchAccountSuccess(const SdkUser& user) override;
    void onLoginFailed(const SdkError& e) override;
    void onLogoutSuccess() override;
    void onPaySuccess(const SdkPayResult& r) override;
    void onPayFailed(const SdkPayResult& r) override;
    void onPayCancel(const SdkPayResult& r) override;
    void onExitSuccess() override;
    void onSucceed(const std::string& infos) override;
    void onFailed(const std::string& message) override;
    void onGetRealNameInfoSuccessed(const std::string& infos) override;
    void onGetRealNameInfoFailed(const std::string& message) override;

    void onExitConfirm();
    void onExitCancel() {}
    void onShowToolbar();
    void onHideToolbar();
    void onEnterUserCenter();
    void onEnterBBS();
    void onEnterCustomer();
    void onGetGoodsInfos();
    void onUserId();
    void ongetDeviceId() {}
    void onChannelType();
    void onFuctionSupport(int type);
    void onGetConfigValue(const std::string& key);
    void onPauseGame();
    void onResumeGame();

protected:
    bool OnNamedOperation(std::string_view name, const std::string& arg) override;
};

}  // namespace mv
