/*
 * Turns a native message, a name plus one text, into a typed call on the listener.
 * ReceiveNativeMessage picks the operation by name; for login, payment and error messages the
 * helpers first parse the text as JSON and copy the wanted keys into a record. No state is kept
 * between messages.
 */
#include "platform/SdkListener.h"

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"

namespace mv {

namespace {

using Json = nlohmann::json;

// Parsing without exceptions gives a discarded value on bad input, which is no object either, so
// one test covers broken text, arrays and plain values. The empty object lets the operation still
// run, with empty fields.
Json Parse(const std::string& arg, std::string_view name) {
    Json j = Json::parse(arg, nullptr, false);
    if (!j.is_object()) {
        LogWarning("=== SDK === " + std::string(name) + ": the message is not a JSON object");
        return Json::object();
    }
    return j;
}

// Accepts ids sent as numbers: 10001 becomes "10001" through dump, while a missing or null key
// gives an empty string.
std::string Text(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

SdkUser User(const std::string& arg, std::string_view name) {
    Json j = Parse(arg, name);
    // The values fill SdkUser by position, so their order must follow the struct's fields.
    return {Text(j, "userId"), Text(j, "userName"), Text(j, "userToken"), Text(j, "msg")};
}

SdkPayResult Pay(const std::string& arg, std::string_view name) {
    Json j = Parse(arg, name);
    return {Text(j, "orderId"), Text(j, "cpOrderId"), Text(j, "extraParam")};
}

SdkError Error(const std::string& arg, std::string_view name) { return {Text(Parse(arg, name), "msg")}; }

}  // namespace

// The built-in names are tested first, so OnNamedOperation sees only what they leave over. A
// malformed JSON argument still returns true, because the name was known.
bool SdkListener::ReceiveNativeMessage(std::string_view name, const std::string& arg) {
    if (name == "onInitSuccess") onInitSuccess();
    else if (name == "onInitFailed") onInitFailed(Error(arg, name));
    else if (name == "onPermissionGranted") {
        LogInfo("=== onPermissionGranted ===");
        // Only the exact text "success" counts as granted.
        onPermissionGranted(arg == "success");
    } else if (name == "onLoginSuccess") onLoginSuccess(User(arg, name));
    else if (name == "onSwitchAccountSuccess") onSwitchAccountSuccess(User(arg, name));
    else if (name == "onLoginFailed") onLoginFailed(Error(arg, name));
    else if (name == "onLogoutSuccess") onLogoutSuccess();
    else if (name == "onPaySuccess") onPaySuccess(Pay(arg, name));
    else if (name == "onPayFailed") onPayFailed(Pay(arg, name));
    else if (name == "onPayCancel") onPayCancel(Pay(arg, name));
    else if (name == "onExitSuccess") onExitSuccess();
    else if (name == "onSuccess") onSucceed(arg);
    else if (name == "onFail") onFailed(arg);
    else if (name == "onGetRealNameInfoSuccess") onGetRealNameInfoSuccessed(arg);
    else if (name == "onGetRealNameInfoFail") onGetRealNameInfoFailed(arg);
    else if (!OnNamedOperation(name, arg)) {
        LogWarning("=== SDK === unknown native message \"" + std::string(name) + "\"");
        return false;
    }
    return true;
}

}  // namespace mv
