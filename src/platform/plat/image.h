// Images and antialiased drawing in the GDI+ model: decoded pictures with
// their frames, a Graphics object over a DC or an image, paths, brushes, pens
// and colour matrices. Pixels are premultiplied BGRA like the DIB sections of
// plat/gdi.h; colours handed in are plain (not premultiplied) ARGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/color.h"
#include "plat/drawstyle.h"
#include "plat/gdi.h"
#include "plat/types.h"

typedef struct _cairo_pattern cairo_pattern_t;

namespace plat {

enum class Status { Ok, GenericError, InvalidParameter, OutOfMemory, FileNotFound, UnknownImageFormat };

struct Rect {
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
};
struct PointF {
    float X = 0, Y = 0;
};

enum class ImageFormat { Unknown, Png, Jpeg, Gif, Bmp, Ico, Other };

enum class RotateType { Rotate90, Rotate180, Rotate270 };

// A picture of one or more frames (the frames of an animated GIF, composed
// as they are shown). An image that failed to load is empty: its status is
// not Ok, it has no frames and size 0 x 0, and drawing it draws nothing.
class Image {
public:
    // A new transparent 32-bit image; empty when the size is not positive or
    // too large.
    Image(int32_t width, int32_t height);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Decodes png, jpeg, gif (every frame, with the delays stored in the
    // file), bmp, ico and what else gdk-pixbuf reads. Never null.
    static std::unique_ptr<Image> FromFile(const std::wstring& path);
    static std::unique_ptr<Image> FromMemory(const void* data, size_t size);
    // A copy of a 32-bit GDI bitmap; empty for null.
    static std::unique_ptr<Image> FromHBITMAP(HBITMAP bitmap);

    Status GetLastStatus() const;
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    ImageFormat GetRawFormat() const;

    // Frames of the time dimension: 1 for a still picture, 0 when empty.
    uint32_t GetFrameCount() const;
    Status SelectActiveFrame(uint32_t index);
    uint32_t GetActiveFrame() const;
    // The delay of each frame in hundredths of a second, as stored in the
    // file (0 where the file gives none). Empty for pictures that are not
    // GIFs.
    const std::vector<uint32_t>& GetFrameDelays() const;
    // The EXIF orientation (1 to 8), or 0 when the file has none.
    int32_t GetOrientation() const;

    // Turns every frame clockwise.
    Status RotateFlip(RotateType rotation);
    // A deep copy with all frames (also of an empty image).
    std::unique_ptr<Image> Clone() const;

    // The active frame's pixels (premultiplied BGRA, top-down).
    bool GetPixels(PixelBuffer* out) const;
    // One pixel of the active frame, not premultiplied; transparent black
    // outside the image.
    Color GetPixel(int32_t x, int32_t y) const;
    // Tells the image that its pixels were written directly.
    void MarkDirty();

    // Encodes the active frame. png keeps alpha; jpeg and bmp drop it; gif
    // uses a palette of at most 256 colours with one transparent entry.
    // Encodes and replaces the file whole (a failed write leaves an existing
    // file as it was). A failure to write sets *osError to its errno; 0
    // when the picture could not be encoded.
    Status Save(const std::wstring& path, ImageFormat format, int* osError = nullptr) const;
    Status SaveToMemory(ImageFormat format, std::vector<uint8_t>* out) const;

    // The active frame's surface, borrowed (for the platform layer).
    cairo_surface_t* Surface() const;

    struct Data;

private:
    Image();
    std::unique_ptr<Data> d_;
};
using Bitmap = Image;

// Whether the bytes look like a format we decode (by their signature).
ImageFormat SniffImageFormat(const void* data, size_t size);

// The width and height Image::FromMemory gives for the bytes, read from the
// file's header without decoding: PNG, GIF and BMP files whose structure is
// whole. False where only decoding tells (other formats, files out of the
// ordinary, files that do not decode).
bool ReadImageSize(const void* data, size_t size, int32_t* width, int32_t* height);

enum class WrapMode { Tile, TileFlipX, TileFlipY, TileFlipXY, Clamp };

class Brush {
public:
    virtual ~Brush() = default;
    // A new pattern in device space (for the drawing code).
    virtual cairo_pattern_t* CreatePattern() const = 0;
};

class SolidBrush final : public Brush {
public:
    explicit SolidBrush(Color color) : color_(color) {}
    Color GetColor() const { return color_; }
    cairo_pattern_t* CreatePattern() const override;

private:
    Color color_;
};

enum class LinearGradientMode { Horizontal, Vertical, ForwardDiagonal, BackwardDiagonal };

// Colours are interpolated between the two points (not premultiplied, as
// GDI+ does) and repeat beyond them by the wrap mode (Tile by default).
class LinearGradientBrush final : public Brush {
public:
    LinearGradientBrush(PointF p1, PointF p2, Color c1, Color c2);
    LinearGradientBrush(const Rect& rect, Color c1, Color c2, LinearGradientMode mode);
    void SetWrapMode(WrapMode mode) { wrap_ = mode; }
    WrapMode GetWrapMode() const { return wrap_; }
    cairo_pattern_t* CreatePattern() const override;

private:
    PointF p1_, p2_;
    Color c1_, c2_;
    WrapMode wrap_ = WrapMode::Tile;
};

// The active frame of an image, repeated by the wrap mode from the origin
// (moved by TranslateTransform). The image must outlive the brush.
class TextureBrush final : public Brush {
public:
    explicit TextureBrush(const Image* image, WrapMode mode = WrapMode::Tile) : image_(image), wrap_(mode) {}
    void TranslateTransform(float dx, float dy) {
        dx_ += dx;
        dy_ += dy;
    }
    cairo_pattern_t* CreatePattern() const override;

private:
    const Image* image_;
    WrapMode wrap_;
    float dx_ = 0, dy_ = 0;
};

class Pen {
public:
    explicit Pen(Color color, float width = 1.0f);
    Pen(const Brush& brush, float width = 1.0f);
    ~Pen();
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;
    void SetDashStyle(DashStyle style) { dash_ = style; }
    DashStyle GetDashStyle() const { return dash_; }
    float GetWidth() const { return width_; }
    cairo_pattern_t* CreatePattern() const;

private:
    Color color_;
    cairo_pattern_t* pattern_ = nullptr;  // from a brush
    float width_;
    DashStyle dash_ = DashStyle::Solid;
};

// Figures of lines and arcs. Angles are in degrees, clockwise from the
// positive x axis (y grows downwards).
class GraphicsPath {
public:
    void AddLine(float x1, float y1, float x2, float y2);
    void AddArc(float x, float y, float width, float height, float startAngle, float sweepAngle);
    void AddEllipse(float x, float y, float width, float height);
    void AddRectangle(const Rect& rect);
    void StartFigure();
    void CloseFigure();
    bool IsEmpty() const { return ops_.empty(); }

