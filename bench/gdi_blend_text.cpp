// What the drawing layer costs over plain cairo: a full-window alpha blend
// and a window full of text at 1280 x 800, each done once through the GDI
// layer and once with cairo and Pango directly (both keeping the laid-out
// line between draws). Prints the ratios at the end.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "plat/gdi.h"
#include "ratio_reporter.h"

namespace {

constexpr int kW = 1280, kH = 800;
constexpr int kLineHeight = 20;
const wchar_t* const kLine = L"The quick brown fox jumps over the lazy dog 0123456789 \u4E2D\u6587";

// A translucent source: a gradient of alpha across the window.
void FillSource(uint32_t* px) {
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint32_t a = (x * 255) / (kW - 1), c = (a * ((y * 255) / (kH - 1))) / 255;
            px[y * kW + x] = (a << 24) | (c << 16) | ((a / 2) << 8) | (a / 3);
        }
}

struct LayerFixture {
    HDC src = CreateCompatibleDC(nullptr), dst = CreateCompatibleDC(nullptr);
    HBITMAP sb = nullptr, db = nullptr;
    HFONT font = nullptr;
    LayerFixture() {
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = kW;
        bi.bmiHeader.biHeight = -kH;
        void* sbits = nullptr;
        void* dbits = nullptr;
        sb = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &sbits, nullptr, 0);
        db = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &dbits, nullptr, 0);
        FillSource(static_cast<uint32_t*>(sbits));
        std::memset(dbits, 0x80, static_cast<size_t>(kW) * kH * 4);
        SelectObject(src, sb);
        SelectObject(dst, db);
        plat::MarkDirty(src);
        plat::MarkDirty(dst);
        LOGFONTW lf;
        lf.lfHeight = -14;
        lf.lfWeight = FW_NORMAL;
        wcsncpy(lf.lfFaceName, L"DejaVu Sans", LF_FACESIZE - 1);
        font = CreateFontIndirectW(&lf);
        SelectObject(dst, font);
        SetBkMode(dst, TRANSPARENT);
        SetTextColor(dst, RGB(20, 40, 60));
    }
};

struct CairoFixture {
    cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    cairo_t* cr = nullptr;
    PangoContext* ctx = nullptr;
    PangoFontDescription* desc = nullptr;
    std::string line;
    CairoFixture() {
        FillSource(reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(src)));
        cairo_surface_mark_dirty(src);
        std::memset(cairo_image_surface_get_data(dst), 0x80, static_cast<size_t>(kW) * kH * 4);
        cairo_surface_mark_dirty(dst);
        cr = cairo_create(dst);
        ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
        pango_cairo_context_set_font_options(ctx, o);
        cairo_font_options_destroy(o);
        desc = pango_font_description_from_string("DejaVu Sans");
        pango_font_description_set_absolute_size(desc, 14 * PANGO_SCALE);
        line = "The quick brown fox jumps over the lazy dog 0123456789 \xE4\xB8\xAD\xE6\x96\x87";
    }
};

LayerFixture& Layer() {
    static LayerFixture f;
    return f;
}
CairoFixture& Cairo() {
    static CairoFixture f;
    return f;
}

// Repeated runs, the two sides' shuffled together. The machine has slow
// spells that take whole runs (seen as two clusters of times on both
// sides): the fastest run of each side is the code's own cost.
void Measure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)->MinTime(0.2)->Repetitions(11)->ComputeStatistics("min", velour_bench::Fastest);
}

void BM_Blend_Layer(benchmark::State& state) {
    LayerFixture& f = Layer();
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    for (auto _ : state) AlphaBlend(f.dst, 0, 0, kW, kH, f.src, 0, 0, kW, kH, bf);
}
BENCHMARK(BM_Blend_Layer)->Apply(Measure);

void BM_Blend_Cairo(benchmark::State& state) {
    CairoFixture& f = Cairo();
    for (auto _ : state) {
        cairo_save(f.cr);
        cairo_set_source_surface(f.cr, f.src, 0, 0);
        cairo_rectangle(f.cr, 0, 0, kW, kH);
        cairo_fill(f.cr);
        cairo_restore(f.cr);
    }
}
BENCHMARK(BM_Blend_Cairo)->Apply(Measure);

void BM_Text_Layer(benchmark::State& state) {
    LayerFixture& f = Layer();
    for (auto _ : state)
        for (int y = 0; y + kLineHeight <= kH; y += kLineHeight) {
            RECT r{0, y, kW, y + kLineHeight};
            DrawTextW(f.dst, kLine, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        }
}
BENCHMARK(BM_Text_Layer)->Apply(Measure);

// The layer keeps laid-out texts between draws; so does the reference: the
// line is laid out once, before the timing.
void BM_Text_Cairo(benchmark::State& state) {
    CairoFixture& f = Cairo();
    PangoLayout* layout = pango_layout_new(f.ctx);
    pango_layout_set_font_description(layout, f.desc);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, f.line.data(), static_cast<int>(f.line.size()));
    for (auto _ : state)
        for (int y = 0; y + kLineHeight <= kH; y += kLineHeight) {
            PangoRectangle logical;
            pango_layout_get_pixel_extents(layout, nullptr, &logical);
            cairo_save(f.cr);
            cairo_rectangle(f.cr, 0, y, kW, kLineHeight);
            cairo_clip(f.cr);
            cairo_set_source_rgb(f.cr, 20 / 255.0, 40 / 255.0, 60 / 255.0);
            cairo_move_to(f.cr, 0, y + (kLineHeight - logical.height) / 2);
            pango_cairo_show_layout(f.cr, layout);
            cairo_restore(f.cr);
        }
    g_object_unref(layout);
}
BENCHMARK(BM_Text_Cairo)->Apply(Measure);


}  // namespace

int main(int argc, char** argv) {
    velour_bench::Initialize(&argc, argv);
    velour_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* what : {"Blend", "Text"}) {
        // CPU time of the drawing thread: a busy machine does not decide it.
        const double layer = reporter.cpuPerIteration[std::string("BM_") + what + "_Layer"];
        const double cairo = reporter.cpuPerIteration[std::string("BM_") + what + "_Cairo"];
        velour_bench::PrintGoal(std::string("gdi_blend_text ") + what + ", layer / cairo", cairo > 0 ? layer / cairo : 0,
                                "x", true, 1.2);
    }
    benchmark::Shutdown();
    return 0;
}
