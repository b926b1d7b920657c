/*
 * Reads, writes, copies and draws GIF pictures. TGIFImage holds the screen size, the global colour
 * table and the frames, while a TGIFSubImage holds its extensions, an optional local table and one
 * byte of colour index per pixel, and looks back to its image for the global table and the screen
 * size. Loading goes from the screen header to the frames in stream order; a frame takes the
 * extensions ahead of its descriptor, then its table, then its LZW data, and saving follows the
 * same order. During a load the stream's byte count limits how many pixels may be claimed. Drawing
 * turns indices into ARGB through a lookup table and paints with QPainter.
 */
#include "imaging/gifanim/gifimage.h"

#include <algorithm>
#include <cstring>

#include <QPainter>

#include "common/classes.h"
#include "common/tntfilestream.h"
#include "imaging/codecs/lzw/giflzw.h"
#include "imaging/io/core/ielimits.h"

namespace orbipix {

namespace {

[[noreturn]] void Fail(const char* text) {
    throw GIFException(QString::fromLatin1(text));
}

// One byte, or -1 at the end of the stream.
int ReadByte(TStream& stream) {
    uint8_t b = 0;
    return stream.Read(&b, 1) == 1 ? b : -1;
}

// A short read becomes a GIFException carrying `what`, so a caller that gets control back has a
// full buffer.
void ReadExact(TStream& stream, void* buffer, int64_t count, const char* what) {
    if (stream.Read(buffer, count) != count)
        Fail(what);
}

void WriteByte(TStream& stream, uint8_t b) {
    stream.WriteBuffer(&b, 1);
}

// Puts back the byte just read. It needs a seekable stream and a ReadByte that did not return -1,
// as nothing was consumed in that case.
void StepBack(TStream& stream) {
    stream.Seek(-1, soCurrent);
}

// Reads size bytes until a 0 size or the end of the stream, each block handed to `take`.
template <typename Take>
void ReadBlocks(TStream& stream, Take take) {
    for (;;) {
        // The 0 terminator and ReadByte's -1 both end the list quietly, whereas a block cut short
        // after its size byte throws.
        const int size = ReadByte(stream);
        if (size <= 0)
            return;
        QByteArray block(size, Qt::Uninitialized);
        ReadExact(stream, block.data(), size, "The GIF file ends inside a data block.");
        take(block);
    }
}

} // namespace

// ---- Colour table -------------------------------------------------------------------------

void TGIFColorMap::Reset() {
    colors_.clear();
    sorted_ = false;
}

// Takes `count` entries of three bytes, red first. Reset also clears the sorted flag, so a caller
// that knows the flag must set it after loading, as TGIFImage::LoadFromStream does.
void TGIFColorMap::LoadFromStream(TStream& stream, int32_t count) {
    Reset();
    colors_.resize(size_t(count) * 3);
    ReadExact(stream, colors_.data(), int64_t(colors_.size()),
              "The GIF file ends inside a colour table.");
}

void TGIFColorMap::SaveToStream(TStream& stream) const {
    if (colors_.empty())
        return;
    // GIF tables have power-of-two sizes, so a padded copy is written and the map keeps its own
    // count. Five colours need 3 bits, which gives 3 << 3 = 24 bytes: 15 of colour and 9 zeros.
    // Reading them back yields eight entries, not five.
    std::vector<uint8_t> out(colors_);
    out.resize(size_t(3) << BitsPerPixel(), 0);
    stream.WriteBuffer(out.data(), int64_t(out.size()));
}

int32_t TGIFColorMap::BitsPerPixel() const {
    const int32_t count = Count();
    if (count == 0)
        return 0;
    // Starts at 1 because the smallest GIF table has two entries: one or two colours give 1, three
    // give 2 and 256 give 8. An empty map gives 0, which the writers take as "no table".
    int32_t n = 1;
    while ((1 << n) < count)
        ++n;
    return n;
}

// Packs an entry as 0x00BBGGRR, so the hex bytes 10 20 30 give 0x302010. An index outside the
// table falls back to entry 0; an empty table throws.
uint32_t TGIFColorMap::ColorAt(int32_t index) const {
    if (index < 0 || index >= Count()) {
        if (colors_.empty())
            Fail("The GIF colour table is empty.");
        index = 0;
    }
    const uint8_t* c = &colors_[size_t(index) * 3];
    return c[0] | c[1] << 8 | uint32_t(c[2]) << 16;
}

int32_t TGIFColorMap::FindColor(uint32_t color) const {
    const uint8_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    auto match = [&](int32_t i) {
        const uint8_t* c = &colors_[size_t(i) * 3];
        return c[0] == r && c[1] == g && c[2] == b;
    };
    // With duplicate colours the search direction decides the result: a sorted table gives the
    // lowest matching index, an unsorted one the highest. If an unsorted table holds red at 2 and
    // 6, the answer is 6.
    if (sorted_) {
        for (int32_t i = 0; i < Count(); ++i)
            if (match(i))
                return i;
    } else {
        for (int32_t i = Count() - 1; i >= 0; --i)
            if (match(i))
                return i;
    }
    return -1;
}

// The limit of 256 keeps every index within the single byte a pixel has. Appending leaves existing
// indices valid, but the table can no longer be assumed sorted.
int32_t TGIFColorMap::AppendColor(uint32_t color) {
    if (Count() >= 256)
        Fail("The GIF colour table is full.");
    colors_.push_back(uint8_t(color & 0xFF));
    colors_.push_back(uint8_t((color >> 8) & 0xFF));
    colors_.push_back(uint8_t((color >> 16) & 0xFF));
    sorted_ = false;
    return Count() - 1;
}

int32_t TGIFColorMap::FindOrAppendColor(uint32_t color) {
    const int32_t found = FindColor(color);
    return found >= 0 ? found : AppendColor(color);
}

// Entries after `index` move down by one. Pixels and the transparent index are not touched here,
// so the caller has to remap whatever pointed at or beyond the removed entry.
void TGIFColorMap::RemoveColor(int32_t index) {
    if (index < 0 || index >= Count())
        Fail("GIF colour index out of range.");
    colors_.erase(colors_.begin() + index * 3, colors_.begin() + index * 3 + 3);
    sorted_ = false;
}

// ---- Extensions ---------------------------------------------------------------------------

void TGIFExtension::ReadIntroducer(TStream& stream) const {
    // These are the same two bytes CreateExtension has already looked at; it restores the position
    // so that each extension can read itself from its "!" onwards.
    uint8_t intro[2];
    ReadExact(stream, intro, 2, "The GIF file ends inside an extension.");
    if (intro[0] != '!' || intro[1] != ExtensionLabel())
        Fail("Bad GIF extension introducer.");
}

void TGIFExtension::WriteIntroducer(TStream& stream) const {
    const uint8_t intro[2] = {'!', ExtensionLabel()};
    stream.WriteBuffer(intro, 2);
}

// The first control extension made for a frame becomes the one the frame uses. It links itself
// here, before it is loaded or stored in the frame's list, and later ones stay unlinked.
TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame)
    : TGIFExtension(frame) {
    if (frame != nullptr && frame->GraphicControlExtension() == nullptr)
        frame->SetGraphicControlExtension(this);
}

