/*
 * Shows the launch's progress to the player and turns button presses into calls on the launch
 * manager. Awake connects the buttons and sets which widgets are visible; after that the setters
 * push text and progress into the widgets and, when the app has no window, into the console log
 * too. The launcher window keeps its last info, version and progress so that an unchanged value
 * logs nothing new. The two consent windows hold no answer themselves: agreeing sets a flag in the
 * launch manager, refusing quits the app. A widget that is absent is skipped, so a template may
 * leave some out.
 */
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

// Looked up afresh on each press instead of being kept, so no stale pointer can remain; null when
// there is no facade, which the callers check.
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
    // Works from the decimal point leftwards, so an insertion never shifts a position still to be
    // visited: 1234567.9 becomes 1234,567.9 and then 1,234,567.9. Stopping above `start` keeps a
    // comma from leading the number or following the minus sign: -123.0 stays as it is.
    for (long i = static_cast<long>(dot) - 3; i > static_cast<long>(start); i -= 3) s.insert(static_cast<size_t>(i), ",");
    return s;
}

void SetShown(GameObject* go, bool shown) {
    if (go) go->SetActive(shown);
}

// A component is hidden through its game object, so whatever else sits on that object goes with
// it.
void SetShown(Component* c, bool shown) {
    if (c) c->gameObject()->SetActive(shown);
}

void SetText(Text* t, const std::string& text) {
    if (t) t->text = text;
}

// A button calls back its window only while the window is there.
template <class W>
void Wire(Button* b, W* window, void (W::*handler)()) {
    if (!b) return;
    // The listener holds a handle, not the raw pointer, because the button may outlive the window;
    // a press after that does nothing.
    b->onClick->AddListener([w = Handle<W>(window), handler] {
        if (W* live = w.Get()) (live->*handler)();
    });
}

}  // namespace

