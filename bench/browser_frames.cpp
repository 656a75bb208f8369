// What a browser frame costs the host at 1280 x 800, from the screencast's
// text to the shared frame buffer: base64 and PNG decode (which finds what
// changed since the previous frame), and the copy of what changed, each
// frame as the host receives it. Two pages: one where only a blinking caret changes, one where
// a 320 x 200 box moves every frame. Reports the host's CPU time per frame
// (the goals: at most 2 ms per caret blink, at most 8 ms per animating
// frame) beside the bytes written to the shared buffer per frame, and the
// same frames decoded and copied whole, as before frames were compared.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "plat/image.h"
#include "ratio_reporter.h"
#include "velourui/MapFileManager.h"

// The host's frame path, built here from the source of the web layer's
// decoder.
#include "../src/platform/web/frame_decoder.cpp"

namespace {

constexpr int kW = 1280, kH = 800;
constexpr int32_t kIdFull = 0x3f000001, kIdDiff = 0x3f000002;

// A page-like frame: a coloured header, lines of dark "words" on white, a
// caret stripe at (400, 300) when lit, and a box at boxX when asked.
std::vector<uint8_t> PageFrame(bool caret, int boxX = -1) {
    std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4, 255);
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t b, uint8_t g, uint8_t r) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                uint8_t* p = &px[(static_cast<size_t>(y) * kW + x) * 4];
                p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
            }
    };
    fill(0, 0, kW, 64, 160, 90, 30);
    unsigned seed = 7;
    for (int line = 0; line < 30; ++line) {
        const int y = 90 + line * 22;
        for (int x = 40; x < kW - 80;) {
            seed = seed * 1103515245u + 12345u;
            const int word = 12 + static_cast<int>((seed >> 16) % 60);
            for (int k = 0; k < word; k += 2) {
                const int h = 4 + static_cast<int>((seed >> (k % 13)) % 10);
                fill(x + k, y + 14 - h, x + k + 1, y + 14, 40, 40, 40);
            }
            x += word + 8;
        }
    }
    if (caret) fill(400, 300, 401, 318, 0, 0, 0);
    if (boxX >= 0) fill(boxX, 400, boxX + 320, 600, 40, 180, 240);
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

std::vector<std::string>& CaretFrames() {
    static std::vector<std::string> frames{Base64Png(PageFrame(true)), Base64Png(PageFrame(false))};
    return frames;
}

std::vector<std::string>& AnimationFrames() {
    static std::vector<std::string> frames = [] {
        std::vector<std::string> f;
        for (int i = 0; i < 8; ++i) f.push_back(Base64Png(PageFrame(false, 100 + i * 97)));
        return f;
    }();
    return frames;
}

// Bytes written to the shared buffer per frame, by benchmark.
std::map<std::string, double> g_bytes;

// The host: decode, copy what changed.
void Host(benchmark::State& state, std::vector<std::string>* frames, const char* name) {
    plat::web::FrameDecoder decoder;
    int32_t w = 0, h = 0;
    size_t i = 0, copied = 0, count = 0;
    plat::web::FrameRect changed;
    decoder.Decode(frames->back(), &w, &h, &changed);
    for (auto _ : state) {
        const uint8_t* px = decoder.Decode((*frames)[i++ % frames->size()], &w, &h, &changed);
        if (px == nullptr || w != kW || h != kH) {
            state.SkipWithError("a frame did not decode");
            return;
        }
        const UI::CRect r(changed.left, changed.top, changed.right, changed.bottom);
        if (!r.IsRectEmpty()) {
            CMapFileManager::GetInstance()->SetBuffer(kIdDiff, px, {r}, w, h);
            copied += static_cast<size_t>(r.Width()) * r.Height() * 4;
        }
        ++count;
    }
    g_bytes[name] = count ? static_cast<double>(copied) / count : 0;
}

// As before frames were compared or kept: every frame decoded whole by
// cairo's PNG reader and copied whole.
void Whole(benchmark::State& state, std::vector<std::string>* frames, const char* name) {
    size_t i = 0;
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        const std::string& text = (*frames)[i++ % frames->size()];
        bytes.resize(text.size() / 4 * 3 + 3);
        gint b64state = 0;
        guint save = 0;
        bytes.resize(g_base64_decode_step(text.data(), text.size(), bytes.data(), &b64state, &save));
        cairo_surface_t* s = plat::web::DecodeWithCairo(bytes);
        if (s == nullptr) {
            state.SkipWithError("a frame did not decode");
            return;
        }
        const int32_t w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        CMapFileManager::GetInstance()->SetBuffer(kIdFull, cairo_image_surface_get_data(s), {UI::CRect(0, 0, w, h)},
                                                  w, h);
        cairo_surface_destroy(s);
    }
    g_bytes[name] = static_cast<double>(kW) * kH * 4;
}

void BM_Caret_Host(benchmark::State& s) { Host(s, &CaretFrames(), "BM_Caret_Host"); }
void BM_Caret_Whole(benchmark::State& s) { Whole(s, &CaretFrames(), "BM_Caret_Whole"); }
void BM_Animation_Host(benchmark::State& s) { Host(s, &AnimationFrames(), "BM_Animation_Host"); }
void BM_Animation_Whole(benchmark::State& s) { Whole(s, &AnimationFrames(), "BM_Animation_Whole"); }

// CPU time, not wall time: the machine may be shared; the fastest repetition.
struct CpuReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> cpu;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")
                cpu[r.run_name.function_name] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

void Measure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(7)->ComputeStatistics("min", velour_bench::Fastest);
}
BENCHMARK(BM_Caret_Host)->Apply(Measure);
BENCHMARK(BM_Caret_Whole)->Apply(Measure);
BENCHMARK(BM_Animation_Host)->Apply(Measure);
BENCHMARK(BM_Animation_Whole)->Apply(Measure);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CpuReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double full = static_cast<double>(kW) * kH * 4;
    for (const char* what : {"Caret", "Animation"}) {
        const std::string host = std::string("BM_") + what + "_Host", whole = std::string("BM_") + what + "_Whole";
        std::printf("%s: host %.3f ms CPU and %.0f bytes (%.4f%% of a frame) per frame; whole copy %.3f ms CPU\n", what,
                    reporter.cpu[host], g_bytes[host], 100.0 * g_bytes[host] / full, reporter.cpu[whole]);
    }
    velour_bench::PrintGoal("browser_frames host CPU per caret blink", reporter.cpu["BM_Caret_Host"], " ms", true, 2);
    velour_bench::PrintGoal("browser_frames host CPU per animating frame", reporter.cpu["BM_Animation_Host"], " ms",
                            true, 8);
    benchmark::Shutdown();
    return 0;
}
