/*
 * Checks how player settings are read from a file in the persistent folder, changed through
 * setters and found again after a restart. A restart is imitated by resetting the application and
 * pointing it at the same folder, so the file is the one thing that carries over. The settings are
 * read when the component is added, which means that stored values have to be written before that.
 * The last tests boot a facade with two managers to show how a stored switch can turn the console
 * on and how the launcher's helper reaches the same settings.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/ShellTypes.h"
#include "core/ConstManager.h"
#include "core/GameEntry.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "core/SavoraManager.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/io/SettingsStore.h"
#include "launcher/FileUtility.h"

namespace mv {
namespace {

class SavoraManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/mv-savora-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        Application::ResetForTests();
        Application::SetPersistentDataPath(dir_ + "/data");
        RegisterShellTypes();
        Log::AddSink(log_);
    }
    void TearDown() override {
        // The application is torn down while its folder still exists; the folder is removed last.
        Application::ResetForTests();
        Log::RemoveSink(log_);
        Files::RemoveAll(dir_);
    }
    // What an earlier run left in the store.
    void Stored(const std::string& key, int value) {
        // The folder is made here because this runs before any component has had a reason to
        // create it.
        Files::CreateDirectories(dir_ + "/data");
        SettingsStore(SavoraManager::StorePath()).SetInt(key, value);
    }
    // The tests read the fields straight after this call without running a frame, so loading must
    // be finished when AddComponent returns.
    SavoraManager* Create() { return GameObject::Create("Facade")->AddComponent<SavoraManager>(); }
    // A new process: everything torn down, the same persistent folder.
    void Restart() {
        Application::ResetForTests();
        // The path is set again after the reset, before a component can ask where the store lies.
        Application::SetPersistentDataPath(dir_ + "/data");
    }

    std::string dir_;
    std::shared_ptr<MemorySink> log_ = std::make_shared<MemorySink>();
};

TEST_F(SavoraManagerTest, FreshInstallDefaults) {
    SavoraManager* s = Create();
    EXPECT_EQ(s->ServerID, -1);
    EXPECT_TRUE(s->MusicSwitch && s->SoundSwitch && s->VoiceSwitch);
    EXPECT_FLOAT_EQ(s->MusicValue, 0.5f);
    EXPECT_FLOAT_EQ(s->SoundValue, 0.5f);
    EXPECT_FLOAT_EQ(s->VoiceValue, 0.5f);
    for (bool off : {s->SwitchSpeed, s->SwitchEffect, s->SwitchClick, s->SwitchNotification, s->SwitchKey,
                     s->SwitchToolBar, s->SwitchConsle, s->FirstIntoEndless, s->FirstEnterEndless})
        EXPECT_FALSE(off);
    EXPECT_FLOAT_EQ(SavoraManager::GetOriginValue(), 0.5f);
    // Creating the component is enough to make the file; no setter has been called yet.
    EXPECT_TRUE(Files::IsFile(SavoraManager::StorePath()));
}

TEST_F(SavoraManagerTest, OnlyAStoredOneCountsAsOn) {
    struct Case { int stored; bool music, speed; };
    // The values 2 and -1 rule out a test for "not zero": a switch is on for exactly 1. The music
    // switch is on by default, yet a stored 2 turns it off, because the default counts only when
    // the key is missing.
    for (const Case& c : {Case{1, true, true}, Case{2, false, false}, Case{0, false, false}, Case{-1, false, false}}) {
        Restart();
        Stored("KEY_SWITCHMUSIC", c.stored);
        Stored("KEY_SWITCHSPEED", c.stored);
        SavoraManager* s = Create();
        EXPECT_EQ(s->MusicSwitch, c.music) << c.stored;
        EXPECT_EQ(s->SwitchSpeed, c.speed) << c.stored;
    }
}

TEST_F(SavoraManagerTest, SettersSurviveARestartAndFieldWritesDoNot) {
    SavoraManager* s = Create();
    s->SetMusicValue(0.8f);
    s->SetServerID(42);
    s->SetSoundSwitch(false);
    s->SetSwitchConsle(true);
    s->SetFirstEnterEndless(true);
    s->SetIntKey("MY_INT", 7);
    s->SetFloatKey("MY_FLOAT", 2.5f);
    s->VoiceValue = 0.1f;  // a direct field write is not stored
    EXPECT_FLOAT_EQ(s->MusicValue, 0.8f);
    EXPECT_FALSE(s->SoundSwitch);

    Restart();
    s = Create();
    EXPECT_FLOAT_EQ(s->MusicValue, 0.8f);
    EXPECT_EQ(s->ServerID, 42);
    EXPECT_FALSE(s->SoundSwitch);
    EXPECT_TRUE(s->SwitchConsle);
    EXPECT_TRUE(s->FirstEnterEndless);
    // The 0.1 written to the field was lost with the old component, and no stored value exists, so
    // the default of 0.5 is back.
    EXPECT_FLOAT_EQ(s->VoiceValue, 0.5f);
    EXPECT_EQ(s->GetIntByKey("MY_INT", 0), 7);
    EXPECT_EQ(s->GetIntByKey("NONE", -3), -3);
    EXPECT_FLOAT_EQ(s->GetFloatByKey("MY_FLOAT", 0), 2.5f);
    EXPECT_FLOAT_EQ(s->GetFloatByKey("NONE", 1.5f), 1.5f);
    // A separate store opened on the same file shows what is really on disk. The fallback of -1
    // tells a missing key from a stored 0.
    SettingsStore raw(SavoraManager::StorePath());
    EXPECT_EQ(raw.GetInt("KEY_SWITCHSOUND", -1), 0);
    EXPECT_EQ(raw.GetInt("KEY_CONSLE", -1), 1);
}

class ConsoleFallbackTest : public SavoraManagerTest {
protected:
    void SetUp() override {
        SavoraManagerTest::SetUp();
        // The manager list is static and shared by all tests in the process. It is saved here and
        // put back in TearDown, or later tests would boot with the short list.
        fullList_ = GameFacade::ManagerList();
    }
    void TearDown() override {
        SavoraManagerTest::TearDown();
        GameFacade::SetManagerList(fullList_);
    }
    std::vector<GameFacade::ManagerEntry> fullList_;
    // Boots the facade with the two managers the start-up settings need.
    ConstManager* Boot(bool entryConsole) {
        GameFacade::SetManagerList({
            {ManagerName::Const, "ConstManager",
             [](GameFacade& f, const std::string& n) -> Component* { return f.AddManager<ConstManager>(n); }},
            {ManagerName::PlayerM, "PlayerManager",
             [](GameFacade& f, const std::string& n) -> Component* { return f.AddManager<SavoraManager>(n); }},
        });
        // The fields must be set before the entry component is added, since the boot happens
        // during that call. They are cleared afterwards so that the next boot does not inherit
        // them.
        GameEntry::SetBootFields({{"Console", Variant(entryConsole)}});
        GameObject::Create("Boot")->AddComponent<GameEntry>();
        GameEntry::SetBootFields({});
        return GameFacade::Instance() ? GameFacade::Instance()->GetConstManager() : nullptr;
    }
};

TEST_F(ConsoleFallbackTest, StoredConsoleSwitchTurnsTheConsoleOn) {
    struct Case { bool entry; int stored; bool console; };
    // The console is on if the boot field is true or the stored value is exactly 1. So a stored 0
    // cannot turn off what the boot field turned on, and a stored 2 does not turn it on.
    for (const Case& c : {Case{false, 1, true}, Case{false, 0, false}, Case{true, 0, true}, Case{false, 2, false}}) {
        // Each case needs a new start, as the facade of the case before would otherwise still be
        // standing.
        Restart();
        Stored("KEY_CONSLE", c.stored);
        ConstManager* cm = Boot(c.entry);
        ASSERT_NE(cm, nullptr);
        EXPECT_EQ(cm->Console, c.console) << c.entry << " " << c.stored;
    }
}

TEST_F(ConsoleFallbackTest, SavoraValuesGoThroughThePlayerSettings) {
    // Reading without a facade gives 0 and does not fail, so the launcher can ask before the
    // managers exist.
    EXPECT_EQ(FileUtility::GetSavoraValue("K"), 0);  // no facade yet
    Boot(false);
    FileUtility::SetSavoraValue("K", 5);
    EXPECT_EQ(FileUtility::GetSavoraValue("K"), 5);
    EXPECT_EQ(FileUtility::GetSavoraValue("MISSING"), 0);
    // The same key read through the manager gives the same number, which shows that the helper
    // keeps no store of its own.
    EXPECT_EQ(GameFacade::Instance()->GetPlayerManager()->GetIntByKey("K", 0), 5);
}

}  // namespace
}  // namespace mv