void LauncherWindow::Declare(TypeBuilder<LauncherWindow>& t) {
    // The strings are the names the fields are known by outside C++, so renaming a member here
    // must not change its string.
    t.Module("Mistvale")
        .Field("Info", &LauncherWindow::Info)
        .Field("Progress", &LauncherWindow::Progress)
        .Field("Version", &LauncherWindow::Version)
        .Field("Field", &LauncherWindow::Field)
        .Field("OK", &LauncherWindow::OK)
        .Field("Retry", &LauncherWindow::Retry)
        .Field("Panel", &LauncherWindow::Panel)
        .Field("Error", &LauncherWindow::Error)
        .Field("Reboot", &LauncherWindow::Reboot)
        .Field("HardUpdatePanel", &LauncherWindow::HardUpdatePanel)
        .Field("UpdateInfo", &LauncherWindow::UpdateInfo)
        .Field("GoUpdate", &LauncherWindow::GoUpdate)
        .Field("JustOK", &LauncherWindow::JustOK)
        .Field("ErrorInfo", &LauncherWindow::ErrorInfo)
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

void LauncherWindow::Awake() {
    Wire(OK.Get(), this, &LauncherWindow::OnClick);
    Wire(Reboot.Get(), this, &LauncherWindow::OnRetry);
    Wire(GoUpdate.Get(), this, &LauncherWindow::OnGoUpdate);
    Wire(JustOK.Get(), this, &LauncherWindow::OnJustOK);
    ConstManager* c = GameFacade::Instance() ? GameFacade::Instance()->GetConstManager() : nullptr;
    // Without a const manager the window behaves as outside console mode.
    if (!c || !c->Console) {
        SetShown(Field.Get(), false);
        SetShown(OK.Get(), false);
    }
}

void LauncherWindow::ShowStatus() {
    if (SystemServices::HasWindow()) return;
    char pct[16];
    // Padded to three digits so the columns line up: 0.42 gives " 42%", 1 gives "100%".
    std::snprintf(pct, sizeof pct, "%3.0f%%", static_cast<double>(progress_) * 100.0);
    Log::Status("[launcher] " + (version_.empty() ? std::string() : version_ + " | ") + pct + " | " + info_);
}

void LauncherWindow::SetInfo(const std::string& text) {
    // The widget is written even when the text is unchanged; the comparison only holds back a
    // repeated console line.
    SetText(Info.Get(), text);
    if (text == info_) return;
    info_ = text;
    ShowStatus();
}

void LauncherWindow::SetVersion(const std::string& version) {
    SetText(Version.Get(), version);
    if (version == version_) return;
    version_ = version;
    ShowStatus();
}

void LauncherWindow::SetProgress(float progress) {
    if (Image* bar = Progress.Get()) bar->fillAmount = progress;
    if (progress == progress_) return;
    progress_ = progress;
    ShowStatus();
}

void LauncherWindow::SetSizeInfo(float current, float total) {
    // Going through SetInfo also thins the console output: 512.01 and 512.04 both read "512.0k",
    // so the second logs nothing.
    SetInfo("下载资源中... " + Organize(current) + "/" + Organize(total));
}

std::string LauncherWindow::Organize(double value) {
    if (value < 1000) return OneDecimal(value) + "k";
    // There is no larger unit, so big totals rely on the separators: 1500000 gives "1,500.0m".
    return OneDecimal(value / 1000) + "m";
}

void LauncherWindow::ShowPanel(const std::string& error) {
    SetText(Error.Get(), error);
    SetShown(Panel.Get(), true);
    if (!SystemServices::HasWindow()) LogError("[launcher] " + error);
}

void LauncherWindow::ShowRetry(bool flag) { SetShown(Retry.Get(), flag); }

void LauncherWindow::ShowHardUpdatePanel(const std::string& text, bool goUpdate) {
    SetText(UpdateInfo.Get(), text);
    SetShown(HardUpdatePanel.Get(), true);
    // Both buttons are set on each call, so exactly one is offered even if the panel was shown
    // before with the other choice.
    SetShown(GoUpdate.Get(), goUpdate);
    SetShown(JustOK.Get(), !goUpdate);
    if (!SystemServices::HasWindow())
        LogWarning("[launcher] " + text + (goUpdate ? " (the store button)" : " (the acknowledge button)"));
}

void LauncherWindow::OnClick() {
    // Stored in a static, so the typed version outlives this window and is still there for a later
    // launch attempt.
    if (InputField* f = Field.Get()) LaunchManager::tmp_version = f->text();
}

void LauncherWindow::OnRetry() {
    // Hidden before the manager is asked for, so the old error goes away whatever the retry does.
    SetShown(Panel.Get(), false);
    if (LaunchManager* l = Launcher()) l->Retry();
}

void LauncherWindow::OnGoUpdate() {
    if (LaunchManager* l = Launcher()) l->HardUpdate();
}

// Only reveals the extra text: the hard-update panel stays up and the launch is not resumed.
void LauncherWindow::OnJustOK() { SetShown(ErrorInfo.Get(), true); }

void InitPrivacyWindow::Declare(TypeBuilder<InitPrivacyWindow>& t) {
    t.Module("Mistvale")
        .Field("Agree", &InitPrivacyWindow::Agree)
        .Field("ShortAgree", &InitPrivacyWindow::ShortAgree)
        .Field("Close", &InitPrivacyWindow::Close)
        .Field("NormalText", &InitPrivacyWindow::NormalText)
        .Field("Korva4Text", &InitPrivacyWindow::Korva4Text)
        .Field("HeroContent", &InitPrivacyWindow::HeroContent)
        .Field("IsAgree", &InitPrivacyWindow::IsAgree)
        .Method("OnClick", &InitPrivacyWindow::OnClick)
        .Method("OnCancelClick", &InitPrivacyWindow::OnCancelClick);
}

void InitPrivacyWindow::Awake() {
    Wire(Agree.Get(), this, &InitPrivacyWindow::OnClick);
    Wire(ShortAgree.Get(), this, &InitPrivacyWindow::OnClick);
    Wire(Close.Get(), this, &InitPrivacyWindow::OnCancelClick);
    // Agree and ShortAgree share one handler, so showing only ShortAgree loses nothing.
    SetShown(Agree.Get(), false);
    SetShown(ShortAgree.Get(), true);
    SetShown(Close.Get(), true);
    bool korva4 = AppUtility::GetGameChannelType() == static_cast<int>(CHANNEL_MARKET::KORVA4);
    SetShown(NormalText.Get(), !korva4);
    SetShown(Korva4Text.Get(), korva4);
}

void InitPrivacyWindow::OnClick() {
    EventHandle::GrandPermissions();
    // Consent is recorded in the launch manager, after the permissions call; this window's IsAgree
    // is left untouched, and the window does not close itself.
    if (LaunchManager* l = Launcher()) l->CheckPrivacyAgree(true);
}

void InitPrivacyWindow::OnCancelClick() { Application::Quit(0); }

void InitUserAgreeWindow::Declare(TypeBuilder<InitUserAgreeWindow>& t) {
    t.Module("Mistvale")
        .Field("ShortAgree", &InitUserAgreeWindow::ShortAgree)
        .Field("Close", &InitUserAgreeWindow::Close)
        .Method("OnClick", &InitUserAgreeWindow::OnClick)
        .Method("OnCancelClick", &InitUserAgreeWindow::OnCancelClick);
}

void InitUserAgreeWindow::Awake() {
    Wire(ShortAgree.Get(), this, &InitUserAgreeWindow::OnClick);
    Wire(Close.Get(), this, &InitUserAgreeWindow::OnCancelClick);
    SetShown(ShortAgree.Get(), true);
    SetShown(Close.Get(), true);
}

void InitUserAgreeWindow::OnClick() {
    // Sets a flag separate from the privacy one, so agreeing here does not count as privacy
    // consent.
    if (LaunchManager* l = Launcher()) l->CheckUserAgree(true);
}

void InitUserAgreeWindow::OnCancelClick() { Application::Quit(0); }

}  // namespace mv
