/*
 * Mirrors the player's settings between plain fields, which are cheap to read, and a key-value
 * store on disk. Awake prepares the folder, opens the store and lets Load fill the fields; after
 * that a typed setter updates its field and the stored value under the matching key. The generic
 * key methods at the end work on the store alone. Declare offers the keys, fields and methods to
 * scripts.
 */
#include "core/SavoraManager.h"

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/io/Files.h"

namespace mv {

namespace {
// A stored switch is on only when it holds exactly 1.
bool On(const SettingsStore& s, const char* key, bool def) { return s.GetInt(key, def ? 1 : 0) == 1; }
}  // namespace

std::string SavoraManager::StorePath() { return Application::persistentDataPath() + "/settings.db"; }

void SavoraManager::Awake() {
    std::string path = StorePath();
    std::string why;
    // The store file sits in this folder, so the folder is made first. A failure is only logged,
    // and the start goes on with the store opened at the same path.
    if (!Files::CreateDirectories(Application::persistentDataPath(), &why))
        LogError("SavoraManager: cannot create " + Application::persistentDataPath() + ": " + why);
    store_ = std::make_unique<SettingsStore>(path);
    Load();
}

// Opens and loads the store on first use if that has not happened yet. The manager keeps
// ownership, so callers must not hold the reference longer than the manager lives.
SettingsStore& SavoraManager::Store() {
    if (!store_) {
        store_ = std::make_unique<SettingsStore>(StorePath());
        Load();
    }
    return *store_;
}

// Overwrites the setting fields from the store, so store_ must be set before the call. A key that
// is absent yields the default given beside it.
void SavoraManager::Load() {
    const SettingsStore& s = *store_;
    // The value -1 means that no server has been stored.
    ServerID = s.GetInt(KEY_SERVERID, -1);
    // The audio switches default to on: with no stored value GetInt returns 1, which equals 1, so
    // the switch is on. A stored 0 or 2 reads as off.
    MusicSwitch = On(s, KEY_SWITCHMUSIC, true);
    // Volumes fall back to OriginValue as it stands at load time, 0.5 unless it has been changed.
    MusicValue = s.GetFloat(KEY_VALUEMUSIC, OriginValue);
    SoundSwitch = On(s, KEY_SWITCHSOUND, true);
    SoundValue = s.GetFloat(KEY_VALUESOUND, OriginValue);
    VoiceSwitch = On(s, KEY_SWITCHVOICE, true);
    VoiceValue = s.GetFloat(KEY_VALUEVOICE, OriginValue);
    // From here on the defaults are off: a missing key gives 0, which is not 1.
    SwitchSpeed = On(s, KEY_SWITCHSPEED, false);
    SwitchEffect = On(s, KEY_SWITCHEFFECT, false);
    SwitchClick = On(s, KEY_SWITCHCLICK, false);
    SwitchNotification = On(s, KEY_SWITCHNOTIFICATION, false);
    SwitchKey = On(s, KEY_SWITCHKEY, false);
    SwitchToolBar = On(s, KEY_SWITCHTOOLBAR, false);
    SwitchConsle = On(s, KEY_CONSLE, false);
    FirstIntoEndless = On(s, KEY_FIRST_INTO_ENDLESS, false);
    FirstEnterEndless = On(s, KEY_FIRST_ENTER_ENDLESS, false);
}

// The shared path of the switch setters. The caller pairs the key with its field, and the pair
// must match the one in Load, or the value comes back in another field after a restart. On is
// stored as 1 and off as 0, the form that the load test expects.
void SavoraManager::SetSwitch(const char* key, bool& field, bool on) {
    field = on;
    Store().SetInt(key, on ? 1 : 0);
}

void SavoraManager::SetServerID(int id) {
    ServerID = id;
    Store().SetInt(KEY_SERVERID, id);
}
void SavoraManager::SetMusicSwitch(bool on) { SetSwitch(KEY_SWITCHMUSIC, MusicSwitch, on); }
// The volume is kept and stored exactly as passed, with no clamping, so the caller is responsible
// for its range.
void SavoraManager::SetMusicValue(float v) {
    MusicValue = v;
    Store().SetFloat(KEY_VALUEMUSIC, v);
}
void SavoraManager::SetSoundSwitch(bool on) { SetSwitch(KEY_SWITCHSOUND, SoundSwitch, on); }
void SavoraManager::SetSoundValue(float v) {
    SoundValue = v;
    Store().SetFloat(KEY_VALUESOUND, v);
}
void SavoraManager::SetVoiceSwitch(bool on) { SetSwitch(KEY_SWITCHVOICE, VoiceSwitch, on); }
void SavoraManager::SetVoiceValue(float v) {
    VoiceValue = v;
    Store().SetFloat(KEY_VALUEVOICE, v);
}
void SavoraManager::SetSwitchSpeed(bool on) { SetSwitch(KEY_SWITCHSPEED, SwitchSpeed, on); }
void SavoraManager::SetSwitchEffect(bool on) { SetSwitch(KEY_SWITCHEFFECT, SwitchEffect, on); }
void SavoraManager::SetSwitchClick(bool on) { SetSwitch(KEY_SWITCHCLICK, SwitchClick, on); }
void SavoraManager::SetSwitchNotification(bool on) { SetSwitch(KEY_SWITCHNOTIFICATION, SwitchNotification, on); }
void SavoraManager::SetSwitchKey(bool on) { SetSwitch(KEY_SWITCHKEY, SwitchKey, on); }
// GameFacade::InitConst reads this field during boot, so a value set later counts for that check
// at the next start. The key text differs from the field's name and has to stay as it is, since
// existing stores hold the value under it.
void SavoraManager::SetSwitchConsle(bool on) { SetSwitch(KEY_CONSLE, SwitchConsle, on); }
void SavoraManager::SetSwitchToolBar(bool on) { SetSwitch(KEY_SWITCHTOOLBAR, SwitchToolBar, on); }
void SavoraManager::SetFirstIntoEndless(bool on) { SetSwitch(KEY_FIRST_INTO_ENDLESS, FirstIntoEndless, on); }
void SavoraManager::SetFirstEnterEndless(bool on) { SetSwitch(KEY_FIRST_ENTER_ENDLESS, FirstEnterEndless, on); }

// Goes straight to the store and leaves the fields alone. For example, writing 0 under
// "KEY_SWITCHMUSIC" here leaves MusicSwitch unchanged until the next Load; use the typed setter
// for a setting that has a field.
void SavoraManager::SetIntKey(const std::string& key, int value) { Store().SetInt(key, value); }
// Reads the stored value, not a field, and returns the caller's default when the key is absent.
int SavoraManager::GetIntByKey(const std::string& key, int defaultvalue) { return Store().GetInt(key, defaultvalue); }
void SavoraManager::SetFloatKey(const std::string& key, float f) { Store().SetFloat(key, f); }
float SavoraManager::GetFloatByKey(const std::string& key, float defaultfloat) {
    return Store().GetFloat(key, defaultfloat);
}

void SavoraManager::Declare(TypeBuilder<SavoraManager>& t) {
    t.Module("Mistvale");
    // Each key's text equals its constant's name, so one string serves as both the script name and
    // the value. A new key has to be added to this list to be visible to scripts.
    for (const char* k : {KEY_SERVERID, KEY_SWITCHMUSIC, KEY_VALUEMUSIC, KEY_SWITCHSOUND, KEY_VALUESOUND,
                          KEY_SWITCHVOICE, KEY_VALUEVOICE, KEY_SWITCHSPEED, KEY_SWITCHEFFECT, KEY_SWITCHCLICK,
                          KEY_SWITCHNOTIFICATION, KEY_SWITCHKEY, KEY_SWITCHTOOLBAR, KEY_CONSLE,
                          KEY_FIRST_INTO_ENDLESS, KEY_FIRST_ENTER_ENDLESS})
        t.Constant(k, std::string(k));
    // Assigning one of these fields from a script changes only the value in memory; the Set
    // methods are the ones that also store it.
    t.StaticField("OriginValue", &OriginValue)
        .Field("ServerID", &SavoraManager::ServerID)
        .Field("MusicSwitch", &SavoraManager::MusicSwitch)
        .Field("MusicValue", &SavoraManager::MusicValue)
        .Field("SoundSwitch", &SavoraManager::SoundSwitch)
        .Field("SoundValue", &SavoraManager::SoundValue)
        .Field("VoiceSwitch", &SavoraManager::VoiceSwitch)
        .Field("VoiceValue", &SavoraManager::VoiceValue)
        .Field("SwitchSpeed", &SavoraManager::SwitchSpeed)
        .Field("SwitchEffect", &SavoraManager::SwitchEffect)
        .Field("SwitchClick", &SavoraManager::SwitchClick)
        .Field("SwitchNotification", &SavoraManager::SwitchNotification)
        .Field("SwitchKey", &SavoraManager::SwitchKey)
        .Field("SwitchToolBar", &SavoraManager::SwitchToolBar)
        .Field("SwitchConsle", &SavoraManager::SwitchConsle)
        .Field("FirstIntoEndless", &SavoraManager::FirstIntoEndless)
        .Field("FirstEnterEndless", &SavoraManager::FirstEnterEndless)
        .Method("SetServerID", &SavoraManager::SetServerID)
        .Method("SetMusicSwitch", &SavoraManager::SetMusicSwitch)
        .Method("SetMusicValue", &SavoraManager::SetMusicValue)
        .Method("SetSoundSwitch", &SavoraManager::SetSoundSwitch)
        .Method("SetSoundValue", &SavoraManager::SetSoundValue)
        .Method("SetVoiceSwitch", &SavoraManager::SetVoiceSwitch)
        .Method("SetVoiceValue", &SavoraManager::SetVoiceValue)
        .Method("SetSwitchSpeed", &SavoraManager::SetSwitchSpeed)
        .Method("SetSwitchEffect", &SavoraManager::SetSwitchEffect)
        .Method("SetSwitchClick", &SavoraManager::SetSwitchClick)
        .Method("SetSwitchNotification", &SavoraManager::SetSwitchNotification)
        .Method("SetSwitchKey", &SavoraManager::SetSwitchKey)
        .Method("SetSwitchConsle", &SavoraManager::SetSwitchConsle)
        .Method("SetSwitchToolBar", &SavoraManager::SetSwitchToolBar)
        .Method("SetFirstIntoEndless", &SavoraManager::SetFirstIntoEndless)
        .Method("SetFirstEnterEndless", &SavoraManager::SetFirstEnterEndless)
        .Method("SetIntKey", &SavoraManager::SetIntKey)
        .Method("GetIntByKey", &SavoraManager::GetIntByKey)
        .Method("SetFloatKey", &SavoraManager::SetFloatKey)
        .Method("GetFloatByKey", &SavoraManager::GetFloatByKey)
        .Static("GetOriginValue", &SavoraManager::GetOriginValue);
}

}  // namespace mv
