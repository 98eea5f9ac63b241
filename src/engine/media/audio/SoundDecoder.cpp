/*
 * Lets libsndfile decode an encoded sound held in memory by serving its file operations from a
 * shared string. Open sets up the callbacks, opens the handle and checks the format; Read and Seek
 * then work on that one handle, so a Seek decides where the next Read starts. Each decoder has its
 * own byte cursor, so several can play from the same string at once.
 */
#include "engine/media/audio/ClipData.h"

#include <sndfile.h>

#include <cstring>

namespace mv {

struct SoundDecoder::Impl {
    std::shared_ptr<const std::string> bytes;
    sf_count_t pos = 0;
    SNDFILE* file = nullptr;
    SF_VIRTUAL_IO io{};
};

namespace {
sf_count_t Len(void* u) { return static_cast<sf_count_t>(static_cast<SoundDecoder::Impl*>(u)->bytes->size()); }
sf_count_t SeekIo(sf_count_t off, int whence, void* u) {
    auto* m = static_cast<SoundDecoder::Impl*>(u);
    sf_count_t size = static_cast<sf_count_t>(m->bytes->size());
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : size;
    sf_count_t p = base + off;
    // The end itself is a valid position. With 100 bytes, SEEK_END and -10 give 90, while SEEK_SET
    // and 101 fail and leave the cursor where it was.
    if (p < 0 || p > size) return -1;
    m->pos = p;
    return p;
}
sf_count_t ReadIo(void* ptr, sf_count_t count, void* u) {
    auto* m = static_cast<SoundDecoder::Impl*>(u);
    sf_count_t size = static_cast<sf_count_t>(m->bytes->size());
    sf_count_t n = std::min(count, size - m->pos);
    if (n <= 0) return 0;
    std::memcpy(ptr, m->bytes->data() + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}
sf_count_t WriteIo(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void* u) { return static_cast<SoundDecoder::Impl*>(u)->pos; }
}  // namespace

std::unique_ptr<SoundDecoder> SoundDecoder::Open(std::shared_ptr<const std::string> bytes, std::string& error) {
    std::unique_ptr<SoundDecoder> d(new SoundDecoder());
    d->impl_ = std::make_unique<Impl>();
    d->impl_->bytes = std::move(bytes);
    d->impl_->io = {Len, SeekIo, ReadIo, WriteIo, Tell};
    SF_INFO info{};
    // libsndfile passes the Impl pointer to each callback, so Impl sits on the heap, where moving
    // the decoder's pointer does not change its address.
    d->impl_->file = sf_open_virtual(&d->impl_->io, SFM_READ, &info, d->impl_.get());
    if (!d->impl_->file) {
        error = sf_strerror(nullptr);
        return nullptr;
    }
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 || info.samplerate > 384000) {
        error = "unsupported channel count or sample rate";
        // Dropping `d` runs the destructor, which closes the file already opened.
        return nullptr;
    }
    d->channels_ = info.channels;
    d->rate_ = info.samplerate;
    d->frames_ = info.frames;
    return d;
}

SoundDecoder::~SoundDecoder() {
    if (impl_ && impl_->file) sf_close(impl_->file);
}

int64_t SoundDecoder::Read(float* out, int64_t n) { return sf_readf_float(impl_->file, out, n); }

bool SoundDecoder::Seek(int64_t frame) { return sf_seek(impl_->file, frame, SEEK_SET) == frame; }

}  // namespace mv
