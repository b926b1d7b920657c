// The animated-GIF picture: a GIF file held as a tree of objects (header, frames, colour tables,
// extensions), read from a stream, written back, and drawn or played by the painter
// (gifpainter.h). The tree belongs to the thread that loaded it; a painter reads it while it
// runs and never changes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include "common/exceptions.h"

namespace orbipix {

class TStream;
class TGIFImage;
class TGIFSubImage;

// Every error of the GIF picture.
class GIFException : public Exception {
public:
    using Exception::Exception;
};

// Draw options (bit numbers as stored in the 16-bit set).
enum TGIFDrawFlag : uint16_t {
    dfThreaded = 1 << 0,
    dfTransparent = 1 << 1,
    dfAnimate = 1 << 2,
    dfLoop = 1 << 3,
    dfLoopForever = 1 << 4,
    dfCheckCanvas = 1 << 5,
    dfDirect = 1 << 6,
    dfClearOnLoop = 1 << 7,
    dfTile = 1 << 8,
    dfDither = 1 << 9,
    dfAutoDither = 1 << 10,
};
using TGIFDrawFlags = uint16_t;

enum TGIFColorReduction : uint8_t {
    crNone,
    crSystem20,
    crHalftone256,
    crSystemGray4,
    crMonochrome,
    crGray256,
    crWebSafe216,
    crOptimized,
    crOptimizedWithSystem,
    crGivenPalette
};
enum TGIFDitherKind : uint8_t {
    dkNearest,
    dkFloydSteinberg,
    dkStucki,
    dkSierra,
    dkJaJuNi,
    dkSteveArche,
    dkBurkes
};

// The unit's settings.
inline constexpr TGIFDrawFlags DefaultDrawFlags = 0x060F;
inline constexpr TGIFColorReduction DefaultColorReduction = crWebSafe216;
inline constexpr int32_t DefaultReductionBits = 8;
inline constexpr TGIFDitherKind DefaultDitherKind = dkNearest;
inline constexpr int32_t DefaultAnimationSpeed = 100;
inline constexpr int32_t DelayUnitMs = 12;
inline constexpr int32_t DefaultFrameDelay = 10;
inline constexpr int32_t MinFrameDelay = 3;
inline constexpr int32_t MaxFrameDelay = 1000;
// The options the viewer plays with: threaded, transparent, animate, loop, loop forever, direct,
// clear on loop.
inline constexpr TGIFDrawFlags ViewerDrawFlags = 223;

// No background colour set (TColor with red in the low byte otherwise).
inline constexpr uint32_t clNone = 0x1FFFFFFF;

// A colour table: red, green, blue triples, at most 256.
class TGIFColorMap {
public:
    int32_t Count() const { return int32_t(colors_.size()) / 3; }
    const uint8_t* Data() const { return colors_.data(); }
    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted) { sorted_ = sorted; }
    void Reset();
    void LoadFromStream(TStream& stream, int32_t count);
    void SaveToStream(TStream& stream) const;
    // TColor values: red in the low byte.
    uint32_t ColorAt(int32_t index) const;
    int32_t FindColor(uint32_t color) const;
    int32_t AppendColor(uint32_t color);
    int32_t FindOrAppendColor(uint32_t color);
    void RemoveColor(int32_t index);
    void SetColors(const std::vector<uint8_t>& rgb) { colors_ = rgb, sorted_ = false; }
    // Smallest n >= 1 with 2^n >= count; 0 for an empty table.
    int32_t BitsPerPixel() const;

private:
    std::vector<uint8_t> colors_;
    bool sorted_ = false;
};

class TGIFExtension {
public:
    explicit TGIFExtension(TGIFSubImage* frame) : frame_(frame) {}
    virtual ~TGIFExtension() = default;
    virtual uint8_t ExtensionLabel() const = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) const = 0;
    TGIFSubImage* Frame() const { return frame_; }

protected:
    // Reads "!" and the label, else the GIF error.
    void ReadIntroducer(TStream& stream) const;
    void WriteIntroducer(TStream& stream) const;

private:
    TGIFSubImage* frame_;
};

class TGIFGraphicControlExtension : public TGIFExtension {
public:
    explicit TGIFGraphicControlExtension(TGIFSubImage* frame);
    ~TGIFGraphicControlExtension() override;
    uint8_t ExtensionLabel() const override { return 0xF9; }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    int32_t Disposal() const { return (block_[1] >> 2) & 7; }
    void SetDisposal(int32_t disposal);
    bool Transparent() const { return (block_[1] & 1) != 0; }
    void SetTransparent(bool transparent);
    int32_t TransparentColorIndex() const { return block_[4]; }
    void SetTransparentColorIndex(int32_t index);
    int32_t Delay() const { return block_[2] | block_[3] << 8; }
    void SetDelay(int32_t delay);

private:
    uint8_t block_[6] = {4, 0, 0, 0, 0, 0};
};

