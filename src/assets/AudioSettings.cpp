/*
 * Copies the player's music, sound and voice switches and volumes out of the SavoraManager on each
 * call, so a caller sees a change by asking again.
 */
#include "assets/AudioSettings.h"

#include "core/GameFacade.h"
#include "core/SavoraManager.h"

namespace mv {

AudioSettings AudioSettings::Current() {
    AudioSettings s;
    GameFacade* f = GameFacade::Instance();
    const SavoraManager* p = f ? f->GetPlayerManager() : nullptr;
    if (!p) return s;
    s.musicOn = p->MusicSwitch;
    s.musicValue = p->MusicValue;
    s.soundOn = p->SoundSwitch;
    s.soundValue = p->SoundValue;
    s.voiceOn = p->VoiceSwitch;
    s.voiceValue = p->VoiceValue;
    return s;
}

}  // namespace mv
