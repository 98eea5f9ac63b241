#pragma once
// The launch manager: starts the launch pipeline on a device build, or the Lua
// host at once when assets come from the project's own resources.
#include <memory>

#include "core/ManagerRoles.h"
#include "engine/core/Component.h"
#include "launcher/Version.h"

namespace mv {

class LaunchManager : public Component, public ILauncher {
public:
    MV_CLASS(LaunchManager, Component)

    // The versions of the current launch attempt; null before the first.
    const Version* GetVersion() const { return _ver.get(); }

    bool isSDKInited = false;
    bool IsPrivacyAgree = false;
    bool IsUserAgree = false;

    void Launch() override;
    void SDKInited() override { isSDKInited = true; }
    void CheckUserAgree(bool result) {
        if (result) IsUserAgree = true;
    }
    void CheckPrivacyAgree(bool result) override {
        if (result) IsPrivacyAgree = true;
    }

private:
    std::shared_ptr<Version> _ver;
};

}  // namespace mv