// Plain text and comment: one string per data sub-block.
class TGIFTextBlocksExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    QList<QByteArray> Text;

protected:
    void ReadTextBlocks(TStream& stream);
    void WriteTextBlocks(TStream& stream) const;
};

class TGIFTextExtension : public TGIFTextBlocksExtension {
public:
    using TGIFTextBlocksExtension::TGIFTextBlocksExtension;
    uint8_t ExtensionLabel() const override { return 0x01; }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    uint8_t Header[13] = {12};
};

class TGIFCommentExtension : public TGIFTextBlocksExtension {
public:
    using TGIFTextBlocksExtension::TGIFTextBlocksExtension;
    uint8_t ExtensionLabel() const override { return 0xFE; }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
};

class TGIFApplicationExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    uint8_t ExtensionLabel() const override { return 0xFF; }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    uint8_t Identifier[11] = {};

protected:
    virtual void ReadSubBlocks(TStream& stream) = 0;
    virtual void WriteSubBlocks(TStream& stream) const = 0;
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    using TGIFApplicationExtension::TGIFApplicationExtension;
    std::vector<QByteArray> Blocks;

protected:
    void ReadSubBlocks(TStream& stream) override;
    void WriteSubBlocks(TStream& stream) const override;
};

// "NETSCAPE2.0" (and "ANIMEXTS1.0"): the loop count.
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    explicit TGIFAppExtNSLoop(TGIFSubImage* frame);
    int32_t Loops = 0;
    uint32_t BufferSize = 0;

protected:
    void ReadSubBlocks(TStream& stream) override;
    void WriteSubBlocks(TStream& stream) const override;
};

// One frame: image descriptor, local colour table, extensions and one colour index per pixel.
class TGIFSubImage {
public:
    explicit TGIFSubImage(TGIFImage* image) : image_(image) {}
    TGIFSubImage(const TGIFSubImage&) = delete;
    TGIFSubImage& operator=(const TGIFSubImage&) = delete;

    TGIFImage* Image() const { return image_; }
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    void Reset();

    int32_t Left() const { return left_; }
    int32_t Top() const { return top_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    QRect BoundsRect() const { return QRect(left_, top_, width_, height_); }
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
    bool Interlaced() const { return (packed_ & 0x40) != 0; }
    void SetInterlaced(bool interlaced);
    bool Empty() const { return pixels_.empty() || width_ == 0 || height_ == 0; }
    bool Transparent() const { return transparent_; }
    void SetTransparentFlag(bool transparent) { transparent_ = transparent; }

    TGIFColorMap& ColorMap() { return colorMap_; }
    const TGIFColorMap& ColorMap() const { return colorMap_; }
    // The local table when it has colours or the global one is empty; else the global table.
    const TGIFColorMap& EffectiveColorMap() const;

    const std::vector<std::unique_ptr<TGIFExtension>>& Extensions() const { return extensions_; }
    // Appends; the frame owns it.
    TGIFExtension* AddExtension(std::unique_ptr<TGIFExtension> extension);
    TGIFGraphicControlExtension* GraphicControlExtension() const { return gce_; }
    void SetGraphicControlExtension(TGIFGraphicControlExtension* gce) { gce_ = gce; }

    // Zeroed width x height indexes (none when the product is 0).
    void AllocatePixels();
    uint8_t* Pixels() { return pixels_.data(); }
    const uint8_t* Pixels() const { return pixels_.data(); }
    uint8_t* RowAddress(int32_t row);

    // The frame's picture: colours of its table, alpha 0 where the transparent index stands
    // (when it stands anywhere). Indexes beyond the table are black. Format_ARGB32.
    QImage FrameBitmap() const;
    // Maps the frame's rectangle on the logical screen onto `dest`.
    QRect MapFrameRect(const QRect& dest) const;
    // Whether drawing through the transparency mask changes anything: the frame is transparent
    // and its transparent index stands somewhere.
    bool EnsureMask() const;
    // Draws the frame onto `canvas`: scaled into its place in `rect` (the whole picture mapped
    // onto it), or with `tile` at its own size at every repeat of the picture across `rect`.
    // With `transparent` the transparent pixels keep what lies under them; without, they show
    // their colour. Nothing is drawn outside `rect`.
    void DrawFrame(QImage& canvas, const QRect& rect, bool tile, bool transparent) const;
    // As DrawFrame, with `rect` the frame's own target when not tiled.
    void PaintFrameInto(QImage& canvas, const QRect& rect, bool tile, bool transparent) const;

private:
    friend class TGIFImage;

    TGIFImage* image_;
    int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    uint8_t packed_ = 0;
    bool transparent_ = false;
    TGIFColorMap colorMap_;
    std::vector<std::unique_ptr<TGIFExtension>> extensions_;
    TGIFGraphicControlExtension* gce_ = nullptr;
    std::vector<uint8_t> pixels_;
};

// The whole picture.
class TGIFImage {
public:
    TGIFImage();
    ~TGIFImage();
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    // Reads a whole GIF from the stream's position; raises GIFException (frames read so far stay)
    // and sets the stream back to where it began.
    void LoadFromStream(TStream& stream);
    void LoadFromFile(const QString& fileName);
    // Writes header, global table, every frame and the trailer.
    void SaveToStream(TStream& stream) const;
    // A copy of another picture (draw options, background colour, frames...).
    void Assign(const TGIFImage& source);
    // Appends a frame; answers its index.
    int32_t AddFrame(std::unique_ptr<TGIFSubImage> frame);
    // A new frame from a picture: true-colour pictures are reduced by the picture's colour
    // reduction and dither kind; pixels with alpha 0 become transparent.
    TGIFSubImage* AddFrameFromImage(const QImage& source);
    void Reset();

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // Grows the logical screen; raises GIFException when the size is out of proportion to the
    // data the stream being read holds.
    void SetWidth(int32_t width);
    void SetHeight(int32_t height);
    // Grows the logical screen to hold a frame read from the stream; raises GIFException that
    // says which is out of proportion to the data: the frame, or the screen it stretches.
    void GrowForFrame(int32_t left, int32_t top, int32_t width, int32_t height);
    bool Empty() const { return frames_.empty(); }
    int32_t FrameCount() const { return int32_t(frames_.size()); }
    TGIFSubImage& Frame(int32_t index) const { return *frames_.at(size_t(index)); }

