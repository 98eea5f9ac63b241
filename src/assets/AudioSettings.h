#pragma once
// The player's audio switches and volumes as the audio components read them
// every frame: the SavoraManager's fields, or the values a fresh one holds
// when there is no facade (a sound template tried on its own).
namespace mv {

struct AudioSettings {
    bool musicOn = true;
    float musicValue = 0.5f;
    bool soundOn = true;
    float soundValue = 0.5f;
    bool voiceOn = true;
    float voiceValue = 0.5f;
    static AudioSettings Current();
};

}  // namespace mv
