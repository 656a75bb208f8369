// Antialiased drawing in the GDI+ model on cairo.
#include <algorithm>
#include <cmath>

#include "gdi/gdi_internal.h"
#include "image/image_internal.h"

namespace plat {

namespace {

// Cairo takes channels from 0 to 1, so each 0 to 255 channel is divided by 255. For example, an
// alpha of 128 becomes about 0.502.
void AddStop(cairo_pattern_t* p, double offset, Color c) {
    cairo_pattern_add_color_stop_rgba(p, offset, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0,
                                      c.GetA() / 255.0);
}

// Tile repeats and Clamp pads with the edge colour. Every other wrap mode falls to reflect.
cairo_extend_t ExtendOf(WrapMode mode) {
    switch (mode) {
    case WrapMode::Tile: return CAIRO_EXTEND_REPEAT;
    case WrapMode::Clamp: return CAIRO_EXTEND_PAD;
    default: return CAIRO_EXTEND_REFLECT;
    }
}

}  // namespace

// Each call makes a new pattern that the caller owns and must destroy, as FillPath does right
// after setting it as the source.
cairo_pattern_t* SolidBrush::CreatePattern() const {
    return cairo_pattern_create_rgba(color_.GetR() / 255.0, color_.GetG() / 255.0, color_.GetB() / 255.0,
                                     color_.GetA() / 255.0);
}

LinearGradientBrush::LinearGradientBrush(PointF p1, PointF p2, Color c1, Color c2)
    : p1_(p1), p2_(p2), c1_(c1), c2_(c2) {}

// The gradient line runs across the rectangle as the mode asks. For example, Rect{10, 20, 100, 50}
// Horizontal gives (10,20) to (110,20), and BackwardDiagonal gives (110,20) to (10,70).
LinearGradientBrush::LinearGradientBrush(const Rect& r, Color c1, Color c2, LinearGradientMode mode)
    : c1_(c1), c2_(c2) {
    const float l = float(r.X), t = float(r.Y), rr = float(r.X + r.Width), b = float(r.Y + r.Height);
    switch (mode) {
    case LinearGradientMode::Horizontal: p1_ = {l, t}; p2_ = {rr, t}; break;
    case LinearGradientMode::Vertical: p1_ = {l, t}; p2_ = {l, b}; break;
    case LinearGradientMode::ForwardDiagonal: p1_ = {l, t}; p2_ = {rr, b}; break;
    case LinearGradientMode::BackwardDiagonal: p1_ = {rr, t}; p2_ = {l, b}; break;
    }
}

// Offset 0 puts c1_ at p1_ and offset 1 puts c2_ at p2_. Points beyond the line take colour by the
// extend that wrap_ picks.
cairo_pattern_t* LinearGradientBrush::CreatePattern() const {
    cairo_pattern_t* p = cairo_pattern_create_linear(p1_.X, p1_.Y, p2_.X, p2_.Y);
    AddStop(p, 0, c1_);
    AddStop(p, 1, c2_);
    cairo_pattern_set_extend(p, ExtendOf(wrap_));
    return p;
}

cairo_pattern_t* TextureBrush::CreatePattern() const {
    cairo_surface_t* s = image_ ? image_->Surface() : nullptr;
    // With no image or no surface, the brush becomes fully transparent, so a fill with it leaves
    // the target unchanged.
    if (!s) return cairo_pattern_create_rgba(0, 0, 0, 0);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
    // Flipped tiling is approximated by mirroring both ways.
    cairo_pattern_set_extend(p, wrap_ == WrapMode::Clamp ? CAIRO_EXTEND_NONE : ExtendOf(wrap_));
    cairo_matrix_t m;
    // Cairo's pattern matrix maps user space to pattern space. Translating by minus (dx_, dy_)
    // puts the image's top-left corner at user point (dx_, dy_).
    cairo_matrix_init_translate(&m, -dx_, -dy_);
    cairo_pattern_set_matrix(p, &m);
    return p;
}

Pen::Pen(Color color, float width) : color_(color), width_(width) {}

// The pen owns the brush's pattern and releases it in the destructor.
Pen::Pen(const Brush& brush, float width) : pattern_(brush.CreatePattern()), width_(width) {}

Pen::~Pen() {
    if (pattern_) cairo_pattern_destroy(pattern_);
}

cairo_pattern_t* Pen::CreatePattern() const {
    // A new reference is handed out, so the caller can destroy its copy while the pen keeps its
    // own.
    if (pattern_) return cairo_pattern_reference(pattern_);
    return SolidBrush(color_).CreatePattern();
}

// Ops are only recorded here. Cairo sees them when BuildPath replays them. Fields a to f hold x,
// y, width, height, start and sweep for arcs, and the two endpoints for lines.
void GraphicsPath::AddLine(float x1, float y1, float x2, float y2) { ops_.push_back({Op::Line, x1, y1, x2, y2, 0, 0}); }

void GraphicsPath::AddArc(float x, float y, float w, float h, float start, float sweep) {
    ops_.push_back({Op::Arc, x, y, w, h, start, sweep});
}

// The ellipse is a full 360-degree arc in its own figure, so it never joins the lines around it.
void GraphicsPath::AddEllipse(float x, float y, float w, float h) {
    StartFigure();
    AddArc(x, y, w, h, 0, 360);
    CloseFigure();
}

// Only three edges are added; CloseFigure draws the fourth back to the top-left corner.
void GraphicsPath::AddRectangle(const Rect& r) {
    StartFigure();
    const float l = float(r.X), t = float(r.Y), rr = float(r.X + r.Width), b = float(r.Y + r.Height);
    AddLine(l, t, rr, t);
    AddLine(rr, t, rr, b);
    AddLine(rr, b, l, b);
    CloseFigure();
}

void GraphicsPath::StartFigure() { ops_.push_back({Op::Start, 0, 0, 0, 0, 0, 0}); }

void GraphicsPath::CloseFigure() { ops_.push_back({Op::Close, 0, 0, 0, 0, 0, 0}); }

namespace {

// Lines of a figure join the previous point, as in GDI+.
void LineOrMove(cairo_t* cr, double x, double y) {
    // At the start of a sub-path there is no current point, so the first point is a move instead
    // of a line.
    if (cairo_has_current_point(cr))
        cairo_line_to(cr, x, y);
    else
        cairo_move_to(cr, x, y);
}

void BuildPath(cairo_t* cr, const GraphicsPath& path) {
    // Any path left on the context is discarded first.
    cairo_new_path(cr);
    for (const GraphicsPath::Op& op : path.Ops()) {
        switch (op.kind) {
        case GraphicsPath::Op::Start: cairo_new_sub_path(cr); break;
        // After a close, cairo's current point sits on the figure's start. The new sub-path clears
        // it, so the next line moves instead of joining the closed figure.
        case GraphicsPath::Op::Close: cairo_close_path(cr); cairo_new_sub_path(cr); break;
        case GraphicsPath::Op::Line:
            // Moving or joining to the start and then drawing to the end lets consecutive lines
            // that share endpoints form one connected figure.
            LineOrMove(cr, op.a, op.b);
            cairo_line_to(cr, op.c, op.d);
            break;
        case GraphicsPath::Op::Arc: {
            // A zero or negative size would scale the matrix to nothing, so such arcs are skipped.
            if (op.c <= 0 || op.d <= 0) break;
            const double rad = M_PI / 180.0;
            // Degrees become radians. For example, start 0 with sweep 360 gives a1 = 0 and a2 =
            // 2π.
            const double a1 = op.e * rad, a2 = (op.e + op.f) * rad;
            cairo_save(cr);
            // A unit circle is scaled into the ellipse's box. For example, a box (0,0,100,50) has
            // centre (50,25) and radii 50 and 25.
            cairo_translate(cr, op.a + op.c / 2.0, op.b + op.d / 2.0);
            cairo_scale(cr, op.c / 2.0, op.d / 2.0);
            // Join the arc's start to the figure so far.
            LineOrMove(cr, std::cos(a1), std::sin(a1));
            // With y pointing down, a positive sweep turns clockwise on screen. A negative sweep
            // uses cairo's decreasing-angle arc instead.
            if (op.f >= 0)
                cairo_arc(cr, 0, 0, 1, a1, a2);
            else
                cairo_arc_negative(cr, 0, 0, 1, a1, a2);
            // The path is already stored in device space, so restoring drops the scale without
            // distorting the arc. It also keeps later strokes from using a stretched pen.
            cairo_restore(cr);
            break;
        }
        }
    }
}

void SetSmoothing(cairo_t* cr, SmoothingMode mode) {
    // Only SmoothingMode::None turns antialiasing off; every other mode keeps cairo's default.
    cairo_set_antialias(cr, mode == SmoothingMode::None ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
}

// Only two modes are mapped specially; every other interpolation mode samples bilinearly.
cairo_filter_t FilterOf(InterpolationMode mode) {
    switch (mode) {
    case InterpolationMode::NearestNeighbor: return CAIRO_FILTER_NEAREST;
    case InterpolationMode::HighQualityBicubic: return CAIRO_FILTER_BEST;
    default: return CAIRO_FILTER_BILINEAR;
    }
}

// A copy of the rectangle of a surface with the colour matrix applied to
// every plain (un-premultiplied) pixel.
cairo_surface_t* ApplyMatrix(cairo_surface_t* s, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                             const ColorMatrix& cm) {
    // NewSurface refuses sizes that are out of range or fail to allocate. The caller reports that
    // as OutOfMemory.
    cairo_surface_t* out = NewSurface(sw, sh);
    if (!out) return nullptr;
    // Drawing still pending on the source must reach its memory before the raw pixels are read.
    cairo_surface_flush(s);
    // Strides are in bytes, so dividing by 4 indexes whole 32-bit pixels.
    const int ss = cairo_image_surface_get_stride(s) / 4, ds = cairo_image_surface_get_stride(out) / 4;
    auto* src = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
    auto* dst = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(out));
    for (int32_t y = 0; y < sh; ++y)
        for (int32_t x = 0; x < sw; ++x) {
            const uint32_t p = src[static_cast<size_t>(sy + y) * ss + sx + x];
            // Pixels are premultiplied ARGB32 with alpha in the top byte.
            const uint32_t a = p >> 24;
            float in[5] = {0, 0, 0, a / 255.0f, 1};
            // Colours are un-premultiplied into the range 0 to 1. For example, 0x80400000 has
            // alpha 128 and red 64, so red becomes 0.5. A fully transparent pixel keeps colours of
            // 0.
            if (a) {
                in[0] = ((p >> 16) & 0xFF) / float(a);
                in[1] = ((p >> 8) & 0xFF) / float(a);
                in[2] = (p & 0xFF) / float(a);
            }
            float o[4];
            for (int j = 0; j < 4; ++j) {
                float v = 0;
                // The pixel is a row vector times the matrix. The constant fifth input adds row 4
                // as an offset, and only the first four output columns are used.
                for (int i = 0; i < 5; ++i) v += in[i] * cm.m[i][j];
                o[j] = std::clamp(v, 0.0f, 1.0f);
            }
            // Alpha is rounded first and the colours are premultiplied by that rounded value. For
            // example, colour 0.5 with alpha 128 stores 64.
            const uint32_t oa = static_cast<uint32_t>(std::lround(o[3] * 255));
            auto pm = [&](float c) { return static_cast<uint32_t>(std::lround(c * oa)); };
            dst[static_cast<size_t>(y) * ds + x] = (oa << 24) | (pm(o[0]) << 16) | (pm(o[1]) << 8) | pm(o[2]);
        }
    // Cairo must be told that its memory was written directly.
    cairo_surface_mark_dirty(out);
    return out;
}

}  // namespace

Graphics::Graphics(HDC hdc) : hdc_(hdc) {}

Graphics::Graphics(Image* image) : image_(image) {
    // Without a surface, cr_ stays null, so Begin returns null and every drawing call reports
    // InvalidParameter.
    if (image && image->Surface()) cr_ = cairo_create(image->Surface());
}

Graphics::~Graphics() {
    if (cr_) cairo_destroy(cr_);
}

// A live device context with a target wins. Otherwise the image context is saved, so End can undo
// the transform, source and operator each call sets. Begin and End must come in pairs.
cairo_t* Graphics::Begin() {
    cairo_t* cr = nullptr;
    if (Live(hdc_) && hdc_->Target()) {
        cr = hdc_->Begin();
    } else if (cr_) {
        cairo_save(cr_);
        cr = cr_;
    }
    if (cr) {
        SetSmoothing(cr, smoothing_);
        // The rotation turns by rotation_ degrees about the pivot: move the pivot to the origin,
        // rotate, then move back.
        if (rotation_ != 0) {
            cairo_translate(cr, pivotX_, pivotY_);
            cairo_rotate(cr, rotation_ * M_PI / 180.0);
            cairo_translate(cr, -pivotX_, -pivotY_);
        }
    }
    return cr;
}

void Graphics::End() {
    // End uses the same test as Begin, so each save made by Begin is matched by a restore.
    if (Live(hdc_) && hdc_->Target())
        hdc_->End();
    else if (cr_)
        cairo_restore(cr_);
    // The active frame is marked dirty so cairo rereads memory that was drawn to.
    if (image_) image_->MarkDirty();
}

Status Graphics::DrawImage(const Image* image, const Rect& dest, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                           const ImageAttributes* attributes) {
    cairo_surface_t* s = image ? image->Surface() : nullptr;
    // The source image must have a surface and an Ok status.
    if (!s || image->GetLastStatus() != Status::Ok) return Status::InvalidParameter;
    if (dest.Width <= 0 || dest.Height <= 0 || sw <= 0 || sh <= 0) return Status::InvalidParameter;
    const int32_t iw = image->GetWidth(), ih = image->GetHeight();
    // Only the part of the source inside the image is drawn, to the matching
    // part of the destination.
    const int32_t cx0 = std::max(sx, 0), cy0 = std::max(sy, 0);
    // The source is clipped to the image and the destination is cut to match. For example, with a
    // 100-pixel-wide image, sx = -10, sw = 50 and a destination 100 wide: the scale is 2, cx0 = 0
    // and cx1 = 40, so drawing starts 20 pixels in and is 80 wide.
    const int32_t cx1 = std::min(sx + sw, iw), cy1 = std::min(sy + sh, ih);
    if (cx1 <= cx0 || cy1 <= cy0) return Status::Ok;
    const double scaleX = double(dest.Width) / sw, scaleY = double(dest.Height) / sh;
    const double dx = dest.X + (cx0 - sx) * scaleX, dy = dest.Y + (cy0 - sy) * scaleY;
    const double dw = (cx1 - cx0) * scaleX, dh = (cy1 - cy0) * scaleY;
    const int32_t pw = cx1 - cx0, ph = cy1 - cy0;

    // The draw counts as unscaled only with no rotation, a one-to-one size and a whole-pixel
    // destination origin.
    const bool unscaled =
        rotation_ == 0 && pw == dw && ph == dh && dx == std::floor(dx) && dy == std::floor(dy);
    // A piece samples its own pixels only. Drawn at its size on whole pixels
    // it reads nothing beyond itself, and the whole picture has no pixels
    // beyond it: both draw from the picture itself, a plain copy. A stretched
    // part is sampled from a sub-surface, whose padding stops at its edges.
    const bool whole = cx0 == 0 && cy0 == 0 && pw == iw && ph == ih;
    cairo_surface_t* piece = nullptr;
    int32_t px = 0, py = 0;  // where the piece starts in `piece`
    // A colour matrix gives a converted copy that starts at its own origin, so px and py stay 0. A
    // sub-surface is also addressed from the clip corner.
    if (const ColorMatrix* cm = attributes ? attributes->GetColorMatrix() : nullptr) {
        piece = ApplyMatrix(s, cx0, cy0, pw, ph, *cm);
    } else if (unscaled || whole) {
        piece = cairo_surface_reference(s);
        px = cx0;
        py = cy0;
    } else {
        piece = cairo_surface_create_for_rectangle(s, cx0, cy0, pw, ph);
    }
    if (!piece) return Status::OutOfMemory;
    // The pattern keeps its own reference to the surface, so the local one is released at once.
    cairo_pattern_t* p = cairo_pattern_create_for_surface(piece);
    cairo_surface_destroy(piece);
    cairo_matrix_t m;
    // The pattern matrix maps destination to source as (px,py) + (pw/dw)·(user − (dx,dy)). For
    // example, with dx = 20 and a scale of 0.5, user x = 40 reads piece x = px + 10.
    cairo_matrix_init_translate(&m, px, py);
    cairo_matrix_scale(&m, pw / dw, ph / dh);
    cairo_matrix_translate(&m, -dx, -dy);
    cairo_pattern_set_matrix(p, &m);
    // Nearest sampling keeps a one-to-one copy exact.
    cairo_pattern_set_filter(p, unscaled ? CAIRO_FILTER_NEAREST : FilterOf(interpolation_));
    // Padding repeats the edge pixels, so filtering does not blend toward transparent at the
    // borders.
    if (!unscaled) cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_t* cr = Begin();
    if (!cr) {
        // The pattern must be released on this early exit as well.
        cairo_pattern_destroy(p);
        return Status::InvalidParameter;
    }
    cairo_set_source(cr, p);
    // Only the destination rectangle is filled, so pixels the pattern pads out beyond it never
    // show.
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_fill(cr);
    End();
    cairo_pattern_destroy(p);
    return Status::Ok;
}

Status Graphics::DrawImage(const Image* image, const Rect& dest) {
    // The whole image is drawn, stretched to dest.
    if (!image) return Status::InvalidParameter;
    return DrawImage(image, dest, 0, 0, image->GetWidth(), image->GetHeight());
}

Status Graphics::DrawImage(const Image* image, int32_t x, int32_t y) {
    if (!image) return Status::InvalidParameter;
    // The image is drawn at its natural size with its top-left at (x, y).
    return DrawImage(image, Rect{x, y, image->GetWidth(), image->GetHeight()});
}

Status Graphics::FillRectangle(const Brush& brush, const Rect& r) {
    GraphicsPath path;
    path.AddRectangle(r);
    return FillPath(brush, path);
}

Status Graphics::FillEllipse(const Brush& brush, const Rect& r) {
    GraphicsPath path;
    path.AddEllipse(float(r.X), float(r.Y), float(r.Width), float(r.Height));
    return FillPath(brush, path);
}

Status Graphics::FillPath(const Brush& brush, const GraphicsPath& path) {
    cairo_t* cr = Begin();
    if (!cr) return Status::InvalidParameter;
    cairo_pattern_t* p = brush.CreatePattern();
    cairo_set_source(cr, p);  // brush space stays the device's
    cairo_pattern_destroy(p);
    // Coordinates name pixel centres.
    cairo_translate(cr, 0.5, 0.5);
    BuildPath(cr, path);
    // With the winding rule, overlapping figures drawn in the same direction stay filled, not
    // hollowed.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    End();
    return Status::Ok;
}

// Stroke only sets up the source, the half-pixel shift, the width and the dashes. The caller
// builds the path afterwards, so the shift moves the path's points too.
void Graphics::Stroke(cairo_t* cr, const Pen& pen) {
    cairo_pattern_t* p = pen.CreatePattern();
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_translate(cr, 0.5, 0.5);
    // Widths under one pixel are raised to 1. For example, 0.5 strokes at 1.
    const double w = std::max(pen.GetWidth(), 1.0f);
    cairo_set_line_width(cr, w);
    static const double dash[] = {3, 1}, dot[] = {1, 1}, dashDot[] = {3, 1, 1, 1}, dashDotDot[] = {3, 1, 1, 1, 1, 1};
    const double* pattern = nullptr;
    int n = 0;
    switch (pen.GetDashStyle()) {
    case DashStyle::Dash: pattern = dash; n = 2; break;
    case DashStyle::Dot: pattern = dot; n = 2; break;
    case DashStyle::DashDot: pattern = dashDot; n = 4; break;
    case DashStyle::DashDotDot: pattern = dashDotDot; n = 6; break;
    case DashStyle::Solid: break;
    }
    if (pattern) {
        // Dash lengths are in pen widths.
        double scaled[6];
        // For example, Dash with width 2 gives {6, 2}.
        for (int i = 0; i < n; ++i) scaled[i] = pattern[i] * w;
        cairo_set_dash(cr, scaled, n, 0);
    }
}

Status Graphics::DrawPath(const Pen& pen, const GraphicsPath& path) {
    cairo_t* cr = Begin();
    if (!cr) return Status::InvalidParameter;
    // Stroke must run before BuildPath so the half-pixel translate applies to the path's points.
    Stroke(cr, pen);
    BuildPath(cr, path);
    cairo_stroke(cr);
    End();
    return Status::Ok;
}

Status Graphics::DrawRectangle(const Pen& pen, const Rect& r) {
    GraphicsPath path;
    path.AddRectangle(r);
    return DrawPath(pen, path);
}

Status Graphics::DrawLine(const Pen& pen, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    GraphicsPath path;
    path.AddLine(float(x1), float(y1), float(x2), float(y2));
    return DrawPath(pen, path);
}

Status Graphics::Clear(Color color) {
    cairo_t* cr = Begin();
    if (!cr) return Status::InvalidParameter;
    // The SOURCE operator replaces pixels, alpha included, instead of blending. Clearing to a
    // transparent colour therefore really empties the target.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, color.GetR() / 255.0, color.GetG() / 255.0, color.GetB() / 255.0, color.GetA() / 255.0);
    cairo_paint(cr);
    End();
    return Status::Ok;
}

}  // namespace plat
