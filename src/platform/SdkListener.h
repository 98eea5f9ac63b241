#pragma once
// The SDK's listener base: receives the channel SDK's native messages (a name and
// one text argument), decodes them into records and calls the overridable
// operation for each. EventHandle is the shell's listener.
#include <string>
#include <string_view>

#include "engine/core/Component.h"

namespace mv {

struct SdkError {
    std::string errMsg;
};
struct SdkUser {
    std::string userId, userName, token, message;
};
struct SdkPayResult {
    std::string orderId;    // the SDK's
    std::string cpOrderId;  // the game's
    std::string extraParam;
};

class SdkListener : public Component {
public:
    // Decodes one native message and calls its operation; false (logged) for a name
    // no operation answers to. A JSON argument that does not parse reads as empty.
    bool ReceiveNativeMessage(std::string_view name, const std::string& arg);

    virtual void onInitSuccess() {}
    virtual void onInitFailed(const SdkError&) {}
    virtual void onPermissionGranted(bool) {}
    virtual void onLoginSuccess(const SdkUser&) {}
    virtual void onSwitchAccountSuccess(const SdkUser&) {}
    virtual void onLoginFailed(const SdkError&) {}
    virtual void onLogoutSuccess() {}
    virtual void onPaySuccess(const SdkPayResult&) {}
    virtual void onPayFailed(const SdkPayResult&) {}
    virtual void onPayCancel(const SdkPayResult&) {}
    virtual void onExitSuccess() {}
    virtual void onSucceed(const std::string&) {}
    virtual void onFailed(const std::string&) {}
    virtual void onGetRealNameInfoSuccessed(const std::string&) {}
    virtual void onGetRealNameInfoFailed(const std::string&) {}
    // Operations of the listener's own that a native message may name ("onExitConfirm").
    virtual bool OnNamedOperation(std::string_view name, const std::string& arg) { return false; }
};

}  // namespace mv
