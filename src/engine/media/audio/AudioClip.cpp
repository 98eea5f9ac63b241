/*
 * Builds sound clips from encoded bytes, from ready samples or as an empty feed to be filled
 * later. Each path fills a new ClipData and hands it to the clip as a pointer to const, so voices
 * can share it. After that, only a fed clip's queue and finished flag are changed here, under the
 * feed's own mutex. The importer goes through FromBytes and names the clip after its file.
 */
#include "engine/media/audio/AudioClip.h"

#include "engine/scene/AssetImport.h"

namespace mv {

void AudioClip::Declare(TypeBuilder<AudioClip>& t) {
    t.Module("Engine")
        .Property("length", &AudioClip::length)
        .Property("channels", &AudioClip::channels)
        .Property("frequency", &AudioClip::frequency)
        .Property("samples", [](AudioClip& c) { return c.samples(); })
        .Property("streamed", &AudioClip::streamed);
}

float AudioClip::length() const {
    return data_ && data_->rate > 0 ? static_cast<float>(static_cast<double>(data_->frames) / data_->rate) : 0;
}

std::unique_ptr<AudioClip> AudioClip::FromBytes(std::string bytes, int stream, std::string& error) {
    // The bytes are shared because the decoder reads them here and a streamed clip also keeps them
    // for its voices.
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    auto dec = SoundDecoder::Open(shared, error);
    if (!dec) return nullptr;
    auto data = std::make_shared<ClipData>();
    data->channels = dec->channels();
    data->rate = dec->rate();
    data->frames = dec->frames();
    // An explicit choice wins over length. At 44100 Hz, 441000 frames last exactly 10 seconds and
    // are decoded; one frame more is streamed.
    bool streamIt = stream > 0 || (stream < 0 && static_cast<double>(data->frames) / data->rate > kStreamSeconds);
    if (streamIt) {
        data->kind = ClipData::Kind::Streamed;
        data->encoded = shared;
    } else {
        data->samples.resize(static_cast<size_t>(data->frames) * static_cast<size_t>(data->channels));
        int64_t got = dec->Read(data->samples.data(), data->frames);
        if (got < data->frames) {
            // A truncated file plays what it has.
            data->frames = got;
            // Samples and frames must shrink together, since the mixer bounds its reads by frames
            // alone.
            data->samples.resize(static_cast<size_t>(got) * static_cast<size_t>(data->channels));
        }
    }
    auto clip = std::make_unique<AudioClip>();
    clip->data_ = std::move(data);
    return clip;
}

std::unique_ptr<AudioClip> AudioClip::FromSamples(std::string name, std::vector<float> samples, int channels, int rate) {
    auto data = std::make_shared<ClipData>();
    // At least one channel and a rate of at least 1 keep the later divisions from dividing by
    // zero.
    data->channels = std::max(1, channels);
    data->rate = std::max(1, rate);
    // Rounds down to whole frames: 7 floats in 2 channels give 3 frames, and the last float is not
    // counted.
    data->frames = static_cast<int64_t>(samples.size() / static_cast<size_t>(data->channels));
    data->samples = std::move(samples);
    auto clip = std::make_unique<AudioClip>();
    clip->set_name(std::move(name));
    clip->data_ = std::move(data);
    return clip;
}

std::unique_ptr<AudioClip> AudioClip::Fed(std::string name, int channels, int rate) {
    auto data = std::make_shared<ClipData>();
    data->kind = ClipData::Kind::Fed;
    data->channels = std::max(1, channels);
    data->rate = std::max(1, rate);
    // PushSamples and FinishFeed go by this pointer, so they do nothing on clips made by the other
    // two functions.
    data->feed = std::make_shared<ClipData::Feed>();
    auto clip = std::make_unique<AudioClip>();
    clip->set_name(std::move(name));
    clip->data_ = std::move(data);
    return clip;
}

void AudioClip::PushSamples(const float* s, size_t frames) {
    if (!data_ || !data_->feed) return;
    // The mixer takes frames off the same queue under this mutex, possibly on another thread.
    std::lock_guard<std::mutex> lock(data_->feed->mu);
    data_->feed->queue.insert(data_->feed->queue.end(), s, s + frames * static_cast<size_t>(data_->channels));
}

void AudioClip::FinishFeed() {
    if (!data_ || !data_->feed) return;
    std::lock_guard<std::mutex> lock(data_->feed->mu);
    // Playback does not stop here: a voice ends once less than one whole frame is left in the
    // queue.
    data_->feed->finished = true;
}

void AudioClip::RegisterImporter() {
    AssetImporters::Register(
        "audioclip",
        [](const AssetSource& src, std::string& error) -> Object* {
            // The length decides unless the sidecar holds a boolean "stream"; a value of another
            // type is ignored.
            int stream = -1;
            if (src.meta.is_object()) {
                auto it = src.meta.find("stream");
                if (it != src.meta.end() && it->is_boolean()) stream = it->get<bool>() ? 1 : 0;
            }
            std::string why;
            auto clip = FromBytes(src.bytes, stream, why);
            if (!clip) {
                error = "audio clip: " + why;
                return nullptr;
            }
            // Without a slash, find_last_of gives npos, and adding 1 wraps to 0, so the whole name
            // is kept. "sfx/door.open.wav" ends up as "door.open".
            std::string name = src.fileName.substr(src.fileName.find_last_of('/') + 1);
            clip->set_name(name.substr(0, name.find_last_of('.')));
            // Ownership passes to the caller through the raw pointer.
            return clip.release();
        },
        {".wav", ".ogg", ".oga", ".flac"});
}

}  // namespace mv
