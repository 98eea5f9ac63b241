#pragma once
// The player's own settings (audio switches and volumes, game switches, the last
// server, first-time flags), loaded from the engine's settings store once at
// creation into fields; every setter writes field and store together.
#include <memory>
#include <string>

#include "engine/core/Component.h"
#include "engine/io/SettingsStore.h"

namespace mv {

class SavoraManager : public Component {
public:
    MV_CLASS(SavoraManager, Component)

    static inline float OriginValue = 0.5f;  // the default volume

    static constexpr const char* KEY_SERVERID = "KEY_SERVERID";
    static constexpr const char* KEY_SWITCHMUSIC = "KEY_SWITCHMUSIC";
    static constexpr const char* KEY_VALUEMUSIC = "KEY_VALUEMUSIC";
    static constexpr const char* KEY_SWITCHSOUND = "KEY_SWITCHSOUND";
    static constexpr const char* KEY_VALUESOUND = "KEY_VALUESOUND";
    static constexpr const char* KEY_SWITCHVOICE = "KEY_SWITCHVOICE";
    static constexpr const char* KEY_VALUEVOICE = "KEY_VALUEVOICE";
    static constexpr const char* KEY_SWITCHSPEED = "KEY_SWITCHSPEED";
    static constexpr const char* KEY_SWITCHEFFECT = "KEY_SWITCHEFFECT";
    static constexpr const char* KEY_SWITCHCLICK = "KEY_SWITCHCLICK";
    static constexpr const char* KEY_SWITCHNOTIFICATION = "KEY_SWITCHNOTIFICATION";
    static constexpr const char* KEY_SWITCHKEY = "KEY_SWITCHKEY";
    static constexpr const char* KEY_SWITCHTOOLBAR = "KEY_SWITCHTOOLBAR";
    static constexpr const char* KEY_CONSLE = "KEY_CONSLE";
    static constexpr const char* KEY_FIRST_INTO_ENDLESS = "KEY_FIRST_INTO_ENDLESS";
    static constexpr const char* KEY_FIRST_ENTER_ENDLESS = "KEY_FIRST_ENTER_ENDLESS";

    // Fields as they read before the load.
    int ServerID = -1;
    bool MusicSwitch = true;
    float MusicValue = 0.5f;
    bool SoundSwitch = true;
    float SoundValue = 0.5f;
    bool VoiceSwitch = true;
    float VoiceValue = 0.5f;
    bool SwitchSpeed = false;
    bool SwitchEffect = false;
    bool SwitchClick = false;
    bool SwitchNotification = false;
    bool SwitchKey = true;
    bool SwitchToolBar = false;
    bool SwitchConsle = false;
    bool FirstIntoEndless = false;
    bool FirstEnterEndless = false;

    void Awake() override;

    void SetServerID(int id);
    void SetMusicSwitch(bool on);
    void SetMusicValue(float v);
    void SetSoundSwitch(bool on);
    void SetSoundValue(float v);
    void SetVoiceSwitch(bool on);
    void SetVoiceValue(float v);
    void SetSwitchSpeed(bool on);
    void SetSwitchEffect(bool on);
    void SetSwitchClick(bool on);
    void SetSwitchNotification(bool on);
    void SetSwitchKey(bool on);
    void SetSwitchConsle(bool on);
    void SetSwitchToolBar(bool on);
    void SetFirstIntoEndless(bool on);
    void SetFirstEnterEndless(bool on);

    void SetIntKey(const std::string& key, int value);
    int GetIntByKey(const std::string& key, int defaultvalue);
    void SetFloatKey(const std::string& key, float f);
    float GetFloatByKey(const std::string& key, float defaultfloat);
    static float GetOriginValue() { return OriginValue; }

    // The store behind the manager (the launcher writes its agreement flags there).
    SettingsStore& Store();

    // The store file managers open: persistent data folder + "/settings.db".
    static std::string StorePath();

private:
    void Load();
    void SetSwitch(const char* key, bool& field, bool on);
    std::unique_ptr<SettingsStore> store_;
};

}  // namespace mv