// Unlinks itself so the frame is not left with a dangling pointer, also when loading throws before
// the extension is stored. The frame must therefore still be alive when its extensions are
// destroyed.
TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
    if (Frame() != nullptr && Frame()->GraphicControlExtension() == this) {
        if (Transparent())
            Frame()->SetTransparentFlag(false);
        Frame()->SetGraphicControlExtension(nullptr);
    }
}

void TGIFGraphicControlExtension::LoadFromStream(TStream& stream) {
    ReadIntroducer(stream);
    // The six bytes are kept raw in stream order: block size, flags, delay low and high,
    // transparent index, terminator. Unlike the other extensions, a short read here does not
    // throw.
    const int64_t got = stream.Read(block_, 6);
    if (got < 6 && Frame() != nullptr && Frame()->Image() != nullptr)
        Frame()->Image()->ReportWarning(1, QStringLiteral("Short graphic control block"));
    // Only the extension linked to the frame may switch its transparency on; a second control
    // block in the same frame has no say.
    if (Transparent() && Frame() != nullptr && Frame()->GraphicControlExtension() == this)
        Frame()->SetTransparentFlag(true);
}

void TGIFGraphicControlExtension::SaveToStream(TStream& stream) const {
    WriteIntroducer(stream);
    stream.WriteBuffer(block_, 6);
}

void TGIFGraphicControlExtension::SetDisposal(int32_t disposal) {
    // Disposal sits in bits 2 to 4, and the mask keeps the other flags. Flags 0x05 with disposal 2
    // become 0x01 | 0x08 = 0x09, so the transparent bit survives. Values above 7 lose their high
    // bits.
    block_[1] = uint8_t((block_[1] & ~0x1C) | ((disposal & 7) << 2));
}

void TGIFGraphicControlExtension::SetTransparent(bool transparent) {
    block_[1] = uint8_t(transparent ? block_[1] | 1 : block_[1] & ~1);
    if (transparent && Frame() != nullptr)
        Frame()->SetTransparentFlag(true);
}

void TGIFGraphicControlExtension::SetTransparentColorIndex(int32_t index) {
    if (Frame() != nullptr) {
        // The range check uses the table the frame really draws with, local or global, so that
        // table should be in place first. With 8 colours an index of 10 becomes 0; with no colours
        // at all the index is stored unchecked.
        const int32_t count = Frame()->EffectiveColorMap().Count();
        if (count > 0 && index >= count) {
            if (Frame()->Image() != nullptr)
                Frame()->Image()->ReportWarning(1,
                                                QStringLiteral("Transparent index out of range"));
            index = 0;
        }
    }
    block_[4] = uint8_t(index);
}

void TGIFGraphicControlExtension::SetDelay(int32_t delay) {
    // Low byte first: a delay of 300 is stored as 0x2C, 0x01. Only 16 bits fit, so 65536 would be
    // stored as 0.
    block_[2] = uint8_t(delay & 0xFF);
    block_[3] = uint8_t((delay >> 8) & 0xFF);
}

void TGIFTextBlocksExtension::ReadTextBlocks(TStream& stream) {
    Text.clear();
    ReadBlocks(stream, [this](const QByteArray& block) { Text.append(block); });
}

void TGIFTextBlocksExtension::WriteTextBlocks(TStream& stream) const {
    // A block's size is one byte, so long text is split: 600 bytes go out as blocks of 255, 255
    // and 90. An empty text writes nothing, which matters because a size of 0 would end the list
    // early. The split points are not kept as they were read.
    for (const QByteArray& text : Text)
        for (qsizetype at = 0; at < text.size(); at += 255) {
            const qsizetype n = std::min<qsizetype>(255, text.size() - at);
            WriteByte(stream, uint8_t(n));
            stream.WriteBuffer(text.constData() + at, n);
        }
    WriteByte(stream, 0);
}

void TGIFTextExtension::LoadFromStream(TStream& stream) {
    ReadIntroducer(stream);
    // The 13 bytes are the block's size byte and its 12 data bytes, kept raw so that saving
    // returns them unchanged.
    ReadExact(stream, Header, 13, "The GIF file ends inside a plain-text header.");
    ReadTextBlocks(stream);
}