    TGIFColorMap& GlobalColorMap() { return globalMap_; }
    const TGIFColorMap& GlobalColorMap() const { return globalMap_; }
    int32_t BackgroundIndex() const { return backgroundIndex_; }
    void SetBackgroundIndex(int32_t index) { backgroundIndex_ = uint8_t(index); }
    uint8_t AspectRatio() const { return aspect_; }
    // The global table's colour at the background index (TColor).
    uint32_t ScreenBackgroundColor() const;
    // 1 = "87a", 2 = "89a"; 0 without frames.
    int32_t FileVersion() const;
    int32_t MaxBitsPerPixel() const;

    TGIFDrawFlags DrawOptions() const { return drawOptions_; }
    void SetDrawOptions(TGIFDrawFlags options);
    // Dithering over the colour cube is meant only for palette displays; every display this
    // program runs on is true-colour, so automatic dithering is never on.
    bool DitherActive() const;

    // The still picture at the logical screen's size: the first frame (drawn scaled when it does
    // not fill the screen, over black). Null for an empty picture. Held until the picture
    // changes or the composite is dropped.
    const QImage& CompositeBitmap();
    // The held composite, or a new black one of the screen's size.
    QImage& BlankCompositeBitmap();
    void DropCompositeBitmap() { composite_ = QImage(); }
    // The frame a still drawing shows; an index out of range shows the first.
    int32_t ShownFrame() const { return shownFrame_; }
    void SetShownFrame(int32_t index) { shownFrame_ = index; }
    // The still drawing onto `canvas` in `rect`: with more than one frame and dfAnimate, the
    // composite bitmap (an animation is played by a painter its owner starts); otherwise the
    // shown frame through DrawFrame (dfTile, dfTransparent). Never raises; a re-entrant call
    // draws nothing.
    void Draw(QImage& canvas, const QRect& rect);
    int32_t AnimationSpeed() const { return animationSpeed_; }
    void SetAnimationSpeed(int32_t speed) { animationSpeed_ = speed; }
    uint32_t BackgroundColor() const { return backgroundColor_; }
    void SetBackgroundColor(uint32_t color) { backgroundColor_ = color; }
    TGIFColorReduction ColorReduction = DefaultColorReduction;
    TGIFDitherKind DitherKind = DefaultDitherKind;
    int32_t ReductionBits = DefaultReductionBits;

    // Warnings of reading (severity, text); silent when unset.
    std::function<void(int32_t, const QString&)> OnWarning;
    void ReportWarning(int32_t severity, const QString& text) const;

    // Reading limits: the bytes of the stream being read, and the pixels its frames took so far.
    void CheckPixels(int64_t pixels);

private:
    int32_t width_ = 0, height_ = 0;
    uint8_t backgroundIndex_ = 0;
    uint8_t aspect_ = 0;
    TGIFColorMap globalMap_;
    std::vector<std::unique_ptr<TGIFSubImage>> frames_;
    TGIFDrawFlags drawOptions_ = DefaultDrawFlags;
    int32_t animationSpeed_ = DefaultAnimationSpeed;
    uint32_t backgroundColor_ = clNone;
    int64_t streamBytes_ = -1;
    int64_t pixelsTaken_ = 0;
    QImage composite_;
    int32_t shownFrame_ = -1;
    bool drawing_ = false;
};

// Part of the reader: the frame's LZW image data (root code size and sub-blocks).
void GifDecodeFrameData(TGIFSubImage& frame, TStream& stream);

} // namespace orbipix
