#pragma once
// Plays a video file: prepare, play, pause, stop; prepared and playing queries,
// time, length, frame; notifications when preparation completes, playback
// starts, the end (loop point) is reached, a frame is ready, or an error occurs
// (a missing or corrupt file: the reason, never a hang). Decoding runs on the
// decoder's own thread; this component takes the frames due at its play time on
// the main thread (waiting a bounded moment for a due frame that is late, so a
// headless run shows every frame at its time) and keeps the current one.
// Pictures become RGBA only where they are shown: once `texture` was asked for
// (or `targetTexture` is set), the decoder thread converts the pictures it
// queues, and the picture shown goes, once per frame step and before each
// frameReady call, into `texture` (a buffer trade, no copy), a texture the
// player owns (what a UI raw image shows: `rawImage.texture = player.texture`),
// and from there into `targetTexture` when one is set (a render texture a
// material or camera uses); `currentFrame` converts when it is read. A player
// nobody shows converts and uploads nothing. The first sound track goes to an audio
// source. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Delegate.h"
#include "engine/media/video/VideoFrame.h"

namespace mv {

class AudioClip;
class AudioSource;
class RenderTexture;
class Texture;
class VideoDecoder;

class VideoPlayer : public Component {
public:
    MV_CLASS(VideoPlayer, Component)
    VideoPlayer();
    ~VideoPlayer() override;

    // A path, "file://" URL or anything FFmpeg opens; a relative path is taken in
    // the streaming folder.
    std::string url;
    bool isLooping = false;
    bool playOnAwake = false;
    float playbackSpeed = 1;
    Handle<RenderTexture> targetTexture;  // null: the picture stays in `texture`
    Delegate<VideoPlayer*> prepareCompleted, started, loopPointReached, frameReady;
    Delegate<VideoPlayer*, std::string> errorReceived;

    void Prepare();
    void Play();
    void Pause();
    void Stop();
    // Routes the sound track to `source` (track 0 is the only one decoded).
    void SetTargetAudioSource(int track, AudioSource* source);
    AudioSource* GetTargetAudioSource(int track) const;

    bool isPrepared() const { return prepared_; }
    bool isPlaying() const { return playing_ && !paused_; }
    bool isPaused() const { return paused_; }
    double time() const { return time_; }
    double length() const { return info_.length; }
    int64_t frame() const { return hasFrame_ ? current_.index : -1; }
    int64_t frameCount() const { return info_.frameCount; }
    float frameRate() const { return static_cast<float>(info_.frameRate); }
    int width() const { return info_.width; }
    int height() const { return info_.height; }
    // The picture shown now, its RGBA made on first read (empty before the first).
    const VideoFrame& currentFrame() const;
    // The picture shown now as a texture of the clip's size (null before the
    // first); the player's own, destroyed with it.
    Texture* texture();
    std::string ResolvedPath() const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    // The video module's step (main thread, once per frame).
    void StepVideo(float unscaledDt);

private:
    void StartPlaying();
    void ShowDue();
    void TakeDueFrames();
    // The current picture into `texture` (made when `make` or for a target)
    // and `targetTexture`.
    void Upload(bool make);
    void ClearFrame();
    void Close();
    std::unique_ptr<VideoDecoder> decoder_;
    std::unique_ptr<AudioClip> sound_;
    Handle<AudioSource> audioTarget_;
    VideoInfo info_;
    mutable VideoFrame current_;  // rgba filled when read
    bool hasFrame_ = false;
    mutable bool converted_ = false;  // current_.rgba holds the current picture
    Handle<Texture> texture_;
    std::vector<uint8_t> scratch_;  // converts pictures the decoder thread did not
    bool uploaded_ = true;  // the current picture is in the textures
    double time_ = 0;
    bool prepared_ = false;
    bool playing_ = false;
    bool paused_ = false;
    bool playAfterPrepare_ = false;
    bool startedFired_ = false;
    bool awake_ = false;
};

}  // namespace mv