void TGIFTextExtension::SaveToStream(TStream& stream) const {
    WriteIntroducer(stream);
    stream.WriteBuffer(Header, 13);
    WriteTextBlocks(stream);
}

void TGIFCommentExtension::LoadFromStream(TStream& stream) {
    ReadIntroducer(stream);
    ReadTextBlocks(stream);
}

void TGIFCommentExtension::SaveToStream(TStream& stream) const {
    WriteIntroducer(stream);
    WriteTextBlocks(stream);
}

void TGIFApplicationExtension::LoadFromStream(TStream& stream) {
    ReadIntroducer(stream);
    const int size = ReadByte(stream);
    if (size < 10)
        Fail("Bad GIF application extension.");
    if (size == 10)
        std::memset(Identifier, 0, sizeof Identifier);
    ReadExact(stream, Identifier, 11, "The GIF file ends inside an application extension.");
    // A size of 10 steps back over the byte read too many.
    stream.Seek(size - 11, soCurrent);
    ReadSubBlocks(stream);
}

void TGIFApplicationExtension::SaveToStream(TStream& stream) const {
    WriteIntroducer(stream);
    WriteByte(stream, 11);
    stream.WriteBuffer(Identifier, 11);
    WriteSubBlocks(stream);
}

void TGIFUnknownAppExtension::ReadSubBlocks(TStream& stream) {
    Blocks.clear();
    ReadBlocks(stream, [this](const QByteArray& block) { Blocks.push_back(block); });
}

void TGIFUnknownAppExtension::WriteSubBlocks(TStream& stream) const {
    // Blocks go out exactly as they were read, without splitting. Each must hold 1 to 255 bytes,
    // as ReadBlocks delivers them: an empty one would write the terminator too soon, and a longer
    // one would not fit its size byte.
    for (const QByteArray& block : Blocks) {
        WriteByte(stream, uint8_t(block.size()));
        stream.WriteBuffer(block.constData(), block.size());
    }
    WriteByte(stream, 0);
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {
    // Lets an extension built in memory be saved without a load. Loading overwrites the
    // identifier, so a file that used ANIMEXTS1.0 keeps that name when written again.
    std::memcpy(Identifier, "NETSCAPE2.0", 11);
}

void TGIFAppExtNSLoop::ReadSubBlocks(TStream& stream) {
    for (;;) {
        const int size = ReadByte(stream);
        if (size <= 0)
            return;
        const int id = ReadByte(stream);
        if (id < 0)
            Fail("The GIF file ends inside a loop extension.");
        uint8_t value[4] = {};
        // The low three bits of the id choose the meaning. Block 3, 1, 0x2C, 0x01 sets Loops to
        // 0x2C + 0x100 = 300; `size` counts the id byte, so the following seek is 3 - 3 = 0.
        // Larger blocks have their surplus bytes skipped, which keeps the next size byte in step.
        if ((id & 7) == 1) {
            if (size < 3)
                Fail("Bad GIF loop extension.");
            ReadExact(stream, value, 2, "The GIF file ends inside a loop extension.");
            Loops = value[0] | value[1] << 8;
            stream.Seek(size - 3, soCurrent);
        } else if ((id & 7) == 2) {
            if (size < 5)
                Fail("Bad GIF loop extension.");
            ReadExact(stream, value, 4, "The GIF file ends inside a loop extension.");
            BufferSize = value[0] | value[1] << 8 | value[2] << 16 | uint32_t(value[3]) << 24;
            stream.Seek(size - 5, soCurrent);
        } else {
            // An unknown id is passed over; one byte of the block, the id, has already been read.
            stream.Seek(size - 1, soCurrent);
        }
    }
}

void TGIFAppExtNSLoop::WriteSubBlocks(TStream& stream) const {
    const uint8_t loop[4] = {3, 1, uint8_t(Loops & 0xFF), uint8_t((Loops >> 8) & 0xFF)};
    stream.WriteBuffer(loop, 4);
    // The buffer sub-block is optional and is left out when the size is zero, whereas the loop
    // count is written in every case.
    if (BufferSize != 0) {
        const uint8_t buffer[6] = {5,
                                   2,
                                   uint8_t(BufferSize & 0xFF),
                                   uint8_t((BufferSize >> 8) & 0xFF),
                                   uint8_t((BufferSize >> 16) & 0xFF),
                                   uint8_t(BufferSize >> 24)};
        stream.WriteBuffer(buffer, 6);
    }
    WriteByte(stream, 0);
}

namespace {

// The extension class for the "!" at the stream's position (which is restored).
std::unique_ptr<TGIFExtension> CreateExtension(TStream& stream, TGIFSubImage* frame) {
    // Only peeks at the label and, for application extensions, at the identifier. If it throws,
    // the position is not restored here; TGIFImage::LoadFromStream rewinds to the start of the
    // picture instead.
    const int64_t start = stream.Position();
    stream.Seek(1, soCurrent);
    const int label = ReadByte(stream);
    std::unique_ptr<TGIFExtension> extension;
    switch (label) {
    case 0x01:
        extension = std::make_unique<TGIFTextExtension>(frame);
        break;
    case 0xF9:
        extension = std::make_unique<TGIFGraphicControlExtension>(frame);
        break;
    case 0xFE:
        extension = std::make_unique<TGIFCommentExtension>(frame);
        break;
    case 0xFF: {
        const int size = ReadByte(stream);
        char id[11] = {};
        if (size == 10) {
            // Both loop identifiers are 11 bytes long, so a 10-byte one cannot match and is
            // treated as unknown without being read.
            extension = std::make_unique<TGIFUnknownAppExtension>(frame);
        } else if (size == 11 && stream.Read(id, 11) == 11) {
            if (std::memcmp(id, "NETSCAPE2.0", 11) == 0 || std::memcmp(id, "ANIMEXTS1.0", 11) == 0)
                extension = std::make_unique<TGIFAppExtNSLoop>(frame);
            else
                extension = std::make_unique<TGIFUnknownAppExtension>(frame);
        } else {
            // Any other block size has no data reader.
            Fail("Bad GIF application extension.");
        }
        break;
    }
    default:
        Fail("Unknown GIF extension.");
    }
    // The chosen extension's LoadFromStream expects to start at the "!", not after the bytes read
    // here.
    stream.SetPosition(start);
    return extension;
}

} // namespace

// ---- Frame --------------------------------------------------------------------------------

const TGIFColorMap& TGIFSubImage::EffectiveColorMap() const {
    // A local table wins over the global one. When neither has colours the frame's own empty map
    // is returned, so callers must cope with a count of 0.
    if (colorMap_.Count() > 0 || image_ == nullptr || image_->GlobalColorMap().Count() == 0)
        return colorMap_;
    return image_->GlobalColorMap();
}

TGIFExtension* TGIFSubImage::AddExtension(std::unique_ptr<TGIFExtension> extension) {
    extensions_.push_back(std::move(extension));
    return extensions_.back().get();
}

void TGIFSubImage::Reset() {
    // Destroying the control extension calls back into this frame to clear its link and its
    // transparent flag, so the two assignments below only settle what no destructor touched.
    extensions_.clear();
    gce_ = nullptr;
    transparent_ = false;
    colorMap_.Reset();
    pixels_.clear();
    pixels_.shrink_to_fit();
    width_ = height_ = 0;
}

void TGIFSubImage::AllocatePixels() {
    // The old buffer is released before the new one is requested, so two large ones never exist
    // together. If CheckPixels throws, the frame is left without pixels but with its new size.
    pixels_.clear();
    pixels_.shrink_to_fit();
    const int64_t count = int64_t(width_) * height_;
    if (count > 0) {
        if (image_ != nullptr)
            image_->CheckPixels(count);
        pixels_.assign(size_t(count), 0);
    }
}

uint8_t* TGIFSubImage::RowAddress(int32_t row) {
    if (row < 0 || row >= height_)
        Fail("GIF row out of range.");
    // The buffer is created on first use, filled with index 0. If it is still empty afterwards,
    // the frame has no area and there is no row to hand out.
    if (pixels_.empty())
        AllocatePixels();
    if (pixels_.empty())
        Fail("The GIF frame is empty.");
    return pixels_.data() + size_t(row) * size_t(width_);
}

void TGIFSubImage::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    const bool resized = width != width_ || height != height_;
    left_ = left, top_ = top, width_ = width, height_ = height;
    if (resized)
        AllocatePixels();
    if (image_ == nullptr)
        return;
    // Must be worked out before GrowForFrame enlarges the screen. On a screen 100 wide, a frame at
    // 90 that is 20 wide gives 100 < 110 and warns; after growing, the test would be 110 < 110 and
    // the warning would be lost. A screen dimension of zero is simply filled in without a warning.
    const bool warned = (image_->Width() < left + width && image_->Width() >= 1) ||
                        (image_->Height() < top + height && image_->Height() > 0);
    image_->GrowForFrame(left, top, width, height);
    if (warned)
        image_->ReportWarning(1, QStringLiteral("Frame outside the logical screen"));
}

