#pragma once
// The launcher's windows: the launcher window (status line, progress, version,
// error panel, hard-update panel, console-mode version field) and the two consent
// windows. Instantiated by the launch pipeline from their templates under the
// scene object "BOTTOM". Without a window on screen, every change of the
// launcher's status, version and progress is also shown on the console.
#include <string>

#include "engine/core/Component.h"

namespace mv {

class LauncherWindow : public Component {
public:
    MV_CLASS(LauncherWindow, Component)

    void SetInfo(const std::string& text);
    void SetVersion(const std::string& version);
    void SetProgress(float progress);
    // "下载资源中... " + Organize(current) + "/" + Organize(total); sizes in kilobytes.
    void SetSizeInfo(float current, float total);
    // Below 1000: the value with one decimal and thousands separators + "k"; from 1000
    // on: the value / 1000 the same way + "m" (512 -> "512.0k", 2048 -> "2.0m").
    static std::string Organize(double value);
    void ShowPanel(const std::string& error);
    void ShowRetry(bool flag);
    void ShowHardUpdatePanel(const std::string& text, bool goUpdate);

    // The buttons.
    void OnClick();      // OK: the typed version
    void OnRetry();      // Reboot: the launch again
    void OnGoUpdate();   // GoUpdate: the store page
    void OnJustOK();     // JustOK: the acknowledgement

    // What the window shows (also for tests and the console).
    const std::string& info() const { return info_; }
    const std::string& version() const { return version_; }
    float progress() const { return progress_; }
    bool panelShown() const { return panel_; }
    const std::string& error() const { return error_; }
    bool retryShown() const { return retry_; }
    bool hardUpdateShown() const { return hardUpdate_; }
    const std::string& updateInfo() const { return updateInfo_; }
    bool goUpdateShown() const { return goUpdate_; }
    bool errorInfoShown() const { return errorInfo_; }
    // Console mode: the version field's text.
    std::string typedVersion;

private:
    void ShowStatus();

    std::string info_, version_, error_, updateInfo_;
    float progress_ = 0;
    bool panel_ = false, retry_ = false, hardUpdate_ = false, goUpdate_ = false, errorInfo_ = false;
};

class InitPrivacyWindow : public Component {
public:
    MV_CLASS(InitPrivacyWindow, Component)

    void Awake() override;
    // Agree and ShortAgree: the permissions are asked for and consent is given.
    void OnClick();
    // Close: the app quits.
    void OnCancelClick();

    bool IsAgree = false;  // kept for the scripts; not used
    bool agreeShown = false, normalTextShown = true, korva4TextShown = false;
};

class InitUserAgreeWindow : public Component {
public:
    MV_CLASS(InitUserAgreeWindow, Component)

    void OnClick();
    void OnCancelClick();
};

}  // namespace mv
