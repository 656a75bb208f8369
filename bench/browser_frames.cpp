// What a browser frame costs the host at 1280 x 800: the bytes written to the
// shared frame buffer when only a blinking caret changes, against the whole
// frame that was copied before frames were compared; and the host's time per
// frame of an animating page (base64 and PNG decode, comparison, copy),
// against decoding and copying every frame whole. Prints the ratios at the end.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

#include "plat/gdi.h"
#include "plat/image.h"
#include "ratio_reporter.h"
#include "velourui/MapFileManager.h"

// The host's frame comparison, built here from the host program's source.
#include "../src/velouruiexternal/FrameDiff.cpp"

namespace {

constexpr int kW = 1280, kH = 800;
constexpr int32_t kIdFull = 0x3f000001, kIdDiff = 0x3f000002;

// A page-like frame: bands of colour and a caret stripe at (400, 300).
std::vector<uint8_t> PageFrame(bool caret, int shift = 0) {
    std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * kW + x) * 4];
            p[0] = static_cast<uint8_t>((x + shift) / 5);
            p[1] = static_cast<uint8_t>(y / 4);
            p[2] = static_cast<uint8_t>(((y / 20) % 2) ? 240 : 250);
            p[3] = 255;
        }
    if (caret)
        for (int y = 300; y < 318; ++y) std::memset(&px[(static_cast<size_t>(y) * kW + 400) * 4], 0, 4);
    return px;
}

// The frame as the screencast sends it: PNG in base64.
std::string Base64Png(const std::vector<uint8_t>& bgra) {
    plat::Image image(kW, kH);
    plat::PixelBuffer buffer;
    image.GetPixels(&buffer);
    for (int y = 0; y < kH; ++y)
        std::memcpy(buffer.bits + static_cast<size_t>(buffer.stride) * y, &bgra[static_cast<size_t>(y) * kW * 4], kW * 4);
    image.MarkDirty();
    std::vector<uint8_t> png;
    image.SaveToMemory(plat::ImageFormat::Png, &png);
    gchar* text = g_base64_encode(png.data(), png.size());
    std::string out(text);
    g_free(text);
    return out;
}

size_t g_caretBytes = 0;

void BM_Caret_Diff(benchmark::State& state) {
    const std::vector<uint8_t> on = PageFrame(true), off = PageFrame(false);
    CFrameDiff diff;
    diff.Update(off.data(), kW, kH);
    bool lit = false;
    size_t bytes = 0, frames = 0;
    for (auto _ : state) {
        lit = !lit;
        const std::vector<uint8_t>& f = lit ? on : off;
        const UI::CRect r = diff.Update(f.data(), kW, kH);
        if (!r.IsRectEmpty()) {
            CMapFileManager::GetInstance()->SetBuffer(kIdDiff, f.data(), {r}, kW, kH);
            bytes += static_cast<size_t>(r.Width()) * r.Height() * 4;
        }
        ++frames;
    }
    g_caretBytes = frames ? bytes / frames : 0;
}

void BM_Caret_Whole(benchmark::State& state) {
    const std::vector<uint8_t> on = PageFrame(true), off = PageFrame(false);
    bool lit = false;
    for (auto _ : state) {
        lit = !lit;
        CMapFileManager::GetInstance()->SetBuffer(kIdFull, (lit ? on : off).data(), {UI::CRect(0, 0, kW, kH)}, kW, kH);
    }
}

// Decoding as the web layer does, then either the comparison and the changed
// part, or the whole frame.
void Decode(const std::string& text, std::vector<uint8_t>* bytes, std::vector<uint8_t>* packed) {
    bytes->resize(text.size() / 4 * 3 + 3);
    gint st = 0;
    guint save = 0;
    bytes->resize(g_base64_decode_step(text.data(), text.size(), bytes->data(), &st, &save));
    std::unique_ptr<plat::Image> image = plat::Image::FromMemory(bytes->data(), bytes->size());
    plat::PixelBuffer px;
    image->GetPixels(&px);
    packed->resize(static_cast<size_t>(px.width) * px.height * 4);
    for (int32_t y = 0; y < px.height; ++y)
        std::memcpy(&(*packed)[static_cast<size_t>(y) * px.width * 4], px.bits + static_cast<size_t>(px.stride) * y, static_cast<size_t>(px.width) * 4);
}

std::vector<std::string>& AnimationFrames() {
    static std::vector<std::string> frames = [] {
        std::vector<std::string> f;
        for (int i = 0; i < 4; ++i) f.push_back(Base64Png(PageFrame(i % 2 == 0, i * 3)));
        return f;
    }();
    return frames;
}

void BM_Animation_Host(benchmark::State& state) {
    std::vector<std::string>& frames = AnimationFrames();
    CFrameDiff diff;
    std::vector<uint8_t> bytes, packed;
    size_t i = 0;
    for (auto _ : state) {
        Decode(frames[i++ % frames.size()], &bytes, &packed);
        const UI::CRect r = diff.Update(packed.data(), kW, kH);
        if (!r.IsRectEmpty()) CMapFileManager::GetInstance()->SetBuffer(kIdDiff, packed.data(), {r}, kW, kH);
    }
}

void BM_Animation_Whole(benchmark::State& state) {
    std::vector<std::string>& frames = AnimationFrames();
    std::vector<uint8_t> bytes, packed;
    size_t i = 0;
    for (auto _ : state) {
        Decode(frames[i++ % frames.size()], &bytes, &packed);
        CMapFileManager::GetInstance()->SetBuffer(kIdFull, packed.data(), {UI::CRect(0, 0, kW, kH)}, kW, kH);
    }
}

void Measure(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(false)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Caret_Diff)->Apply(Measure);
BENCHMARK(BM_Caret_Whole)->Apply(Measure);
BENCHMARK(BM_Animation_Host)->Apply(Measure);
BENCHMARK(BM_Animation_Whole)->Apply(Measure);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    velour_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double full = static_cast<double>(kW) * kH * 4;
    std::printf("caret: bytes per frame %zu of %.0f = %.4f%% (goal at most 2%%)\n", g_caretBytes, full,
                100.0 * static_cast<double>(g_caretBytes) / full);
    auto at = [&](const char* name) { return reporter.perIteration[name]; };
    std::printf("caret: time per frame compared / whole = %.3f\n", at("BM_Caret_Diff") / at("BM_Caret_Whole"));
    std::printf("animation: host ms per frame %.3f (compared) vs %.3f (whole copy)\n", at("BM_Animation_Host"),
                at("BM_Animation_Whole"));
    benchmark::Shutdown();
    return 0;
}
