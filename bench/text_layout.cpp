// Text layout of a 200-character Chinese paragraph wrapped at 300 pixels, beside
// raw HarfBuzz shaping of the same paragraph with the same face plus the ICU
// line-break pass that picks the same breaks. Target: at most 1.5x.
#include <benchmark/benchmark.h>

#include "support/Ratio.h"

#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

#include "engine/EngineTypes.h"
#include "engine/core/Application.h"
#include "engine/ui/text/Font.h"
#include "engine/ui/text/FontFace.h"
#include "engine/ui/text/RichText.h"
#include "engine/ui/text/TextGenerator.h"

namespace {

// The benchmark text as UTF-8, exactly 200 code points long. It is cut as UTF-32 because each of
// these characters takes several bytes in UTF-8, and cutting the bytes could split one.
std::string Paragraph() {
    const std::string base =
        "山间的雾气渐渐散去，少年背起行囊走向远方的城镇。他听说那里有一位会讲故事的老人，"
        "能把星辰和河流的来历说得清清楚楚。路上他遇见了商队、猎人和迷路的孩子，每个人都给他留下一句话。";
    std::u32string cps = mv::DecodeUtf8(base);
    std::u32string out;
    while (out.size() < 200) out += cps;
    return mv::EncodeUtf8(out.substr(0, 200));
}

constexpr float kWidth = 300;
constexpr int kSize = 20;

void BM_RawShapeAndBreak(benchmark::State& state) {
    mv::RegisterEngineTypes();
    mv::Font* font = mv::Font::Default();
    if (!font) {
        state.SkipWithError("no default font");
        return;
    }
    mv::FontFace* face = font->Face(kSize);
    std::u32string text = mv::DecodeUtf8(Paragraph());
    UErrorCode err = U_ZERO_ERROR;
    // Made once outside the loop, so that only its use on the text is timed, not its creation.
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), err));
    hb_buffer_t* buf = hb_buffer_create();
    // One advance per code point, indexed by HarfBuzz cluster; with UTF-32 input the cluster is
    // the index of the code point in the text.
    std::vector<float> adv(text.size());
    for (auto _ : state) {
        hb_buffer_clear_contents(buf);
        hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(text.data()), static_cast<int>(text.size()), 0, -1);
        // Clearing the buffer also drops its script, direction and language, so they have to be
        // guessed again in each round, after the text is added and before shaping.
        hb_buffer_guess_segment_properties(buf);
        hb_shape(face->hb, buf, nullptr, 0);
        unsigned n = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
        hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
        std::fill(adv.begin(), adv.end(), 0.0f);
        // Advances come in 1/64 pixel: 1280 is 20 pixels. They are summed because several glyphs
        // can share a cluster; a code point merged into another's cluster keeps 0.
        for (unsigned g = 0; g < n; ++g) adv[info[g].cluster] += static_cast<float>(pos[g].x_advance) / 64.0f;
        icu::UnicodeString u;
        // ICU works on UTF-16, and this conversion is part of the baseline's time. For BMP text
        // each code point is one UTF-16 unit, so ICU's break positions index `adv` directly.
        for (char32_t c : text) u.append(static_cast<UChar32>(c));
        it->setText(u);
        // Greedy lines over the break opportunities (the paragraph is BMP-only).
        int lines = 1, lineStart = 0, lastBreak = 0;
        float x = 0;
        // first() returns 0, so the first pass measures an empty stretch and changes nothing.
        for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) {
            float w = 0;
            for (int32_t k = lastBreak; k < p; ++k) w += adv[static_cast<size_t>(k)];
            // The stretch that doesn't fit moves to a new line. With 20-pixel characters that may
            // break anywhere, fifteen fill 300 exactly and the sixteenth gives 320, so it opens
            // line two. The second condition keeps a stretch wider than the line from leaving an
            // empty line before it.
            if (x + w > kWidth && lastBreak > lineStart) {
                ++lines;
                lineStart = lastBreak;
                x = 0;
            }
            x += w;
            lastBreak = p;
        }
        benchmark::DoNotOptimize(lines);
    }
    hb_buffer_destroy(buf);
    // One item is one whole paragraph, as in BM_TextLayout, so the ratio compares complete
    // layouts.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawShapeAndBreak);

void BM_TextLayout(benchmark::State& state) {
    mv::RegisterEngineTypes();
    if (!mv::Font::Default()) {
        state.SkipWithError("no default font");
        return;
    }
    std::string text = Paragraph();
    mv::TextSettings s;
    s.fontSize = kSize;
    // The width is the one the baseline wraps at; the height leaves ample room for the fourteen or
    // so lines.
    s.rect = {0, 0, kWidth, 2000};
    mv::TextGenerator::Layout(text, s);  // glyphs in the atlas, as on any later frame
    for (auto _ : state) {
        mv::TextLayout l = mv::TextGenerator::Layout(text, s);
        benchmark::DoNotOptimize(l.glyphs.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextLayout);

}  // namespace

int main(int argc, char** argv) {
    return mv::bench::RunWithTargets(argc, argv, {{"BM_TextLayout", "BM_RawShapeAndBreak", mv::bench::AtMost(1.5),
                                                   "text layout of a 200-character Chinese paragraph"}});
}