void TGIFSubImage::SetInterlaced(bool interlaced) {
    // Changes the flag only. The pixels stay in top-to-bottom order, as FrameBitmap reads them,
    // and the encoder is told about interlacing when the frame is saved.
    packed_ = uint8_t(interlaced ? packed_ | 0x40 : packed_ & ~0x40);
}

void TGIFSubImage::LoadFromStream(TStream& stream) {
    Reset();
    for (;;) {
        const int b = ReadByte(stream);
        if (b < 0)
            break;
        if (b == ',' || b == ';') {
            StepBack(stream);
            break;
        }
        if (b != '!') {
            StepBack(stream);
            if (image_ != nullptr)
                image_->ReportWarning(1, QStringLiteral("Extension expected"));
            break;
        }
        StepBack(stream);
        // Owned locally until fully read, so an extension that fails to load never enters the
        // frame's list.
        std::unique_ptr<TGIFExtension> extension = CreateExtension(stream, this);
        extension->LoadFromStream(stream);
        AddExtension(std::move(extension));
    }
    const int next = ReadByte(stream);
    if (next < 0)
        return;
    StepBack(stream);
    // The byte stays in the stream for the loop in TGIFImage::LoadFromStream. Keeping the frame,
    // although it has no pixels, preserves extensions that follow the last image.
    if (next == ';' || next == 0)
        return; // extensions after the last image: an empty frame
    uint8_t d[10];
    ReadExact(stream, d, 10, "The GIF file ends inside an image descriptor.");
    int32_t left = d[1] | d[2] << 8, top = d[3] | d[4] << 8;
    int32_t width = d[5] | d[6] << 8, height = d[7] | d[8] << 8;
    packed_ = d[9];
    // If either side is zero, both are replaced by the screen's: a 0 x 50 frame on a 320 x 200
    // screen becomes 320 x 200. A frame without an image keeps the size it read.
    if (width == 0 || height == 0) {
        if (image_ != nullptr) {
            width = image_->Width(), height = image_->Height();
            image_->ReportWarning(1, QStringLiteral("Frame of zero size"));
        }
    }
    // Pixels are allocated by the decoder, after the colour table has been read.
    left_ = left, top_ = top, width_ = 0, height_ = 0;
    // Enlarges the screen, or rejects the frame, before any table or pixel data is read.
    if (image_ != nullptr)
        image_->GrowForFrame(left, top, width, height);
    width_ = width, height_ = height;
    // The low three bits hold the table size as a power of two: 0 gives 2 entries, 3 gives 16 and
    // 7 gives 256.
    if ((packed_ & 0x80) != 0)
        colorMap_.LoadFromStream(stream, 2 << (packed_ & 7));
    GifDecodeFrameData(*this, stream);
}

