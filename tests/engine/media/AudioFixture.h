/*
 * Makes test sound in memory and measures sound read back from disk. EncodeSine runs libsndfile
 * over a growing string through its virtual I/O callbacks, so the encoded bytes never touch a
 * file. ReadWav goes the other way: it decodes a file into interleaved float samples, which Wav
 * then measures by time window. A failed open in either direction throws nothing and gives an
 * empty string or a Wav with rate 0.
 */
#pragma once
// Test sounds made at test time with libsndfile, and reading back what the
// recording backend wrote.
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace mv::test {

// A sine of `seconds` at `hz`, amplitude `amp`, encoded as `format` (WAV 16-bit by default).
inline std::string EncodeSine(double seconds, double hz, float amp, int rate = 44100, int channels = 1,
                              int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    struct Mem {
        std::string data;
        sf_count_t pos = 0;
    } mem;
    // libsndfile calls these in the struct's order: length, seek, read, write, tell. They capture
    // nothing, as plain function pointers must, and reach `mem` through the user pointer given to
    // sf_open_virtual.
    SF_VIRTUAL_IO io{
        [](void* u) { return static_cast<sf_count_t>(static_cast<Mem*>(u)->data.size()); },
        [](sf_count_t off, int whence, void* u) {
            auto* m = static_cast<Mem*>(u);
            sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : static_cast<sf_count_t>(m->data.size());
            m->pos = base + off;
            return m->pos;
        },
        [](void* ptr, sf_count_t n, void* u) {
            auto* m = static_cast<Mem*>(u);
            sf_count_t k = std::min<sf_count_t>(n, static_cast<sf_count_t>(m->data.size()) - m->pos);
            if (k <= 0) return sf_count_t{0};
            std::memcpy(ptr, m->data.data() + m->pos, static_cast<size_t>(k));
            m->pos += k;
            return k;
        },
        [](const void* ptr, sf_count_t n, void* u) {
            auto* m = static_cast<Mem*>(u);
            // Grows only when a write passes the end. Going back to rewrite a 44-byte header at
            // position 0 therefore replaces bytes in place and keeps the sound data behind it.
            if (static_cast<size_t>(m->pos + n) > m->data.size()) m->data.resize(static_cast<size_t>(m->pos + n));
            std::memcpy(m->data.data() + m->pos, ptr, static_cast<size_t>(n));
            m->pos += n;
            return n;
        },
        [](void* u) { return static_cast<Mem*>(u)->pos; }};
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &mem);
    if (!f) return {};
    const auto frames = static_cast<sf_count_t>(seconds * rate);
    std::vector<float> s(static_cast<size_t>(frames * channels));
    for (sf_count_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[static_cast<size_t>(i * channels + c)] = amp * static_cast<float>(std::sin(2 * M_PI * hz * i / rate));
    sf_writef_float(f, s.data(), frames);
    // Closing flushes the encoder and completes the header through the callbacks, so the string is
    // whole only after this call.
    sf_close(f);
    return mem.data;
}

struct Wav {
    int rate = 0, channels = 0;
    std::vector<float> samples;
    // RMS over [from, to) seconds, every channel.
    double Rms(double from, double to) const {
        // Whole frames are counted before multiplying by the channels, so a window starts on the
        // first channel: 0.05 s of stereo at 44100 begins at sample 2205 * 2 = 4410. The end is
        // clamped to the recording, and an empty window measures 0.
        size_t a = static_cast<size_t>(from * rate) * static_cast<size_t>(channels);
        size_t b = std::min(samples.size(), static_cast<size_t>(to * rate) * static_cast<size_t>(channels));
        double sum = 0;
        for (size_t i = a; i < b; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0;
    }
    double seconds() const { return rate ? static_cast<double>(samples.size()) / channels / rate : 0; }
};

inline Wav ReadWav(const std::string& path) {
    Wav w;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return w;
    w.rate = info.samplerate;
    w.channels = info.channels;
    w.samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, w.samples.data(), info.frames);
    sf_close(f);
    return w;
}

}  // namespace mv::test
