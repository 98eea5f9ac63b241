#include "launcher/LauncherWindow.h"

#include <cmath>
#include <cstdio>

#include "core/ConstManager.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/SystemServices.h"
#include "launcher/ChannelInfo.h"
#include "launcher/LaunchManager.h"
#include "platform/EventHandle.h"

namespace mv {

namespace {

LaunchManager* Launcher() {
    GameFacade* f = GameFacade::Instance();
    return f ? f->GetManager<LaunchManager>(ManagerName::Launch) : nullptr;
}

// A number as "{0:N1}" writes it: one decimal, groups of three digits separated by ",".
std::string OneDecimal(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    std::string s = buf;
    size_t start = s[0] == '-' ? 1 : 0;
    size_t dot = s.find('.');
    for (long i = static_cast<long>(dot) - 3; i > static_cast<long>(start); i -= 3) s.insert(static_cast<size_t>(i), ",");
    return s;
}

}  // namespace

void LauncherWindow::Declare(TypeBuilder<LauncherWindow>& t) {
    t.Module("Mistvale")
        .Method("SetInfo", &LauncherWindow::SetInfo)
        .Method("SetVersion", &LauncherWindow::SetVersion)
        .Method("SetProgress", &LauncherWindow::SetProgress)
        .Method("SetSizeInfo", &LauncherWindow::SetSizeInfo)
        .Static("Organize", &LauncherWindow::Organize)
        .Method("ShowPanel", &LauncherWindow::ShowPanel)
        .Method("ShowRetry", &LauncherWindow::ShowRetry)
        .Method("ShowHardUpdatePanel", &LauncherWindow::ShowHardUpdatePanel)
        .Method("OnClick", &LauncherWindow::OnClick)
        .Method("OnRetry", &LauncherWindow::OnRetry)
        .Method("OnGoUpdate", &LauncherWindow::OnGoUpdate)
        .Method("OnJustOK", &LauncherWindow::OnJustOK);
}

void LauncherWindow::ShowStatus() {
    if (SystemServices::HasWindow()) return;
    char pct[16];
    std::snprintf(pct, sizeof pct, "%3.0f%%", static_cast<double>(progress_) * 100.0);
    Log::Status("[launcher] " + (version_.empty() ? std::string() : version_ + " | ") + pct + " | " + info_);
}

void LauncherWindow::SetInfo(const std::string& text) {
    if (text == info_) return;
    info_ = text;
    ShowStatus();
}

void LauncherWindow::SetVersion(const std::string& version) {
    if (version == version_) return;
    version_ = version;
    ShowStatus();
}

void LauncherWindow::SetProgress(float progress) {
    if (progress == progress_) return;
    progress_ = progress;
    ShowStatus();
}

void LauncherWindow::SetSizeInfo(float current, float total) {
    SetInfo("下载资源中... " + Organize(current) + "/" + Organize(total));
}

std::string LauncherWindow::Organize(double value) {
    if (value < 1000) return OneDecimal(value) + "k";
    return OneDecimal(value / 1000) + "m";
}

void LauncherWindow::ShowPanel(const std::string& error) {
    panel_ = true;
    error_ = error;
    if (!SystemServices::HasWindow()) LogError("[launcher] " + error);
}

void LauncherWindow::ShowRetry(bool flag) { retry_ = flag; }

void LauncherWindow::ShowHardUpdatePanel(const std::string& text, bool goUpdate) {
    updateInfo_ = text;
    hardUpdate_ = true;
    goUpdate_ = goUpdate;
    if (!SystemServices::HasWindow())
        LogWarning("[launcher] " + text + (goUpdate ? " (the store button)" : " (the acknowledge button)"));
}

void LauncherWindow::OnClick() { LaunchManager::tmp_version = typedVersion; }

void LauncherWindow::OnRetry() {
    panel_ = false;
    if (LaunchManager* l = Launcher()) l->Retry();
}

void LauncherWindow::OnGoUpdate() {
    if (LaunchManager* l = Launcher()) l->HardUpdate();
}

void LauncherWindow::OnJustOK() { errorInfo_ = true; }

void InitPrivacyWindow::Declare(TypeBuilder<InitPrivacyWindow>& t) {
    t.Module("Mistvale")
        .Field("IsAgree", &InitPrivacyWindow::IsAgree)
        .Method("OnClick", &InitPrivacyWindow::OnClick)
        .Method("OnCancelClick", &InitPrivacyWindow::OnCancelClick);
}

void InitPrivacyWindow::Awake() {
    agreeShown = false;
    bool korva4 = AppUtility::GetGameChannelType() == static_cast<int>(CHANNEL_MARKET::KORVA4);
    normalTextShown = !korva4;
    korva4TextShown = korva4;
}

void InitPrivacyWindow::OnClick() {
    EventHandle::GrandPermissions();
    if (LaunchManager* l = Launcher()) l->CheckPrivacyAgree(true);
}

void InitPrivacyWindow::OnCancelClick() { Application::Quit(0); }

void InitUserAgreeWindow::Declare(TypeBuilder<InitUserAgreeWindow>& t) {
    t.Module("Mistvale")
        .Method("OnClick", &InitUserAgreeWindow::OnClick)
        .Method("OnCancelClick", &InitUserAgreeWindow::OnCancelClick);
}

void InitUserAgreeWindow::OnClick() {
    if (LaunchManager* l = Launcher()) l->CheckUserAgree(true);
}

void InitUserAgreeWindow::OnCancelClick() { Application::Quit(0); }

}  // namespace mv