void TGIFSubImage::SaveToStream(TStream& stream) const {
    for (const auto& extension : extensions_)
        extension->SaveToStream(stream);
    // A frame without pixels still contributes its extensions, which matches how loading keeps
    // extensions that come after the last image.
    if (Empty())
        return;
    const int32_t bits = colorMap_.BitsPerPixel();
    uint8_t packed = uint8_t(packed_ & 0x40);
    if (bits > 0)
        packed = uint8_t(packed | 0x80 | (colorMap_.Sorted() ? 0x20 : 0) | (bits - 1));
    // Positions and sizes are written as two bytes, low first, so 320 becomes 0x40, 0x01. Only
    // values from 0 to 65535 survive this.
    const uint8_t d[10] = {',',
                           uint8_t(left_ & 0xFF),
                           uint8_t(left_ >> 8),
                           uint8_t(top_ & 0xFF),
                           uint8_t(top_ >> 8),
                           uint8_t(width_ & 0xFF),
                           uint8_t(width_ >> 8),
                           uint8_t(height_ & 0xFF),
                           uint8_t(height_ >> 8),
                           packed};
    stream.WriteBuffer(d, 10);
    colorMap_.SaveToStream(stream);
    // GIF's LZW needs a minimum code size of 2, so a two-colour table with 1 bit per pixel is
    // encoded with 2. The width comes from the effective table because pixels may index the global
    // one.
    GifLzwEncode(stream, height_, width_, std::max(2, EffectiveColorMap().BitsPerPixel()),
                 pixels_.data(), Interlaced());
}

QImage TGIFSubImage::FrameBitmap() const {
    if (Empty())
        return QImage();
    QImage out(width_, height_, QImage::Format_ARGB32);
    if (out.isNull())
        return out;
    uint32_t lut[256];
    const TGIFColorMap& map = EffectiveColorMap();
    const uint8_t* c = map.Data();
    // All 256 slots are filled because a pixel byte can hold a value beyond the table; such pixels
    // come out opaque black.
    for (int i = 0; i < 256; ++i)
        lut[i] = i < map.Count()
                     ? 0xFF000000u | uint32_t(c[i * 3]) << 16 | c[i * 3 + 1] << 8 | c[i * 3 + 2]
                     : 0xFF000000u;
    // Only the alpha is cleared and the colour bits stay, so 0xFFFF8000 becomes 0x00FF8000.
    // PaintFrameInto relies on this when it makes the index opaque again.
    if (transparent_ && gce_ != nullptr)
        lut[gce_->TransparentColorIndex()] &= 0x00FFFFFFu;
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* src = pixels_.data() + size_t(y) * size_t(width_);
        auto* dst = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int32_t x = 0; x < width_; ++x)
            dst[x] = lut[src[x]];
    }
    return out;
}

// Scales the frame's place on the screen to `dest`. Edges are scaled rather than sizes, so
// adjoining frames meet without gaps. With a screen 100 wide and `dest` at 10 and 50 wide, a frame
// at 20 that is 30 wide gets l = 10 + 10 = 20 and r = 10 + 25 = 35. QRect's right edge is
// inclusive, hence 34.
QRect TGIFSubImage::MapFrameRect(const QRect& dest) const {
    const int64_t pw = std::max(1, image_ != nullptr ? image_->Width() : width_);
    const int64_t ph = std::max(1, image_ != nullptr ? image_->Height() : height_);
    const int64_t l = dest.left() + int64_t(left_) * dest.width() / pw;
    const int64_t t = dest.top() + int64_t(top_) * dest.height() / ph;
    const int64_t r = dest.left() + int64_t(left_ + width_) * dest.width() / pw;
    const int64_t b = dest.top() + int64_t(top_ + height_) * dest.height() / ph;
    return QRect(QPoint(int(l), int(t)), QPoint(int(r) - 1, int(b) - 1));
}

bool TGIFSubImage::EnsureMask() const {
    if (!transparent_ || gce_ == nullptr || Empty())
        return false;
    const auto index = uint8_t(gce_->TransparentColorIndex());
    // A frame that declares a transparent index but never uses it needs no mask and can be drawn
    // as opaque.
    return std::find(pixels_.begin(), pixels_.end(), index) != pixels_.end();
}

void TGIFSubImage::DrawFrame(QImage& canvas, const QRect& rect, bool tile, bool transparent) const {
    PaintFrameInto(canvas, tile ? rect : MapFrameRect(rect), tile, transparent);
}

