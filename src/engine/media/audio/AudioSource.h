#pragma once
// Plays clips on its object: volume, pitch, loop, mute, play on awake, play,
// pause, unpause, stop, one-shots, is-playing and the play position. Talks to
// the audio module's mixer by voice ids; disabling the component stops it.
// Main thread only.
#include <vector>

#include "engine/core/Component.h"

namespace mv {

class AudioClip;

class AudioSource : public Component {
public:
    MV_CLASS(AudioSource, Component)

    AudioClip* clip = nullptr;
    float volume = 1;
    float pitch = 1;
    bool loop = false;
    bool mute = false;
    bool playOnAwake = true;

    void Play();  // a paused source resumes; any other starts from the beginning
    void PlayDelayed(float seconds);
    void Pause();
    void UnPause();
    void Stop();
    void PlayOneShot(AudioClip* c, float volumeScale = 1);
    // Playing and not paused (one-shots count).
    bool isPlaying();
    bool isPaused() const { return paused_; }
    float time();
    void set_time(float seconds);

    void set_volume(float v);
    void set_pitch(float p);
    void set_loop(bool l);
    void set_mute(bool m);

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void Push();  // volume, pitch, loop to the playing voices
    void Reap();  // forgets voices that ended
    float Gain() const;
    int voice_ = 0;
    std::vector<std::pair<int, float>> oneShots_;  // voice, volume scale
    bool paused_ = false;
    bool delayed_ = false;
    TaskHandle delay_;
    // Fields change from data and scripts without the setters: noticed on use.
    float pushedVolume_ = -1, pushedPitch_ = -1;
    bool pushedMute_ = false, pushedLoop_ = false;
};

// Marks where sound is heard; its static volume and pause apply to every sound.
class AudioListener : public Component {
public:
    MV_CLASS(AudioListener, Component)
    static float volume();
    static void set_volume(float v);
    static bool pause();
    static void set_pause(bool p);
};

}  // namespace mv
