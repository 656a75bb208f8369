// What drawing by ids costs: 1,000 image and text ids resolved and drawn
// into a 1280 x 800 surface through the resource, image, colour and font
// tables and the paint helper, once with every cache emptied first (cold:
// tables, decoded pictures and laid-out texts) and once with them filled
// (warm), against a plain cairo and Pango loop that does the same work with
// the same keeping: warm with pictures decoded and texts laid out in
// advance, cold with both done within the frame. Both draw the same
// picture: the frames are compared first, and a difference is reported as a
// failure. Prints the ratios; the goal, the warm one, last. Times are the CPU
// time of the drawing thread, the median of repeated runs; the runs of both
// sides are shuffled together, so the two alternate.
//
//   bench_resource_draw --frames N library|cairo
// draws N warm frames on one side only and ends, for timing whole runs from
// outside (e.g. with /usr/bin/time), pairing one side against the other.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "ratio_reporter.h"
#include "plat/image.h"
#include "plat/text.h"
#include "plat/text_layouts.h"
#include "velourui/ColorManager.h"
#include "velourui/FontManager.h"
#include "velourui/ImageManager.h"
#include "velourui/PaintHelper.h"
#include "velourui/ResourceManager.h"

namespace {

constexpr int kW = 1280, kH = 800;
constexpr int kImages = 20, kColours = 10, kFonts = 4, kItems = 1000;
constexpr int kCellW = 64, kCellH = 32, kColumns = kW / kCellW;
constexpr int kInset = 4;

void Write(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Item {
    bool image;
    int index;
    RECT rect;
    std::wstring name, text, font, colour;
};

// The resources in a temporary folder, and the list of what to draw: even
// items are pictures (three slices across a 64 x 32 cell from a 32 x 32
// picture), odd ones texts.
struct Resources {
    std::string root;
    std::vector<Item> items;
    std::vector<std::string> pngs;
    uint8_t rgb[kColours][3];

    Resources() {
        char pattern[] = "/tmp/velour-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        const std::string lib = root + "/res/VelourUI/";
        std::string imageXml = "<Images>", colorXml = "<Colors>";
        for (int i = 0; i < kImages; ++i) {
            plat::Image picture(32, 32);
            plat::Graphics g(&picture);
            g.Clear(plat::Color(255, BYTE(i * 12), BYTE(255 - i * 12), 90));
            g.FillRectangle(plat::SolidBrush(plat::Color(200, 20, 20, BYTE(i * 10))), plat::Rect{kInset, 0, 32 - 2 * kInset, 32});
            std::vector<uint8_t> bytes;
            picture.SaveToMemory(plat::ImageFormat::Png, &bytes);
            pngs.emplace_back(bytes.begin(), bytes.end());
            Write(lib + "image/img" + std::to_string(i) + ".png", pngs.back());
            imageXml += "<I Name=\"img" + std::to_string(i) + ".png\" Patch=\"4,4,4,4\"/>";
        }
        for (int i = 0; i < kColours; ++i) {
            rgb[i][0] = BYTE(i * 20), rgb[i][1] = BYTE(100 - i * 7), rgb[i][2] = BYTE(30 + i * 15);
            colorXml += "<C Id=\"ID_COLOR_" + std::to_string(i) + "\">" + std::to_string(rgb[i][0]) + "," +
                        std::to_string(rgb[i][1]) + "," + std::to_string(rgb[i][2]) + "</C>";
        }
        std::string fontXml = "<Font><Familys><F>DejaVu Sans</F></Familys><Fonts>";
        for (int i = 0; i < kFonts; ++i) fontXml += "<F Id=\"ID_FONT_" + std::to_string(i) + "\" Size=\"" + std::to_string(9 + i) + "\"/>";
        Write(lib + "value/image.xml", imageXml + "</Images>");
        Write(lib + "value/color.xml", colorXml + "</Colors>");
        Write(lib + "value/font.xml", fontXml + "</Fonts></Font>");
        for (int i = 0; i < kItems; ++i) {
            Item item;
            item.image = i % 2 == 0;
            const int cell = i / 2;
            const int x = (cell % kColumns) * kCellW, y = (cell / kColumns) * kCellH;
            item.rect = RECT{x, y, x + kCellW, y + kCellH};
            if (item.image) {
                item.index = cell % kImages;
                item.name = L"img" + std::to_wstring(item.index) + L".png";
            } else {
                item.index = cell % kColours;
                item.text = L"Item " + std::to_wstring(i);
                item.font = L"ID_FONT_" + std::to_wstring(cell % kFonts);
                item.colour = L"ID_COLOR_" + std::to_wstring(item.index);
            }
            items.push_back(item);
        }
        UI::CResourceManager::SetResourceFolder(plat::Utf8ToWide(root + "/res"));
    }
    ~Resources() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

Resources& Res() {
    static Resources* r = new Resources();
    return *r;
}

// A 1280 x 800 white DIB section in a memory DC.
struct Target {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    uint32_t* bits = nullptr;
    Target() {
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = kW;
        bi.bmiHeader.biHeight = -kH;
        void* p = nullptr;
        bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        SelectObject(dc, bitmap);
    }
    void Clear() {
        std::fill(bits, bits + size_t(kW) * kH, 0xFFFFFFFFu);
        plat::MarkDirty(dc);
    }
};

void DrawAll(Target& t) {
    for (const Item& item : Res().items) {
        if (item.image) {
            UI::CPaintHelper::DrawImage(t.dc, item.rect, item.name);
        } else {
            UI::CPaintHelper::DrawTextW(t.dc, item.rect, item.text, item.font, item.colour,
                                        DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        }
    }
}

void ForgetCaches() {
    plat::ForgetTextLayouts();
    UI::CImageManager::ReleaseInstance();
    UI::CColorManager::ReleaseInstance();
    UI::CFontManager::ReleaseInstance();
    UI::CResourceManager::SetResourceFolder(plat::Utf8ToWide(Res().root + "/res"));  // empties the image cache
}

void BM_Library_Cold(benchmark::State& state) {
    Target t;
    for (auto _ : state) {
        state.PauseTiming();
        t.Clear();
        state.ResumeTiming();
        ForgetCaches();
        DrawAll(t);
    }
}

void BM_Library_Warm(benchmark::State& state) {
    Target t;
    t.Clear();
    DrawAll(t);
    for (auto _ : state) {
        state.PauseTiming();
        t.Clear();
        state.ResumeTiming();
        DrawAll(t);
    }
}

// The same pieces straight with cairo and Pango. Warm, as the library's warm
// case keeps its pictures and laid-out texts: pictures decoded and texts
// laid out once, in advance. Cold, as the library's cold case starts from
// nothing: every picture decoded and every text laid out within the frame.
cairo_surface_t* DecodePng(const std::string& png) {
    struct Reader {
        const std::string* bytes;
        size_t at = 0;
    } reader{&png};
    return cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* rd = static_cast<Reader*>(closure);
            if (rd->at + length > rd->bytes->size()) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, rd->bytes->data() + rd->at, length);
            rd->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
}

struct CairoScene {
    Resources& r = Res();
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    cairo_t* cr = cairo_create(target);
    PangoContext* ctx = pango_cairo_create_context(cr);
    std::vector<PangoFontDescription*> fonts;
    std::vector<cairo_surface_t*> pictures;
    std::vector<PangoLayout*> layouts;  // per item; null for pictures

    CairoScene() {
        for (int i = 0; i < kFonts; ++i) {
            PangoFontDescription* d = pango_font_description_from_string("DejaVu Sans");
            pango_font_description_set_absolute_size(d, (9 + i + 3) * PANGO_SCALE);
            fonts.push_back(d);
        }
        layouts.assign(r.items.size(), nullptr);
    }
    ~CairoScene() {
        Forget();
        for (auto* d : fonts) pango_font_description_free(d);
        g_object_unref(ctx);
        cairo_destroy(cr);
        cairo_surface_destroy(target);
    }
    void Forget() {
        for (auto* s : pictures) cairo_surface_destroy(s);
        pictures.clear();
        for (auto*& l : layouts) {
            if (l) g_object_unref(l);
            l = nullptr;
        }
    }
    void Clear() {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    PangoLayout* Layout(size_t i) {
        if (layouts[i]) return layouts[i];
        const Item& item = r.items[i];
        const std::string text = plat::WideToUtf8(item.text);
        PangoLayout* layout = pango_layout_new(ctx);
        pango_layout_set_font_description(layout, fonts[size_t((item.rect.left / kCellW) % kFonts)]);
        pango_layout_set_text(layout, text.data(), int(text.size()));
        return layouts[i] = layout;
    }
    // A slice drawn at its own size is a plain copy; a stretched one samples
    // its own pixels only, up to its edges (as the library's pieces do), so
    // it is drawn from a sub-surface of the slice with its edges padded.
    void Piece(cairo_surface_t* s, int sx, int sw, int dx, int dy, int dw) {
        cairo_save(cr);
        cairo_rectangle(cr, dx, dy, dw, kCellH);
        cairo_clip(cr);
        if (sw == dw) {
            cairo_set_source_surface(cr, s, dx - sx, dy);
        } else {
            cairo_surface_t* slice = cairo_surface_create_for_rectangle(s, sx, 0, sw, kCellH);
            cairo_translate(cr, dx, dy);
            cairo_scale(cr, double(dw) / sw, 1);
            cairo_set_source_surface(cr, slice, 0, 0);
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_surface_destroy(slice);
        }
        cairo_paint(cr);
        cairo_restore(cr);
    }
    void Draw() {
        if (pictures.empty())
            for (const std::string& png : r.pngs) pictures.push_back(DecodePng(png));
        for (size_t i = 0; i < r.items.size(); ++i) {
            const Item& item = r.items[i];
            const int x = item.rect.left, y = item.rect.top;
            if (item.image) {
                cairo_surface_t* s = pictures[size_t(item.index)];
                Piece(s, 0, kInset, x, y, kInset);
                Piece(s, kInset, 32 - 2 * kInset, x + kInset, y, kCellW - 2 * kInset);
                Piece(s, 32 - kInset, kInset, x + kCellW - kInset, y, kInset);
            } else {
                PangoLayout* layout = Layout(i);
                PangoRectangle logical;
                pango_layout_get_pixel_extents(layout, nullptr, &logical);
                cairo_save(cr);
                cairo_rectangle(cr, x, y, kCellW, kCellH);
                cairo_clip(cr);
                const uint8_t* c = r.rgb[size_t(item.index)];
                cairo_set_source_rgb(cr, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
                cairo_move_to(cr, x, y + (kCellH - logical.height) / 2);
                pango_cairo_show_layout(cr, layout);
                cairo_restore(cr);
            }
        }
        cairo_surface_flush(target);
    }
};

void BM_Cairo_Cold(benchmark::State& state) {
    CairoScene scene;
    for (auto _ : state) {
        state.PauseTiming();
        scene.Clear();
        state.ResumeTiming();
        scene.Forget();
        scene.Draw();
    }
}

void BM_Cairo_Warm(benchmark::State& state) {
    CairoScene scene;
    scene.Clear();
    scene.Draw();
    for (auto _ : state) {
        state.PauseTiming();
        scene.Clear();
        state.ResumeTiming();
        scene.Draw();
    }
}

// Repeated runs; their median is the figure.
void Measure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(11);
}
BENCHMARK(BM_Library_Cold)->Apply(Measure);
BENCHMARK(BM_Library_Warm)->Apply(Measure);
BENCHMARK(BM_Cairo_Cold)->Apply(Measure);
BENCHMARK(BM_Cairo_Warm)->Apply(Measure);


// Both sides' warm frame, compared: the reference has to draw what the
// library draws. The number of pixels with a channel more than one step
// apart (the two blend text with different rounding).
size_t DifferingPixels() {
    Target t;
    t.Clear();
    DrawAll(t);
    DrawAll(t);
    plat::PixelBuffer mine;
    if (!plat::GetDCPixels(t.dc, &mine)) return size_t(kW) * kH;
    CairoScene scene;
    scene.Clear();
    scene.Draw();
    scene.Draw();
    const uint8_t* theirs = cairo_image_surface_get_data(scene.target);
    const size_t theirStride = size_t(cairo_image_surface_get_stride(scene.target));
    size_t differing = 0;
    for (size_t y = 0; y < size_t(kH); ++y)
        for (size_t x = 0; x < size_t(kW) * 4; x += 4) {
            const uint8_t* a = mine.bits + y * size_t(mine.stride) + x;
            const uint8_t* b = theirs + y * theirStride + x;
            for (int c = 0; c < 4; ++c)
                if (std::abs(int(a[c]) - int(b[c])) > 1) {
                    ++differing;
                    break;
                }
        }
    return differing;
}

// Warm frames of one side, for timing from outside.
int DrawFrames(long frames, const char* side) {
    if (std::strcmp(side, "library") == 0) {
        Target t;
        t.Clear();
        DrawAll(t);
        for (long i = 0; i < frames; ++i) {
            t.Clear();
            DrawAll(t);
        }
        return 0;
    }
    if (std::strcmp(side, "cairo") == 0) {
        CairoScene scene;
        scene.Clear();
        scene.Draw();
        for (long i = 0; i < frames; ++i) {
            scene.Clear();
            scene.Draw();
        }
        return 0;
    }
    std::fprintf(stderr, "usage: bench_resource_draw --frames N library|cairo\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--frames") == 0) {
        const int rc = DrawFrames(std::strtol(argv[2], nullptr, 10), argv[3]);
        delete &Res();
        return rc;
    }
    const size_t differing = DifferingPixels();
    velour_bench::Initialize(&argc, argv);
    velour_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* what) {
        const double lib = reporter.cpuPerIteration[std::string("BM_Library_") + what];
        const double cairo = reporter.cpuPerIteration[std::string("BM_Cairo_") + what];
        std::printf("%s: library %.3f ms, cairo %.3f ms CPU per frame\n", what, lib, cairo);
        return cairo > 0 ? lib / cairo : 0;
    };
    const double cold = ratio("Cold");
    const double warm = ratio("Warm");
    std::printf("frames compared: %zu pixels differ\n", differing);
    std::printf("cold (nothing kept, pictures decoded and texts laid out in the frame): library / cairo = %.3f\n", cold);
    velour_bench::PrintGoal("resource_draw 1,000 ids warm, library / cairo with kept layouts", warm, "x", true, 1.3,
                            differing ? "the two frames differ in " + std::to_string(differing) + " pixels" : "");
    benchmark::Shutdown();
    delete &Res();
    return 0;
}