void TGIFSubImage::PaintFrameInto(QImage& canvas, const QRect& rect, bool tile,
                                  bool transparent) const {
    if (canvas.isNull() || !rect.isValid() || rect.isEmpty())
        return;
    QImage bitmap = FrameBitmap();
    if (bitmap.isNull())
        return;
    // Both conditions count: the caller must ask for transparency and the frame must have
    // transparent pixels. Otherwise the frame replaces whatever lies under it.
    const bool masked = transparent && EnsureMask();
    if (!masked) {
        // Drawn without its mask the transparent index shows its own colour.
        for (int y = 0; y < bitmap.height(); ++y) {
            auto* p = reinterpret_cast<uint32_t*>(bitmap.scanLine(y));
            for (int x = 0; x < bitmap.width(); ++x)
                p[x] |= 0xFF000000u;
        }
    }
    QPainter painter(&canvas);
    painter.setClipRect(rect);
    // SourceOver leaves the canvas visible where alpha is 0. Source copies the pixels outright,
    // which is enough once they have all been made opaque.
    painter.setCompositionMode(masked ? QPainter::CompositionMode_SourceOver
                                      : QPainter::CompositionMode_Source);
    if (!tile) {
        painter.drawImage(rect, bitmap);
        return;
    }
    // Every repeat of the picture across the rectangle, the frame at its own place in each.
    const int32_t stepX = std::max(1, image_ != nullptr ? image_->Width() : width_);
    const int32_t stepY = std::max(1, image_ != nullptr ? image_->Height() : height_);
    // 64-bit counters let the last step go past the rectangle's edge without overflowing, even
    // near the limits of int. Tiles are drawn at natural size, and the clip cuts off those that
    // stick out.
    for (int64_t y = int64_t(rect.top()) + top_; y <= rect.bottom(); y += stepY)
        for (int64_t x = int64_t(rect.left()) + left_; x <= rect.right(); x += stepX)
            painter.drawImage(QPoint(int(x), int(y)), bitmap);
}

// ---- Picture ------------------------------------------------------------------------------

TGIFImage::TGIFImage() = default;
TGIFImage::~TGIFImage() = default;

void TGIFImage::ReportWarning(int32_t severity, const QString& text) const {
    if (OnWarning)
        OnWarning(severity, text);
}

// Clears the picture but leaves the draw options, background colour, dithering settings and
// warning handler as they were.
void TGIFImage::Reset() {
    composite_ = QImage();
    shownFrame_ = -1;
    frames_.clear();
    globalMap_.Reset();
    width_ = height_ = 0;
    backgroundIndex_ = aspect_ = 0;
}

// The allocation limit applies at any time, the comparison with the file's size only during a
// load, when streamBytes_ is not negative. pixelsTaken_ adds up over all allocations of the load,
// so many middling frames are held to the same budget as one huge one.
void TGIFImage::CheckPixels(int64_t pixels) {
    if (!limits::FitsAllocation(pixels, 1))
        Fail("The GIF frame is too large.");
    if (streamBytes_ < 0)
        return;
    pixelsTaken_ += pixels;
    // A small file cannot fill gigabytes of frames: LZW codes name at most 4096 pixels each.
    if (!limits::Carried(pixelsTaken_, streamBytes_, limits::kGifLzw))
        Fail("The GIF file declares frames out of proportion to its data.");
}

// Refuses to shrink below a frame's right edge: a frame at 90 that is 20 wide needs at least 110.
// The checks come before the assignment, so a failure leaves the old width, though the cached
// still is already dropped in the case of the size check.
void TGIFImage::SetWidth(int32_t width) {
    for (const auto& frame : frames_)
        if (frame->Left() + frame->Width() > width)
            Fail("A GIF frame lies outside the new width.");
    composite_ = QImage();
    if (streamBytes_ >= 0 &&
        !limits::Carried(int64_t(width) * std::max(1, height_), streamBytes_, limits::kGifLzw))
        Fail("The GIF file declares a screen out of proportion to its data.");
    width_ = width;
}

void TGIFImage::SetHeight(int32_t height) {
    for (const auto& frame : frames_)
        if (frame->Top() + frame->Height() > height)
            Fail("A GIF frame lies outside the new height.");
    composite_ = QImage();
    // During the header read the width is already set, so this is the first check that sees the
    // full area; SetWidth ran with a height of 0, counted as 1.
    if (streamBytes_ >= 0 &&
        !limits::Carried(int64_t(height) * std::max(1, width_), streamBytes_, limits::kGifLzw))
        Fail("The GIF file declares a screen out of proportion to its data.");
    height_ = height;
}

void TGIFImage::GrowForFrame(int32_t left, int32_t top, int32_t width, int32_t height) {
    // Sums are made in 64 bits so that a far-off frame cannot wrap around and appear to fit. The
    // screen only ever grows here: 100 x 100 with a 20 x 50 frame at 90, 0 becomes 110 x 100.
    const int64_t right = int64_t{left} + width, bottom = int64_t{top} + height;
    if (right <= width_ && bottom <= height_)
        return;
    // During a load both the frame's own area and the enlarged screen are measured. A tiny frame
    // at a distant offset passes the first test but could still demand an enormous screen.
    if (streamBytes_ >= 0) {
        if (!limits::Carried(int64_t{width} * height, streamBytes_, limits::kGifLzw))
            Fail("The GIF file declares a frame out of proportion to its data.");
        const int64_t w = std::max<int64_t>(width_, right), h = std::max<int64_t>(height_, bottom);
        if (!limits::Carried(w * std::max<int64_t>(h, 1), streamBytes_, limits::kGifLzw))
            throw GIFException(QStringLiteral("A GIF frame lies far outside its screen of %1 x %2 "
                                              "(at %3, %4)")
                                   .arg(width_)
                                   .arg(height_)
                                   .arg(left)
                                   .arg(top));
    }
    if (width_ < right)
        SetWidth(int32_t(right));
    if (height_ < bottom)
        SetHeight(int32_t(bottom));
}

// The index comes straight from the file and may lie beyond the table, in which case entry 0 is
// used. Without a global table the result is 0.
uint32_t TGIFImage::ScreenBackgroundColor() const {
    if (globalMap_.Count() == 0)
        return 0;
    return globalMap_.ColorAt(backgroundIndex_ < globalMap_.Count() ? backgroundIndex_ : 0);
}

int32_t TGIFImage::AddFrame(std::unique_ptr<TGIFSubImage> frame) {
    composite_ = QImage();
    frames_.push_back(std::move(frame));
    return FrameCount() - 1;
}

