#pragma once
// The launcher's windows: the launcher window (status line, progress, version,
// error panel, hard-update panel, console-mode version field) and the two consent
// windows. Instantiated by the launch pipeline from their templates under the
// scene object "BOTTOM"; the templates hand the widgets to the fields below.
// Without a window on screen, every change of the launcher's status, version and
// progress is also shown on the console.
#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"

namespace mv {

class LauncherWindow : public Component {
public:
    MV_CLASS(LauncherWindow, Component)

    Handle<Text> Info;                   // status line
    Handle<Image> Progress;              // its fill amount is the progress
    Handle<Text> Version;
    Handle<InputField> Field;            // console mode: the version to test
    Handle<Button> OK;                   // console mode: takes the typed version
    Handle<GameObject> Retry;            // retry marker
    Handle<GameObject> Panel;            // error panel
    Handle<Text> Error;
    Handle<Button> Reboot;
    Handle<GameObject> HardUpdatePanel;
    Handle<Text> UpdateInfo;
    Handle<Button> GoUpdate;             // the store page
    Handle<Button> JustOK;               // when there is no store to go to
    Handle<Text> ErrorInfo;              // shown once JustOK was pressed

    // Wires the buttons; outside console mode the version field and its button are hidden.
    void Awake() override;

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

    // What the window shows.
    const std::string& info() const { return info_; }
    const std::string& version() const { return version_; }
    float progress() const { return progress_; }

private:
    void ShowStatus();

    std::string info_, version_;
    float progress_ = 0;
};

class InitPrivacyWindow : public Component {
public:
    MV_CLASS(InitPrivacyWindow, Component)

    Handle<Button> Agree;
    Handle<Button> ShortAgree;
    Handle<Button> Close;
    Handle<GameObject> NormalText;       // the consent text of every channel but one
    Handle<GameObject> Korva4Text;       // that channel's own text
    Handle<RectTransform> HeroContent;   // layout only
    bool IsAgree = false;                // kept for the scripts; not used

    // Wires the buttons and picks the channel's text.
    void Awake() override;
    // Agree and ShortAgree: the permissions are asked for and consent is given.
    void OnClick();
    // Close: the app quits.
    void OnCancelClick();
};

class InitUserAgreeWindow : public Component {
public:
    MV_CLASS(InitUserAgreeWindow, Component)

    Handle<Button> ShortAgree;
    Handle<Button> Close;

    void Awake() override;
    void OnClick();
    void OnCancelClick();
};

}  // namespace mv
