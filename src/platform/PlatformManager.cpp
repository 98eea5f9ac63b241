/*
 * Exposes the SDK front to the scripts and turns their calls into calls on one platform
 * implementation. Each forwarded call goes through CurrentPlatform, which creates the
 * implementation on first use and hands out the same object afterwards. Traffic the other way is
 * small: a payment response becomes a game event, and an exit response ends the application.
 * Update adds the back key as a second way to the exit request.
 */
#include "platform/PlatformManager.h"

#include "core/ConstManager.h"
#include "core/EventManager.h"
#include "core/GameFacade.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/input/Input.h"

namespace mv {

// The strings are the names scripts call, odd spellings such as "OnReponsePaySuccess" included, so
// renaming one here breaks its callers. Update is not listed, so scripts cannot call it through
// this table.
void PlatformManager::Declare(TypeBuilder<PlatformManager>& t) {
    t.Module("Mistvale")
        .Property("CurrentPlatform", &PlatformManager::CurrentPlatform)
        .Method("UseSDK", &PlatformManager::UseSDK)
        .Method("OnAccountLogin", &PlatformManager::OnAccountLogin)
        .Method("OnAccountLogout", &PlatformManager::OnAccountLogout)
        .Method("OnGamePay", &PlatformManager::OnGamePay)
        .Method("OnGameExit", &PlatformManager::OnGameExit)
        .Method("OnCreateRole", &PlatformManager::OnCreateRole)
        .Method("OnEnterGame", &PlatformManager::OnEnterGame)
        .Method("OnUpdateRole", &PlatformManager::OnUpdateRole)
        .Method("OpenToolBar", &PlatformManager::OpenToolBar)
        .Method("GetRealnameInfo", &PlatformManager::GetRealnameInfo)
        .Method("EnterRealName", &PlatformManager::EnterRealName)
        .Method("GetDeviceID", &PlatformManager::GetDeviceID)
        .Method("OnReponsePaySuccess", &PlatformManager::OnReponsePaySuccess)
        .Method("ForceExit", &PlatformManager::ForceExit)
        .Method("OnReponseGameExit", &PlatformManager::OnReponseGameExit)
        .Method("OnIOSInit", &PlatformManager::OnIOSInit);
}

// A missing facade or constant manager counts as false. The flag is read afresh on each call, so
// it can differ from what CurrentPlatform chose earlier.
bool PlatformManager::UseSDK() const {
    GameFacade* f = GameFacade::Instance();
    ConstManager* c = f ? f->GetConstManager() : nullptr;
    return c && c->UseSDK;
}

ISDKApi* PlatformManager::CurrentPlatform() {
    if (!_platform) {
        if (!UseSDK())
            _platform = std::make_unique<EditorPlatformManager>();
        else if (Application::platform() == RuntimePlatform::IPhone)
            _platform = std::make_unique<IosPlatformNanager>();
        else if (Application::platform() == RuntimePlatform::Android)
            _platform = std::make_unique<AndroidPlatformManager>();
        else
            _platform = std::make_unique<EditorPlatformManager>();
    }
    return _platform.get();
}

// The arguments pass on in the same order. Most neighbours are strings, so the compiler would not
// notice two of them swapped.
void PlatformManager::OnGamePay(const std::string& produce_id, const std::string& apple_id,
                                const std::string& product_name, double amount, int32_t count,
                                const std::string& OrderID, const std::string& extra_params, double price,
                                const std::string& product_des, const std::string& roleID, const std::string& roleName,
                                const std::string& serverID, const std::string& serverName,
                                const std::string& roleBalance, const std::string& roleLevel,
                                const std::string& createtime) {
    LogInfo("=== SDK === OnGamePay 开始支付");
    CurrentPlatform()->OnGamePay(produce_id, apple_id, product_name, amount, count, OrderID, extra_params, price,
                                 product_des, roleID, roleName, serverID, serverName, roleBalance, roleLevel,
                                 createtime);
}

// The event carries no order data, so its receivers learn only that a payment succeeded.
void PlatformManager::OnReponsePaySuccess() { EventManager::instance()->SendEvent("SDK_PAY_SUCCESS"); }

// Quits at once, without asking the platform implementation as OnGameExit does.
void PlatformManager::ForceExit() { Application::Quit(0); }

void PlatformManager::OnReponseGameExit() { Application::Quit(0); }

void PlatformManager::Update() {
    if (Input::GetKeyDown(KeyCode::Escape)) CurrentPlatform()->OnGameExit();
}

}  // namespace mv