void TGIFImage::LoadFromFile(const QString& fileName) {
    std::unique_ptr<TTntFileStream> stream;
    try {
        stream = TTntFileStream::CreateRetryRead(fileName);
    } catch (const Exception& e) {
        // Only failures to open are converted here; LoadFromStream runs outside the try and raises
        // its own errors.
        throw GIFException(e.Message());
    }
    LoadFromStream(*stream);
}

void TGIFImage::LoadFromStream(TStream& stream) {
    Reset();
    const int64_t start = stream.Position();
    // Counts from the current position, so a picture embedded in a larger stream is measured by
    // what follows its start. Every way out of the load sets this back to -1, which lifts the
    // limits for later edits.
    streamBytes_ = std::max<int64_t>(0, stream.Size() - start);
    pixelsTaken_ = 0;
    try {
        uint8_t sig[6];
        ReadExact(stream, sig, 6, "Not a GIF file.");
        auto isGif = [&] { return QByteArray(reinterpret_cast<char*>(sig), 3).toUpper() == "GIF"; };
        // Any letter case is accepted and the version digits are not examined. If the signature is
        // not at the start, one more try is made four bytes further on.
        if (!isGif()) {
            stream.SetPosition(start + 4);
            ReadExact(stream, sig, 6, "Not a GIF file.");
            if (!isGif())
                Fail("Not a GIF file.");
        }
        uint8_t lsd[7];
        ReadExact(stream, lsd, 7, "The GIF file ends inside its header.");
        SetWidth(lsd[0] | lsd[1] << 8);
        SetHeight(lsd[2] | lsd[3] << 8);
        backgroundIndex_ = lsd[5];
        aspect_ = lsd[6];
        if ((lsd[4] & 0x80) != 0)
            globalMap_.LoadFromStream(stream, 2 << (lsd[4] & 7));
        else
            globalMap_.Reset();
        // Has to follow the table's load, because that resets the flag.
        globalMap_.SetSorted((lsd[4] & 0x08) != 0);

        // Steps over zero padding between blocks and returns the first other byte, or -1 at the
        // end. That byte is consumed, so the loop steps back before a frame reads it.
        auto skipZeros = [&]() {
            int b = 0;
            do
                b = ReadByte(stream);
            while (b == 0);
            return b;
        };
        int b = skipZeros();
        bool ended = b < 0;
        while (!ended && b != ';') {
            StepBack(stream);
            if (b != '!' && b != ',') {
                ReportWarning(1, QStringLiteral("Frame expected"));
                break;
            }
            auto frame = std::make_unique<TGIFSubImage>(this);
            TGIFSubImage* raw = frame.get();
            // The frame joins the list before it is read, so a failure has to remove it again.
            // Frames read earlier stay in the picture even though the load throws.
            frames_.push_back(std::move(frame));
            try {
                raw->LoadFromStream(stream);
            } catch (...) {
                frames_.pop_back();
                throw;
            }
            b = skipZeros();
            ended = b < 0;
        }
        // Puts the ';' back so that the check below reads it in the same way as after a break,
        // where the unexpected byte is also still unread. A stream that simply ends needs no
        // trailer and gives no warning.
        if (!ended && b == ';')
            StepBack(stream);
        if (!ended) {
            const int trailer = ReadByte(stream);
            if (trailer >= 0 && trailer != ';')
                ReportWarning(1, QStringLiteral("Trailer expected"));
        }
    } catch (const EReadError&) {
        // The stream returns to where the picture began, so the caller can try another reader on
        // it.
        stream.SetPosition(start);
        streamBytes_ = -1;
        throw GIFException(QStringLiteral("The GIF file is truncated."));
    } catch (...) {
        stream.SetPosition(start);
        streamBytes_ = -1;
        throw;
    }
    streamBytes_ = -1;
}

// Gives 0 for no frames, 1 for GIF87a and 2 for GIF89a. One extension, a sorted table or a
// non-zero aspect byte is enough to require the newer version.
int32_t TGIFImage::FileVersion() const {
    if (frames_.empty())
        return 0;
    int32_t version = globalMap_.Sorted() || aspect_ != 0 ? 2 : 1;
    for (const auto& frame : frames_)
        if (frame->ColorMap().Sorted() || !frame->Extensions().empty())
            return 2;
    return version;
}

int32_t TGIFImage::MaxBitsPerPixel() const {
    int32_t bits = globalMap_.BitsPerPixel();
    for (const auto& frame : frames_)
        bits = std::max(bits, frame->ColorMap().BitsPerPixel());
    return bits;
}

void TGIFImage::SaveToStream(TStream& stream) const {
    const int32_t version = FileVersion();
    if (version == 0)
        Fail("A GIF picture without frames cannot be written.");
    stream.WriteBuffer(version == 2 ? "GIF89a" : "GIF87a", 6);
    // The colour resolution field stores bits minus one in three bits, so a largest table of 256
    // colours gives 7 << 4 = 0x70. The floor of 1 keeps a picture without tables from producing
    // -1.
    const int32_t maxBits = std::max(1, MaxBitsPerPixel());
    uint8_t packed = uint8_t((maxBits - 1) << 4);
    // The size field gives the global table's own size: a larger local table elsewhere must not
    // make readers take more global entries than are written.
    if (globalMap_.Count() > 0)
        packed = uint8_t(packed | 0x80 | (globalMap_.Sorted() ? 0x08 : 0) |
                         (globalMap_.BitsPerPixel() - 1));
    const uint8_t lsd[7] = {uint8_t(width_ & 0xFF),
                            uint8_t(width_ >> 8),
                            uint8_t(height_ & 0xFF),
                            uint8_t(height_ >> 8),
                            packed,
                            backgroundIndex_,
                            aspect_};
    stream.WriteBuffer(lsd, 7);
    globalMap_.SaveToStream(stream);
    for (const auto& frame : frames_)
        frame->SaveToStream(stream);
    WriteByte(stream, ';');
}

