/*
 * Steps each enabled player once per frame, moving its clock and taking the pictures that have
 * become due from the decoder. Prepare creates the decoder, StepVideo notices when it is ready,
 * and StartPlaying begins playback if Play was already asked for. ShowDue then takes the due
 * pictures and uploads the newest. Notifications run in the middle of these steps and may stop the
 * player, which destroys the decoder, so the code tests `decoder_` again after each one before
 * going on with it.
 */
#include "engine/media/video/VideoPlayer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/EngineModule.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/media/audio/AudioClip.h"
#include "engine/media/audio/AudioSource.h"
#include "engine/media/video/ffmpeg/VideoDecoder.h"
#include "engine/render/Graphics.h"
#include "engine/render/Texture.h"

namespace mv {

namespace {

constexpr auto kLateFrameWait = std::chrono::seconds(2);

// Raw pointers to the enabled players: OnEnable adds one, and OnDisable and OnDestroy take it out
// before it can dangle.
std::vector<VideoPlayer*>& Players() {
    static std::vector<VideoPlayer*> p;
    return p;
}

void EnsureModule() {
    static EngineModule* m = nullptr;
    // The cached pointer is only compared, not followed, so the module is installed again if the
    // engine has since dropped or replaced it.
    if (m && EngineModules::Find("Video") == m) return;
    m = &EngineModules::Install(std::make_unique<FunctionModule>(
        "Video", std::initializer_list<FramePhase>{FramePhase::Update},
        [](FramePhase) {
            auto list = Players();  // a callback may add or remove players
            // Each pointer from the copy is looked up in the live list before use, so a player
            // removed by an earlier callback is skipped; one added now waits for the next frame.
            for (VideoPlayer* p : list)
                if (std::find(Players().begin(), Players().end(), p) != Players().end())
                    p->StepVideo(Time::unscaledDeltaTime());
        },
        [] { Players().clear(); }));
}

}  // namespace

void VideoPlayer::Declare(TypeBuilder<VideoPlayer>& t) {
    t.Module("Engine")
        .Field("url", &VideoPlayer::url)
        .Field("isLooping", &VideoPlayer::isLooping)
        .Field("playOnAwake", &VideoPlayer::playOnAwake)
        .Field("playbackSpeed", &VideoPlayer::playbackSpeed)
        .Field("targetTexture", &VideoPlayer::targetTexture)
        .Field("prepareCompleted", &VideoPlayer::prepareCompleted)
        .Field("started", &VideoPlayer::started)
        .Field("loopPointReached", &VideoPlayer::loopPointReached)
        .Field("frameReady", &VideoPlayer::frameReady)
        .Field("errorReceived", &VideoPlayer::errorReceived)
        .Method("Prepare", &VideoPlayer::Prepare)
        .Method("Play", &VideoPlayer::Play)
        .Method("Pause", &VideoPlayer::Pause)
        .Method("Stop", &VideoPlayer::Stop)
        .Method("SetTargetAudioSource", &VideoPlayer::SetTargetAudioSource)
        .Method("GetTargetAudioSource", &VideoPlayer::GetTargetAudioSource)
        .Property("isPrepared", &VideoPlayer::isPrepared)
        .Property("isPlaying", &VideoPlayer::isPlaying)
        .Property("isPaused", &VideoPlayer::isPaused)
        .Property("time", &VideoPlayer::time)
        .Property("length", &VideoPlayer::length)
        .Property("frame", &VideoPlayer::frame)
        .Property("frameCount", &VideoPlayer::frameCount)
        .Property("frameRate", &VideoPlayer::frameRate)
        .Property("width", &VideoPlayer::width)
        .Property("height", &VideoPlayer::height)
        .Property("texture", &VideoPlayer::texture);
}

VideoPlayer::VideoPlayer() = default;
VideoPlayer::~VideoPlayer() {
    Close();
    if (Texture* t = texture_.Get()) Object::DestroyImmediate(t);
}

Texture* VideoPlayer::texture() {
    // Made when first asked for (or for a target): a player nobody shows uploads nothing.
    if (!texture_ && hasFrame_) Upload(true);
    return texture_.Get();
}

// Converts at most once per picture. On failure the buffer is emptied and `converted_` stays
// false, so a caller sees no half-made picture and the next read tries again.
const VideoFrame& VideoPlayer::currentFrame() const {
    if (hasFrame_ && !converted_ && decoder_ && current_.width > 0 && current_.height > 0) {
        current_.rgba.resize(static_cast<size_t>(current_.width) * static_cast<size_t>(current_.height) * 4);
        converted_ = decoder_->ConvertCurrent(current_.rgba.data(), current_.width * 4, current_.width, current_.height);
        if (!converted_) current_.rgba.clear();
    }
    return current_;
}

void VideoPlayer::ClearFrame() {
    current_ = {};
    hasFrame_ = converted_ = false;
}

// With `make` false, a texture is created only when a target needs one; an existing texture is
// updated either way.
void VideoPlayer::Upload(bool make) {
    // Set before the early returns, so a picture that nobody shows or that fails to convert is not
    // tried again on every step.
    uploaded_ = true;
    const int w = current_.width, h = current_.height;
    if (!hasFrame_ || !decoder_ || w <= 0 || h <= 0) return;
    Texture* t = texture_.Get();
    if (!t && !make && !targetTexture) return;
    if (!t) {
        t = new Texture(0, 0);  // its pixels are the first picture's buffer
        t->set_name("VideoPlayer " + url);
        texture_ = Handle<Texture>(t);
    }
    // From here on the decoder thread converts the pictures it queues; one it
    // did not (queued before) is converted here. Either way the picture's
    // buffer becomes the texture's, bottom row first, without a copy.
    decoder_->SetConvert();
    std::vector<uint8_t> px;
    const bool converted = decoder_->TakeConverted(px);
    if (!converted) {
        const size_t row = static_cast<size_t>(w) * 4;
        px = std::exchange(scratch_, {});
        px.resize(row * static_cast<size_t>(h));
        // Starting at the last row with a negative stride flips the picture. At 4 by 3 a row is 16
        // bytes, so the rows are written at offsets 32, 16 and 0.
        if (!decoder_->ConvertCurrent(px.data() + px.size() - row, -static_cast<int>(row), w, h)) {
            scratch_ = std::move(px);
            if (t->width() != w || t->height() != h) t->Resize(w, h);  // still the clip's size
            return;
        }
    }
    // A new texture is 0 by 0, so the first picture goes through SetPixels, which sets the size;
    // later ones of equal size trade buffers.
    if (t->width() == w && t->height() == h) t->SwapPixels(px);
    else if (!t->SetPixels(w, h, std::move(px))) return;
    // The texture's previous pixels: the next picture converted here goes into
    // them, or the decoder thread's does (at once, so it allocates no new one).
    if (converted) {
        decoder_->Reuse(std::move(px));
        decoder_->Reuse(std::exchange(scratch_, {}));
    } else {
        scratch_ = std::move(px);
    }
    if (RenderTexture* rt = targetTexture.Get()) Graphics::Blit(t, rt);
}

std::string VideoPlayer::ResolvedPath() const {
    if (url.empty()) return {};
    if (url.front() == '/' || url.find("://") != std::string::npos) {
        if (url.rfind("file://", 0) == 0) return url.substr(7);
        return url;
    }
    return Application::streamingAssetsPath() + "/" + url;
}

// Leaves `info_`, the current picture and `playAfterPrepare_` alone; callers that need those reset
// do it themselves.
void VideoPlayer::Close() {
    decoder_.reset();  // joins the decoder thread
    prepared_ = playing_ = paused_ = false;
    startedFired_ = false;
    time_ = 0;
}

// Does nothing while a decoder exists, so a changed `url` takes effect only after Stop. The audio
// target must be set before this call, because the decoder receives its sound feed here.
void VideoPlayer::Prepare() {
    if (decoder_) return;
    EnsureModule();
    std::shared_ptr<ClipData> feed;
    if (AudioSource* src = audioTarget_.Get()) {
        sound_ = AudioClip::Fed(url + " (sound)", 2, 44100);
        src->clip = sound_.get();
        // The clip hands out its data as const, but the decoder has to push samples into the feed.
        feed = std::const_pointer_cast<ClipData>(sound_->data());
    }
    info_ = {};
    ClearFrame();
    decoder_ = std::make_unique<VideoDecoder>(ResolvedPath(), feed);
    if (texture_.Get() || targetTexture.Get()) decoder_->SetConvert();  // shown from its first picture
}

// Resumes if paused, starts at once if prepared, and otherwise leaves a request that StepVideo
// carries out when the decoder is ready.
void VideoPlayer::Play() {
    if (!decoder_) Prepare();
    if (playing_ && paused_) {
        paused_ = false;
        if (AudioSource* a = audioTarget_.Get()) a->UnPause();
        return;
    }
    if (prepared_) StartPlaying();
    else playAfterPrepare_ = true;
}

void VideoPlayer::StartPlaying() {
    playing_ = true;
    paused_ = false;
    playAfterPrepare_ = false;
    if (AudioSource* a = audioTarget_.Get(); a && sound_) a->Play();
    ShowDue();  // the first picture shows as playback starts
}

void VideoPlayer::Pause() {
    if (!playing_) return;
    paused_ = true;
    if (AudioSource* a = audioTarget_.Get()) a->Pause();
}

// Playing again after this prepares from the beginning. The texture keeps its last picture,
// although `frame` already reports -1.
void VideoPlayer::Stop() {
    if (AudioSource* a = audioTarget_.Get()) a->Stop();
    playAfterPrepare_ = false;
    Close();
    ClearFrame();
}

void VideoPlayer::SetTargetAudioSource(int track, AudioSource* source) {
    if (track != 0) {
        LogWarning("VideoPlayer: only sound track 0 is played");
        return;
    }
    audioTarget_ = Handle<AudioSource>(source);
}

AudioSource* VideoPlayer::GetTargetAudioSource(int track) const { return track == 0 ? audioTarget_.Get() : nullptr; }

void VideoPlayer::OnEnable() {
    EnsureModule();
    Players().push_back(this);
    // `playOnAwake` counts for the first enabling only. Disabling just ends the stepping, so a
    // player enabled again goes on from the same time.
    if (!awake_) {
        awake_ = true;
        if (playOnAwake && !url.empty()) Play();
    }
}

void VideoPlayer::OnDisable() { std::erase(Players(), this); }

void VideoPlayer::OnDestroy() {
    std::erase(Players(), this);
    Close();
}

// When several pictures are due at once and nobody listens to `frameReady`, only the last one is
// uploaded.
void VideoPlayer::ShowDue() {
    TakeDueFrames();
    if (!uploaded_) Upload(false);
}

void VideoPlayer::TakeDueFrames() {
    if (!decoder_) return;
    // Without a known rate, 25 pictures per second is assumed for guessing when the next one is
    // due.
    const double frameTime = info_.frameRate > 0 ? 1.0 / info_.frameRate : 0.04;
    for (int guard = 0; guard < 100000; ++guard) {
        double pts;
        if (!decoder_->NextPts(pts)) {
            // A frame is due but not decoded yet: wait a bounded moment for it.
            double lastPts = hasFrame_ ? current_.pts : -frameTime;
            // The next picture is expected one frame time after the last. At 25 per second with
            // the last at 0.40, a clock of 0.43 returns at once, while 0.45 waits for the decoder.
            // Before any picture the sum is 0, so the first is due immediately.
            if (decoder_->Finished() || lastPts + frameTime > time_ + 1e-6) return;
            if (!decoder_->WaitForFrame(std::chrono::duration_cast<std::chrono::milliseconds>(kLateFrameWait))) return;
            if (!decoder_->NextPts(pts)) return;
        }
        // The first picture is taken even if its time lies ahead, so a clip whose pictures start
        // at 0.08 s is not blank until then.
        if (pts > time_ + 1e-6 && hasFrame_) return;
        decoder_->PopFrame(current_);
        hasFrame_ = true;
        converted_ = uploaded_ = false;
        // With no listener the loop simply moves on, and a later due picture replaces this one.
        if (!frameReady) continue;
        Upload(false);  // the callback sees its picture in the textures
        frameReady(this);
        if (!decoder_) return;  // stopped from the callback
    }
}

void VideoPlayer::StepVideo(float dt) {
    if (!decoder_) return;
    if (!prepared_) {
        switch (decoder_->status()) {
            case VideoDecoder::Status::Opening: return;
            case VideoDecoder::Status::Failed: {
                // Copied first, because Close destroys the decoder that holds the text.
                std::string why = decoder_->error();
                Close();
                playAfterPrepare_ = false;
                LogError("VideoPlayer: " + why);
                if (errorReceived) errorReceived(this, why);
                return;
            }
            case VideoDecoder::Status::Ready:
                prepared_ = true;
                info_ = decoder_->info();
                if (prepareCompleted) prepareCompleted(this);
                if (!decoder_) return;
                if (playAfterPrepare_) StartPlaying();
                return;  // playback time starts with the next frame
        }
    }
    if (!playing_ || paused_) return;
    // `started` fires on the first step after playback begins, before the clock moves, and a
    // callback that pauses here still lets this one step run.
    if (!startedFired_) {
        startedFired_ = true;
        if (started) started(this);
        if (!decoder_ || !playing_) return;
    }
    time_ += static_cast<double>(dt) * playbackSpeed;
    ShowDue();
    if (!decoder_) return;
    // The end needs both an empty decoder and a clock past the later of the stated length and the
    // last picture's time: with a length of 10.0 and a last picture at 10.04, it comes at 10.04.
    if (decoder_->Finished() && time_ + 1e-6 >= std::max(info_.length, current_.pts)) {
        if (loopPointReached) loopPointReached(this);
        if (!decoder_) return;
        if (isLooping) {
            // The overshoot is kept so that loops do not drift: 10.01 s in a 10 s clip continues
            // at 0.01.
            time_ = std::max(0.0, time_ - std::max(info_.length, 1e-3));
            // Forgetting the old picture makes the new pass take its first one at once, instead of
            // measuring from the end of the last pass.
            ClearFrame();
            decoder_->Restart();
            ShowDue();
        } else {
            // The decoder and the current picture are kept, so the last picture stays readable
            // after the end.
            playing_ = false;
            if (AudioSource* a = audioTarget_.Get()) a->Stop();
        }
    }
}

}  // namespace mv
