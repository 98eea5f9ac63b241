/*
 * Answers questions about the distribution channel, the app's version and the device for native
 * code and for whatever uses the registered types. ChannelInfo looks up shop names, links and
 * packages by numeric code, from tables filled once and from deployment settings read on each
 * call. The two utility classes are thin static wrappers over system services, the channel SDK,
 * the crash reporter and the launch manager's version. Where a source is absent, the version and
 * SDK getters return an empty string or 0 instead of failing.
 */
#include "launcher/ChannelInfo.h"

#include "core/Deployment.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "engine/core/Application.h"
#include "engine/core/SystemServices.h"
#include "platform/CrashReporter.h"
#include "launcher/LaunchManager.h"
#include "platform/ChannelSdk.h"

namespace mv {

namespace {

// Keeps "no value" apart from an empty string: a missing string becomes a default Variant, while
// an empty one is still passed on as a string.
Variant Optional(const std::optional<std::string>& s) { return s ? Variant(*s) : Variant(); }

// May return null, so the getters below test it before each use.
ChannelSdk* Sdk() { return ChannelSdk::Get(); }

}  // namespace

// MarketURL and GetMarketPack are registered through lambdas because their optional results have
// to become Variants first. The other members are bound directly.
void ChannelInfo::Declare(TypeBuilder<ChannelInfo>& t) {
    using C = CHANNEL_MARKET;
    t.Module("Mistvale")
        .Enum<C>("CHANNEL_MARKET", {{"KORVA", C::KORVA}, {"XIAOMI", C::XIAOMI}, {"OPPO", C::OPPO},
                                    {"VIVO", C::VIVO}, {"C4399", C::C4399}, {"BILIBILI", C::BILIBILI},
                                    {"YSDK", C::YSDK}, {"LENOVO", C::LENOVO}, {"UC9U", C::UC9U},
                                    {"HUAWEI", C::HUAWEI}, {"IOS", C::IOS}, {"KORVA4", C::KORVA4}})
        .StaticProperty("Instance", &ChannelInfo::Instance)
        .Method("GetChannelShowName", &ChannelInfo::GetChannelShowName)
        .Method("MarketURL", [](ChannelInfo& c, int32_t code) { return Optional(c.MarketURL(code)); })
        .Method("GetMarketPack", [](ChannelInfo& c, int32_t code) { return Optional(c.GetMarketPack(code)); });
}

ChannelInfo::ChannelInfo() {
    auto code = [](CHANNEL_MARKET c) { return static_cast<int32_t>(c); };
    // Not every market has an entry: UC9U, HUAWEI and KORVA4 are left out, and GetChannelShowName
    // returns an empty string for them. The keys are plain integers because callers pass codes,
    // not the enum.
    _CHANNEL_DESCRIPTION = {
        {code(CHANNEL_MARKET::KORVA), "TapTap"},       {code(CHANNEL_MARKET::XIAOMI), "小米游戏中心"},
        {code(CHANNEL_MARKET::OPPO), "OPPO游戏中心"},  {code(CHANNEL_MARKET::VIVO), "VIVO游戏中心"},
        {code(CHANNEL_MARKET::C4399), "4399游戏盒子"}, {code(CHANNEL_MARKET::BILIBILI), "bilibil"},
        {code(CHANNEL_MARKET::YSDK), "应用宝"},        {code(CHANNEL_MARKET::LENOVO), "联想应用商店"},
        {code(CHANNEL_MARKET::IOS), "AppStore"},
    };
    // The iOS package and both store links carry deployment settings: they are
    // made when asked (MarketURL, GetMarketPack).
    _PACK_NAME = {{code(CHANNEL_MARKET::KORVA), "com.taptap"}};
}

std::shared_ptr<ChannelInfo> ChannelInfo::Instance() {
    // Made on the first call and shared from then on; the static pointer keeps it alive even when
    // no caller holds a copy.
    static std::shared_ptr<ChannelInfo> instance = std::make_shared<ChannelInfo>();
    return instance;
}

std::string ChannelInfo::GetChannelShowName(int32_t code) const {
    // Uses find rather than operator[], which would not compile in a const method and would
    // otherwise add an entry for each unknown code.
    auto it = _CHANNEL_DESCRIPTION.find(code);
    return it == _CHANNEL_DESCRIPTION.end() ? std::string() : it->second;
}

// The store ids are deployment settings, read when asked (they are fixed for a run).
std::optional<std::string> ChannelInfo::MarketURL(int32_t code) const {
    // Only two markets have a link, each built from its own store id. Any other code, including
    // one outside the enum, gives no value, so callers must check before opening the result.
    const Deployment& d = Deployment::Get();
    if (code == static_cast<int32_t>(CHANNEL_MARKET::KORVA))
        return "taptap://taptap.com/app?app_id=" + d.TapTapStoreId + "&source=outer|update";
    if (code == static_cast<int32_t>(CHANNEL_MARKET::IOS)) return "itms-apps://itunes.apple.com/app/id" + d.AppStoreId;
    return std::nullopt;
}

std::optional<std::string> ChannelInfo::GetMarketPack(int32_t code) const {
    // Tested before the table because this package name comes from the deployment settings and has
    // no entry in _PACK_NAME.
    if (code == static_cast<int32_t>(CHANNEL_MARKET::IOS)) return Deployment::Get().IosBundleId;
    auto it = _PACK_NAME.find(code);
    return it == _PACK_NAME.end() ? std::nullopt : std::optional<std::string>(it->second);
}

void ExternalLinkUtility::Declare(TypeBuilder<ExternalLinkUtility>& t) {
    t.Module("Mistvale")
        .Static("CheckChannelInstalled", &ExternalLinkUtility::CheckChannelInstalled)
        .Static("CheckTapInstalled", &ExternalLinkUtility::CheckTapInstalled)
        .Static("OpenUrl", &ExternalLinkUtility::OpenUrl)
        .Static("IsFileDownload", &ExternalLinkUtility::IsFileDownload)
        .Static("Copy", &ExternalLinkUtility::Copy);
}

bool ExternalLinkUtility::CheckChannelInstalled(const std::string&) { return true; }

void ExternalLinkUtility::OpenUrl(const std::string& url) { SystemServices::OpenURL(url); }

void ExternalLinkUtility::Copy(const std::string& text) { SystemServices::SetClipboard(text); }

void AppUtility::Declare(TypeBuilder<AppUtility>& t) {
    t.Module("Mistvale")
        .Static("GetVersion", &AppUtility::GetVersion)
        .Static("GetVersionCode", &AppUtility::GetVersionCode)
        .Static("SetCrashlogAccount", &AppUtility::SetCrashlogAccount)
        .Static("GetGameChannelName", &AppUtility::GetGameChannelName)
        .Static("GetGameChannelVersion", &AppUtility::GetGameChannelVersion)
        .Static("GetGameChannelType", &AppUtility::GetGameChannelType)
        .Static("GetConfigValue", &AppUtility::GetConfigValue)
        .Static("IsIosPlatform", &AppUtility::IsIosPlatform)
        .Static("BeginSample", &AppUtility::BeginSample)
        .Static("EndSample", &AppUtility::EndSample);
}

namespace {
// Finds the version held by the launch manager. It returns null when there is no facade, when no
// manager is registered under that name or it has another type, and when the manager itself
// returns null. dynamic_cast passes a null component through, so one test at the end covers the
// middle cases.
const Version* LaunchVersion() {
    GameFacade* f = GameFacade::Instance();
    Component* c = f ? f->FindManager(ManagerName::Launch) : nullptr;
    auto* l = dynamic_cast<LaunchManager*>(c);
    return l ? l->GetVersion() : nullptr;
}
}  // namespace

std::string AppUtility::GetVersion() {
    const Version* v = LaunchVersion();
    return v ? v->Current() : std::string();
}

// A result of 0 also stands for "not known yet", for example before the launch manager exists, so
// it should not be taken as a real version code without that in mind.
int AppUtility::GetVersionCode() {
    const Version* v = LaunchVersion();
    return v ? v->GetVersionCode() : 0;
}

void AppUtility::SetCrashlogAccount(const std::string& account) { CrashReporter::SetUser(account); }
// This and the next three read the SDK afresh on each call and keep nothing, so an SDK that
// appears later is picked up. Without one, the texts are empty and the type is 0.
std::string AppUtility::GetGameChannelName() { return Sdk() ? Sdk()->ChannelName() : std::string(); }
std::string AppUtility::GetGameChannelVersion() { return Sdk() ? Sdk()->ChannelVersion() : std::string(); }
int AppUtility::GetGameChannelType() { return Sdk() ? Sdk()->ChannelType() : 0; }
std::string AppUtility::GetConfigValue(const std::string& key) { return Sdk() ? Sdk()->ConfigValue(key) : std::string(); }
bool AppUtility::IsIosPlatform() { return Application::platform() == RuntimePlatform::IPhone; }

}  // namespace mv
