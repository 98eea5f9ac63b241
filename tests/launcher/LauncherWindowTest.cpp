// The launcher's windows as the demo's templates build them: what each call shows
// and what the buttons are wired to.
#include <gtest/gtest.h>

#include "app/ShellTypes.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/scene/Resources.h"
#include "launcher/LauncherWindow.h"
#include "support/TestSupport.h"

namespace mv {
namespace {

// Sizes come in as kilobytes and get one decimal; from 1000 on they are divided by 1000, not 1024,
// and marked "m". So 1234567 becomes 1234.567 and prints as "1,234.6m", with a thousands
// separator, while 999.94 still stays in "k".
TEST(LauncherWindowTest, OrganizeWritesKilobytesAndMegabytes) {
    struct Case { double kb; const char* text; };
    for (const Case& c : {Case{512, "512.0k"}, Case{2048, "2.0m"}, Case{999.94, "999.9k"}, Case{1000, "1.0m"},
                          Case{0, "0.0k"}, Case{1234567, "1,234.6m"}})
        EXPECT_EQ(LauncherWindow::Organize(c.kb), c.text) << c.kb;
}

class LauncherTemplates : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterShellTypes();
        Application::ResetForTests();
        Resources::SetRoot(test::SourceDir() / "examples/demo/Resources");
    }
    void TearDown() override { Application::ResetForTests(); }
    // Works on an instantiated copy, so what a test changes stays out of the loaded template.
    // ASSERT macros cannot be used in a function that returns a value, so a failure here is only
    // recorded and null comes back: each caller has to ASSERT on the result before using it.
    template <class W>
    W* Make(const char* path) {
        Object* tmpl = Resources::Load(path);
        EXPECT_NE(tmpl, nullptr) << path;
        Object* copy = tmpl ? Object::Instantiate(tmpl) : nullptr;
        W* w = copy ? copy->OwnerObject()->GetComponent<W>() : nullptr;
        EXPECT_NE(w, nullptr) << path;
        return w;
    }
    // A widget under a hidden parent counts as hidden even if it is active itself. A null
    // reference also counts as not shown.
    static bool Shown(const Component* c) { return c && c->gameObject()->activeInHierarchy(); }
    static bool Shown(const GameObject* go) { return go && go->activeInHierarchy(); }
};

TEST_F(LauncherTemplates, TheLauncherWindowShowsWhatItIsTold) {
    auto* w = Make<LauncherWindow>("Static/LauncherWindow");
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(Shown(w->Field.Get())) << "outside console mode";
    EXPECT_FALSE(Shown(w->OK.Get()));
    EXPECT_FALSE(Shown(w->Panel.Get()));
    EXPECT_FALSE(Shown(w->HardUpdatePanel.Get()));

    w->SetVersion("1.2.3");
    w->SetSizeInfo(512, 2048);
    w->SetProgress(0.25f);
    EXPECT_EQ(w->Version->text, "1.2.3");
    EXPECT_EQ(w->Info->text, "下载资源中... 512.0k/2.0m");
    EXPECT_FLOAT_EQ(w->Progress->fillAmount, 0.25f);

    w->ShowRetry(true);
    EXPECT_TRUE(Shown(w->Retry.Get()));
    w->ShowPanel("获取版本号错误 timeout");
    EXPECT_TRUE(Shown(w->Panel.Get()));
    EXPECT_TRUE(Shown(w->Reboot.Get()));
    EXPECT_EQ(w->Error->text, "获取版本号错误 timeout");
}

// The second argument says whether there is a store to go to, and it picks which of the two
// buttons appears.
TEST_F(LauncherTemplates, AHardUpdateWithoutAStoreOffersOnlyTheAcknowledgement) {
    auto* w = Make<LauncherWindow>("Static/LauncherWindow");
    ASSERT_NE(w, nullptr);
    w->ShowHardUpdatePanel("需要去更新版本才能进入游戏", false);
    EXPECT_TRUE(Shown(w->HardUpdatePanel.Get()));
    EXPECT_EQ(w->UpdateInfo->text, "需要去更新版本才能进入游戏");
    EXPECT_FALSE(Shown(w->GoUpdate.Get()));
    EXPECT_TRUE(Shown(w->JustOK.Get()));
    EXPECT_FALSE(Shown(w->ErrorInfo.Get()));
    w->JustOK->onClick->Invoke();  // wired when the window woke
    EXPECT_TRUE(Shown(w->ErrorInfo.Get()));

    // The same window is told again, so the call has to hide the button of the earlier call as
    // well as show its own.
    w->ShowHardUpdatePanel("需要去TapTap更新版本才能进入游戏", true);
    EXPECT_TRUE(Shown(w->GoUpdate.Get()));
    EXPECT_FALSE(Shown(w->JustOK.Get()));
}

TEST_F(LauncherTemplates, TheConsentWindowsShowTheirButtons) {
    auto* privacy = Make<InitPrivacyWindow>("Static/InitPrivacyPolicyWindow");
    ASSERT_NE(privacy, nullptr);
    EXPECT_FALSE(Shown(privacy->Agree.Get()));
    EXPECT_TRUE(Shown(privacy->ShortAgree.Get()));
    EXPECT_TRUE(Shown(privacy->Close.Get()));
    EXPECT_TRUE(Shown(privacy->NormalText.Get()));
    EXPECT_FALSE(Shown(privacy->Korva4Text.Get()));
    // One listener exactly: with none a click does nothing, with two the answer would be handled
    // twice.
    EXPECT_EQ(privacy->ShortAgree->onClick->listenerCount(), 1);
    EXPECT_EQ(privacy->Close->onClick->listenerCount(), 1);

    auto* user = Make<InitUserAgreeWindow>("Static/InitUserAgreeWindow");
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(Shown(user->ShortAgree.Get()));
    EXPECT_TRUE(Shown(user->Close.Get()));
    EXPECT_EQ(user->ShortAgree->onClick->listenerCount(), 1);
}

}  // namespace
}  // namespace mv