    struct Op {
        enum Kind { Line, Arc, Close, Start } kind;
        float a, b, c, d, e, f;
    };
    const std::vector<Op>& Ops() const { return ops_; }

private:
    std::vector<Op> ops_;
};

// Applied to plain (R, G, B, A, 1) row vectors: out[j] = sum in[i] * m[i][j],
// values 0 to 1.
struct ColorMatrix {
    float m[5][5] = {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}};
};

class ImageAttributes {
public:
    void SetColorMatrix(const ColorMatrix& matrix) {
        matrix_ = matrix;
        hasMatrix_ = true;
    }
    void ClearColorMatrix() { hasMatrix_ = false; }
    const ColorMatrix* GetColorMatrix() const { return hasMatrix_ ? &matrix_ : nullptr; }

private:
    ColorMatrix matrix_;
    bool hasMatrix_ = false;
};

enum class SmoothingMode { None, AntiAlias, HighQuality };
enum class InterpolationMode { Default, NearestNeighbor, Bilinear, HighQualityBicubic };

// Draws onto a DC (through its viewport and clip) or onto the active frame of
// an image. Coordinates name pixel centres, as in GDI+: a 1-pixel line at
// y = 3 covers row 3, and a rectangle outline at (x, y, w, h) covers columns
// x to x + w.
class Graphics {
public:
    explicit Graphics(HDC hdc);
    explicit Graphics(Image* image);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    void SetSmoothingMode(SmoothingMode mode) { smoothing_ = mode; }
    SmoothingMode GetSmoothingMode() const { return smoothing_; }
    void SetInterpolationMode(InterpolationMode mode) { interpolation_ = mode; }
    InterpolationMode GetInterpolationMode() const { return interpolation_; }
    // Turns everything drawn afterwards by the angle (degrees, clockwise)
    // about the point; ResetTransform draws upright again.
    void RotateAt(float degrees, float x, float y) {
        rotation_ = degrees;
        pivotX_ = x;
        pivotY_ = y;
    }
    void ResetTransform() { rotation_ = 0; }

    // The source rectangle of the image's active frame scaled into the
    // destination, through the attributes' colour matrix when given. Pixels
    // past the source rectangle's edges are not sampled.
    Status DrawImage(const Image* image, const Rect& dest, int32_t srcX, int32_t srcY, int32_t srcWidth,
                     int32_t srcHeight, const ImageAttributes* attributes = nullptr);
    Status DrawImage(const Image* image, const Rect& dest);
    Status DrawImage(const Image* image, int32_t x, int32_t y);

    Status FillRectangle(const Brush& brush, const Rect& rect);
    Status DrawRectangle(const Pen& pen, const Rect& rect);
    Status DrawLine(const Pen& pen, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    Status FillPath(const Brush& brush, const GraphicsPath& path);
    Status DrawPath(const Pen& pen, const GraphicsPath& path);
    Status FillEllipse(const Brush& brush, const Rect& rect);
    // Replaces every pixel (inside the clip) with the colour.
    Status Clear(Color color);

private:
    cairo_t* Begin();
    void End();
    void Stroke(cairo_t* cr, const Pen& pen);

    HDC hdc_ = nullptr;
    Image* image_ = nullptr;
    cairo_t* cr_ = nullptr;  // on an image
    SmoothingMode smoothing_ = SmoothingMode::None;
    InterpolationMode interpolation_ = InterpolationMode::Default;
    float rotation_ = 0, pivotX_ = 0, pivotY_ = 0;
};

}  // namespace plat