void TGIFImage::Assign(const TGIFImage& source) {
    if (&source == this)
        return;
    // The target's old frames go first, and its warning handler is not replaced by the source's.
    Reset();
    TMemoryStream copy;
    // The frames and extensions travel through their own writers and readers, so that every
    // kind of extension is copied as it reads.
    width_ = source.width_, height_ = source.height_;
    backgroundIndex_ = source.backgroundIndex_, aspect_ = source.aspect_;
    globalMap_ = source.globalMap_;
    for (const auto& frame : source.frames_) {
        auto target = std::make_unique<TGIFSubImage>(this);
        TMemoryStream extensions;
        for (const auto& extension : frame->Extensions())
            extension->SaveToStream(extensions);
        extensions.SetPosition(0);
        while (extensions.Position() < extensions.Size()) {
            // Created against the new frame, so a control extension links itself to the copy and
            // not to the source's frame.
            auto extension = CreateExtension(extensions, target.get());
            extension->LoadFromStream(extensions);
            target->AddExtension(std::move(extension));
        }
        target->left_ = frame->left_, target->top_ = frame->top_;
        target->width_ = frame->width_, target->height_ = frame->height_;
        target->packed_ = frame->packed_;
        // Overrides whatever the control extension set while it was being read, so the copy has
        // the source's exact state. The fields are set directly because SetBounds would allocate
        // pixels and might grow the screen.
        target->transparent_ = frame->transparent_;
        target->colorMap_ = frame->colorMap_;
        target->pixels_ = frame->pixels_;
        frames_.push_back(std::move(target));
    }
    backgroundColor_ = source.backgroundColor_;
    drawOptions_ = source.drawOptions_;
    composite_ = QImage();
    ColorReduction = source.ColorReduction;
    DitherKind = source.DitherKind;
}

void TGIFImage::SetDrawOptions(TGIFDrawFlags options) {
    if (options != drawOptions_)
        composite_ = QImage();
    drawOptions_ = options;
}

bool TGIFImage::DitherActive() const {
    if ((drawOptions_ & dfDither) == 0)
        return false;
    // Automatic dithering follows the display, which is never a palette one here.
    return (drawOptions_ & dfAutoDither) == 0;
}

QImage& TGIFImage::BlankCompositeBitmap() {
    // Returns the cached picture if there is one, otherwise an opaque black one of screen size.
    // The result is null when the screen has no area or the allocation fails, so callers must test
    // it.
    if (composite_.isNull() && width_ > 0 && height_ > 0) {
        composite_ = QImage(width_, height_, QImage::Format_ARGB32);
        if (!composite_.isNull())
            composite_.fill(0xFF000000u);
    }
    return composite_;
}

const QImage& TGIFImage::CompositeBitmap() {
    if (!composite_.isNull() || Empty())
        return composite_;
    const TGIFSubImage& first = Frame(0);
    // A first frame that fills the screen can serve as the still directly, with its alpha forced
    // to opaque. Any other is painted in its place on black; an empty one leaves the black screen.
    if (first.Width() == width_ && first.Height() == height_ && !first.Empty()) {
        composite_ = first.FrameBitmap();
        for (int y = 0; y < composite_.height(); ++y) {
            auto* p = reinterpret_cast<uint32_t*>(composite_.scanLine(y));
            for (int x = 0; x < composite_.width(); ++x)
                p[x] |= 0xFF000000u;
        }
        return composite_;
    }
    QImage& blank = BlankCompositeBitmap();
    if (!blank.isNull())
        first.DrawFrame(blank, blank.rect(), false, false);
    return composite_;
}

void TGIFImage::Draw(QImage& canvas, const QRect& rect) {
    if (drawing_ || Empty() || canvas.isNull())
        return;
    // Blocks a nested Draw on the same picture. The guard clears the flag on the early returns and
    // on exceptions too; without it one such exit would stop all later drawing.
    drawing_ = true;
    struct TGuard {
        bool& flag;
        ~TGuard() { flag = false; }
    } guard{drawing_};
    try {
        // With animation on, a picture of several frames is drawn here as its opaque still, built
        // from the first frame, so dfTransparent has no effect on this path.
        if (FrameCount() > 1 && (drawOptions_ & dfAnimate) != 0) {
            const QImage& still = CompositeBitmap();
            if (still.isNull() || !rect.isValid() || rect.isEmpty())
                return;
            QPainter painter(&canvas);
            painter.setClipRect(rect);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            if ((drawOptions_ & dfTile) == 0) {
                painter.drawImage(rect, still);
                return;
            }
            // A non-null QImage is at least 1 x 1, so both steps advance.
            for (int64_t y = rect.top(); y <= rect.bottom(); y += still.height())
                for (int64_t x = rect.left(); x <= rect.right(); x += still.width())
                    painter.drawImage(QPoint(int(x), int(y)), still);
            return;
        }
        // shownFrame_ is -1 after a reset and may be out of date if the frames have changed, so
        // anything outside the list falls back to the first frame.
        const int32_t index = shownFrame_ >= 0 && shownFrame_ < FrameCount() ? shownFrame_ : 0;
        Frame(index).DrawFrame(canvas, rect, (drawOptions_ & dfTile) != 0,
                               (drawOptions_ & dfTransparent) != 0);
    } catch (...) {
        // A frame that cannot be drawn is simply not drawn.
    }
}

} // namespace orbipix
