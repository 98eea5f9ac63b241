// Headless mixing of 32 playing sources (looping clips at 44.1 kHz, resampled
// voices among them): seconds of sound mixed per second of work, the real-time
// factor (target at least 200x).
#include <benchmark/benchmark.h>

#include "support/Ratio.h"

#include <cmath>
#include <memory>
#include <vector>

#include "engine/media/audio/AudioClip.h"
#include "engine/media/audio/AudioMixer.h"

namespace {

void BM_MixThirtyTwoSources(benchmark::State& state) {
    mv::AudioMixer mixer(44100);
    std::vector<std::unique_ptr<mv::AudioClip>> clips;
    for (int i = 0; i < 32; ++i) {
        int rate = i % 4 == 0 ? 22050 : 44100;  // a quarter need resampling
        int channels = i % 2 ? 2 : 1;
        std::vector<float> s(static_cast<size_t>(rate * channels));
        for (size_t k = 0; k < s.size(); ++k) s[k] = 0.1f * std::sin(static_cast<float>(k) * 0.05f * (1 + i));
        clips.push_back(mv::AudioClip::FromSamples("c", std::move(s), channels, rate));
        mixer.Play(clips.back()->data(), 1.0f / 32, i % 3 ? 1.0f : 1.25f, true);
    }
    constexpr int kChunk = 735;  // one 60 fps frame of sound
    std::vector<float> out(kChunk * 2);
    for (auto _ : state) {
        for (int i = 0; i < 60; ++i) mixer.Mix(out.data(), kChunk);  // one second
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());  // items: seconds of sound
}
BENCHMARK(BM_MixThirtyTwoSources);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    mv::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double per = reporter.SecondsPerItem("BM_MixThirtyTwoSources");
    if (per > 0) {
        double factor = 1.0 / per;
        std::printf("\nFigures:\n  headless mixing of 32 sources: %.0fx real time (target at least 200x) %s\n", factor,
                    factor >= 200 ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
