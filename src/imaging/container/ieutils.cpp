// TIEBitmap: storage, allocation policy, row access, palette, alpha channel and whole copies.
#include "imaging/container/ieutils.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <unistd.h>

namespace orbipix {

// Keeps an image's pixels in a single memory block, in several memory segments, in a temporary
// file or in a QImage, and hides the choice behind row addresses. Allocation sets the geometry
// fields first, then AllocateStorage picks the storage from the wanted location, the size and the
// image's threshold. Rows are found through row0_ and rowStride_ for a block, through rowTable_
// for segments and QImages, and otherwise by mapping a file row into the heap. Moves and copies
// reuse these steps: new storage, then rows, then palette and alpha channel. QImage work goes
// through the vclCalls_ table, which is null until it is installed.
const TIEBitmap::TVclCalls* TIEBitmap::vclCalls_ = nullptr;

namespace {

constexpr int64_t kDefaultMemoryThreshold = 33554432; // when the machine reports no memory
// Smallest segment in bytes that AllocateSegments accepts once it splits an image into more than 4
// parts.
constexpr int64_t kSegmentMinimum = 10485760;

int64_t AutomaticMemoryThreshold() {
    if (IEMemoryThreshold != -1)
        return IEMemoryThreshold;
    const int64_t physical = IEGetPhysicalMemory(false);
    // Total memory is capped at 4,000,000,000 bytes, so the largest automatic threshold is
    // 4,000,000,000 / 1.3 = 3,076,923,076 bytes.
    return physical == 0 ? kDefaultMemoryThreshold : int64_t(double(physical) / 1.3);
}

} // namespace

// The threshold is fixed here for each image: a later change of IEMemoryThreshold reaches only
// images created afterwards.
TIEBitmap::TIEBitmap()
    : fileBuffer_(std::make_unique<TIEFileBuffer>()), memoryThreshold_(AutomaticMemoryThreshold()) {
}

TIEBitmap::TIEBitmap(int32_t width, int32_t height, TIEPixelFormat format) : TIEBitmap() {
    Allocate(width, height, format);
}

TIEBitmap::~TIEBitmap() {
    // Releasing rows may write to the temporary file and throw, and an exception leaving a
    // destructor would end the program.
    try {
        FreeImage(true);
    } catch (...) {
        // Rows that cannot be written back to a dying image's file are lost with it.
    }
}

std::unique_ptr<TIEBitmap> TIEBitmap::CreateAlphaChannel(int32_t width, int32_t height,
                                                         TIELocation location) {
    auto alpha = std::make_unique<TIEBitmap>();
    alpha->isAlpha_ = true;
    // Must be set before Allocate, which reads it. Between memory and file it is only a wish,
    // since the size rule in AllocateStorage can change it.
    alpha->location_ = location == ieTBitmap ? ieMemory : location;
    alpha->Allocate(width, height, ie8g);
    alpha->Fill(255);
    return alpha;
}

// The location can already be ieTBitmap while no QImage is attached; the Vcl getters then fall
// back to the fields.
bool TIEBitmap::HasVclBitmap() const {
    return location_ == ieTBitmap && vclBitmap_ != nullptr;
}

TIEPixelFormat TIEBitmap::FormatOfVclBitmap() const {
    return vclCalls_->formatOf(*this);
}

int32_t TIEBitmap::VclBitCount() const {
    return HasVclBitmap() ? IEBitsPerPixel(FormatOfVclBitmap()) : bitCount_;
}

int32_t TIEBitmap::VclHeight() const {
    return HasVclBitmap() ? int32_t(vclCalls_->size(*vclBitmap_).height()) : height_;
}

int32_t TIEBitmap::VclWidth() const {
    return HasVclBitmap() ? int32_t(vclCalls_->size(*vclBitmap_).width()) : width_;
}

TIEPixelFormat TIEBitmap::VclPixelFormat() const {
    return HasVclBitmap() ? FormatOfVclBitmap() : pixelFormat_;
}

int32_t TIEBitmap::VclRowLen() const {
    return HasVclBitmap() ? vclCalls_->rowLen(*this) : rowLen_;
}

// Reached from Scanline when there is no single block. Segment and QImage rows come from the
// table, and file rows are mapped on demand. The row number is not checked.
uint8_t* TIEBitmap::SlowScanline(int32_t row) {
    if (location_ == ieTBitmap)
        SyncWithVclBitmap();
    return rowTable_.empty() ? MapFileRow(row) : rowTable_[static_cast<size_t>(row)];
}

// The width is widened before multiplying: 50,000 x 50,000 is 2,500,000,000, too much for 32 bits.
int64_t TIEBitmap::PixelCount() const {
    return width_ < 1 || height_ < 1 ? 0 : int64_t(width_) * height_;
}

// ---- Allocation ----

bool TIEBitmap::Allocate(int32_t width, int32_t height, TIEPixelFormat format) {
    // With unchanged geometry the pixels, palette and alpha channel all stay as they are.
    // needAlloc_ switches this shortcut off.
    if (!needAlloc_ && width == width_ && height == height_ && format == pixelFormat_)
        return true;
    FreeImageKeepingCallerBitmap(true);
    // The geometry is stored only now because freeing the old image sets it to zero.
    width_ = width;
    height_ = height;
    pixelFormat_ = format;
    const bool ok = AllocateStorage();
    if (!ok)
        FreeImageKeepingCallerBitmap(true); // nothing half-made survives: the image is empty
    // A failed allocation is retried by the next call even with the same arguments.
    needAlloc_ = !ok;
    return ok;
}

bool TIEBitmap::AllocateZero(int32_t width, int32_t height, TIEPixelFormat format) {
    // Has to be worked out before Allocate, which changes the fields it compares. It repeats
    // Allocate's own test for keeping the old pixels.
    const bool kept = !needAlloc_ && width == width_ && height == height_ && format == pixelFormat_;
    if (!Allocate(width, height, format))
        return false;
    // Fresh storage is zero (zeroed blocks, a new temporary file, a filled QImage) except a block
    // of undefined content.
    if (kept || (rawBlock_ != nullptr && rawBlockKind_ == 0))
        Fill(0);
    return true;
}

// Expects width_, height_ and pixelFormat_ to be set and the former storage to be released. On
// failure it can leave fields half set, so its callers free the image again.
bool TIEBitmap::AllocateStorage() {
    if (width_ < 1 || height_ < 1 || pixelFormat_ == ieNull || pixelFormat_ > ieRGB48 ||
        RowAlign < 8 || RowAlign % 8 != 0)
        return false;
    if (pixelFormat_ == ie8p) {
        palette_.reset(new TRGB[256]()); // zeroed: a palette nobody set must not show garbage
        paletteLength_ = 256;
    }
    bitCount_ = IEBitsPerPixel(pixelFormat_);
    // The row length stays in 64 bits until it is checked: 1,000,000,000 pixels of ie24RGB take at
    // least 3,000,000,000 bytes, more than rowLen_ can hold.
    const int64_t rowLen = IERowLength(width_, bitCount_, RowAlign);
    if (rowLen > INT32_MAX)
        return false;
    rowLen_ = int32_t(rowLen);
    const int64_t size = rowLen * height_;

    // Size decides between memory and file. With a threshold of 1000, an image of 999 bytes goes
    // to memory and one of 1001 to a file, while one of exactly 1000 stays where location_ says.
    // QImage storage is not affected.
    if (location_ == ieFile && size < memoryThreshold_)
        location_ = ieMemory;
    if (location_ == ieMemory && size > memoryThreshold_)
        location_ = ieFile;

    // If no file can be made, memory is tried even for an image above the threshold.
    if (location_ == ieFile && !fileBuffer_->AllocateFile(QStringLiteral("IMG"), true, size))
        location_ = ieMemory;
    // One block is preferred, then segments, then a file if IEFileFallback allows it. location_ is
    // updated on the way, so it ends up naming the storage really used.
    if (location_ == ieMemory && !AllocateAlignedBlock(size) && !AllocateSegments()) {
        if (!IEFileFallback)
            return false;
        location_ = ieFile;
        if (!fileBuffer_->AllocateFile(QStringLiteral("IMG"), true, size))
            return false;
    }
    if (location_ == ieTBitmap && !AllocateVclStorage())
        return false;
    full_ = false;
    return true;
}

// Aligns the pixels to 64 bytes inside a larger block. An address with remainder 16 moves up by
// 48, and one with remainder 0 stays, thanks to the outer % 64. At most 63 of the 128 extra bytes
// go to this, so at least 65 remain after the last row.
bool TIEBitmap::AllocateAlignedBlock(int64_t size) {
    const int64_t total = size + 128;
    void* raw = AllocKind == 2   ? IETaggedAlloc(total)
                : AllocKind == 0 ? IEGlobalAllocUndefined(total)
                                 : IEGlobalAllocZero(total);
    if (raw == nullptr)
        return false;
    // Freeing needs this original address, not the aligned pixelBlock_. The kind is kept beside it
    // because AllocKind is public and may change before ReleasePixels chooses the matching free
    // function.
    rawBlock_ = raw;
    rawBlockKind_ = AllocKind;
    const auto address = reinterpret_cast<uintptr_t>(raw);
    pixelBlock_ = static_cast<uint8_t*>(raw) + ((64 - address % 64) % 64);
    SetBlockRows(pixelBlock_);
    return true;
}

// The bottom row comes first in a single block, as in a device-independent bitmap.
void TIEBitmap::SetBlockRows(uint8_t* block) {
    // With 3 rows of 100 bytes, row 0 starts at block + 200 and the stride is -100, so row 2
    // starts at the block itself.
    row0_ = block + int64_t(rowLen_) * (height_ - 1);
    rowStride_ = -int64_t(rowLen_);
}

bool TIEBitmap::AllocateSegments() {
    // Segments help a fragmented address space, never a size beyond what the machine has.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!IEAllowSegments || pages <= 0 || pageSize <= 0 ||
        int64_t(rowLen_) * height_ > int64_t(pages) * pageSize)
        return false;
    // Each round doubles the number of parts, so the blocks asked for get smaller until all of
    // them can be had or a limit ends the search.
    for (int64_t n = 4;; n *= 2) {
        if (n > 4 && n >= height_)
            return false;
        // Both divisions round up, so fewer than n segments may be enough: 5 rows with n = 4 give
        // 2 rows per segment and 3 segments.
        const int64_t rows = (height_ + n - 1) / n;
        const int64_t segmentSize = rows * rowLen_;
        // The first split into 4 is tried whatever its size. For 1000 rows of 40,000 bytes, n = 4
        // asks for segments of 10,000,000 bytes; n = 8 would need 5,000,000, below the minimum,
        // and gives up.
        if (segmentSize < kSegmentMinimum && n > 4)
            return false;
        const int64_t count = (height_ + rows - 1) / rows;
        std::vector<void*> segments;
        for (int64_t i = 0; i < count; ++i) {
            void* segment = IEGlobalAllocZero(segmentSize);
            if (segment == nullptr)
                break;
            segments.push_back(segment);
        }
        if (int64_t(segments.size()) == count) {
            segments_ = std::move(segments);
            segmentCount_ = int32_t(n);
            segmentRows_ = int32_t(rows);
            // Segments lie at unrelated addresses, so no single stride fits and row0_ stays null.
            // With 250 rows per segment, row 600 is row 100 of segment 2. Rows run top first here,
            // unlike in a single block.
            rowTable_.resize(size_t(height_));
            for (int32_t r = 0; r < height_; ++r)
                rowTable_[size_t(r)] = static_cast<uint8_t*>(segments_[size_t(r / rows)]) +
                                       int64_t(r % rows) * rowLen_;
            return true;
        }
        // A partial set is given back before the next round, which needs that memory for its
        // smaller segments.
        for (void*& segment : segments)
            IEGlobalFree(segment);
    }
}

bool TIEBitmap::AllocateVclStorage() {
    // Without the QImage side linked, no picture can be kept in a QImage.
    return vclCalls_ != nullptr && vclCalls_->allocate(*this);
}

// The old addresses are dropped first, so none can point into a QImage that is no longer attached.
void TIEBitmap::BuildVclRowTable() {
    rowTable_.clear();
    row0_ = nullptr;
    if (vclBitmap_ != nullptr)
        vclCalls_->buildRowTable(*this);
}

void TIEBitmap::SyncWithVclBitmap() {
    if (location_ == ieTBitmap && vclBitmap_ != nullptr)
        vclCalls_->sync(*this);
}

// Passes palette_ on to the attached QImage. Code that writes through Palette() has to call this
// itself, as SetPaletteColor does.
void TIEBitmap::UpdateVclPalette() {
    if (location_ == ieTBitmap && vclBitmap_ != nullptr && paletteLength_ > 0 && palette_)
        vclCalls_->updatePalette(*this);
}

// Without freeFirst only the pixel storage goes; palette and alpha channel stay. A null bitmap
// just releases what was there.
void TIEBitmap::EncapsulateTBitmap(QImage* bitmap, bool freeFirst) {
    if (freeFirst)
        FreeImage(true);
    else
        ReleasePixels();
    if (bitmap != nullptr) // a QImage exists, so its side of the container is linked
        vclCalls_->encapsulate(*this, *bitmap);
}

// Destroying through the table spares the container a direct link to the QImage code. unique_ptr
// calls this only for a non-null image.
void TIEBitmap::TVclDelete::operator()(QImage* image) const {
    vclCalls_->destroy(image);
}

void TIEBitmap::ReleasePixels() {
    // Mapped rows go first: those mapped for writing still have to reach the file before it is
    // closed and deleted.
    UnmapAllRows();
    fileBuffer_->Close();
    // Wrapped memory and a caller's QImage are only forgotten, never freed. The ownership flags
    // must therefore still be valid when this runs.
    if (!memoryNotOwned_ && rawBlock_ != nullptr) {
        if (rawBlockKind_ == 2)
            IETaggedFree(rawBlock_);
        else
            IEGlobalFree(rawBlock_);
    }
    for (void*& segment : segments_)
        IEGlobalFree(segment);
    segments_.clear();
    segmentCount_ = 0;
    segmentRows_ = 0;
    if (!vclBitmapNotOwned_)
        ownedVclBitmap_.reset();
    vclBitmap_ = nullptr;
    rowTable_.clear();
    row0_ = nullptr;
    rowStride_ = 0;
    pixelBlock_ = nullptr;
    rawBlock_ = nullptr;
}

// The caller's QImage (EncapsulateTBitmap) stays attached, to be reused by the next allocation.
void TIEBitmap::FreeImageKeepingCallerBitmap(bool withAlpha) {
    // Both values are saved because FreeImage clears them. The QImage itself survives, as
    // ReleasePixels does not destroy one that is not owned.
    const bool keep = vclBitmapNotOwned_;
    QImage* bitmap = vclBitmap_;
    FreeImage(withAlpha);
    if (keep) {
        vclBitmap_ = bitmap;
        vclBitmapNotOwned_ = true;
    }
}

void TIEBitmap::FreeImage(bool withAlpha) {
    if (withAlpha)
        alpha_.reset();
    palette_.reset();
    paletteLength_ = 0;
    // Must come before the ownership flags are reset below, since it reads them to decide what to
    // free.
    ReleasePixels();
    width_ = 0;
    height_ = 0;
    rowLen_ = 0;
    bitCount_ = 0;
    full_ = false;
    vclBitmapNotOwned_ = false;
    memoryNotOwned_ = false;
}

// ---- Row access in file storage ----

void TIEBitmap::ReleaseMappedRow() {
    if (mappedRow_ != nullptr) {
        uint8_t* row = mappedRow_;
        // Forgotten before the release, so that a failed write cannot lead to the same mapping
        // being released twice.
        mappedRow_ = nullptr;
        fileBuffer_->UnmapBuffer(row);
    }
}

// Keeps one mapped row at a time for Scanline. File rows are stored top first without gaps: with
// 100-byte rows, row 3 is at offset 300.
uint8_t* TIEBitmap::MapFileRow(int32_t row) {
    if (location_ != ieFile || !fileBuffer_->IsAllocated())
        return nullptr;
    ReleaseMappedRow();
    mappedRow_ = fileBuffer_->MapBuffer(Access, rowLen_, int64_t(row) * rowLen_);
    return mappedRow_;
}

uint8_t* TIEBitmap::MapRow(int32_t row) {
    if (location_ != ieFile || !rowTable_.empty() || row0_ != nullptr)
        return Scanline(row);
    if (!fileBuffer_->IsAllocated())
        return nullptr;
    // Writes back changes made through Scanline, so that mapping the same row here reads them from
    // the file instead of old content.
    ReleaseMappedRow();
    uint8_t* address = fileBuffer_->MapBuffer(Access, rowLen_, int64_t(row) * rowLen_);
    // The two lists run in parallel and must change together. A row mapped twice has two entries,
    // and UnmapRow releases the earlier one.
    mappedRows_.push_back(address);
    mappedRowIndexes_.push_back(row);
    return address;
}

void TIEBitmap::UnmapRow(int32_t row) {
    if (location_ != ieFile)
        return;
    const auto it = std::find(mappedRowIndexes_.begin(), mappedRowIndexes_.end(), row);
    if (it == mappedRowIndexes_.end())
        return;
    const auto index = it - mappedRowIndexes_.begin();
    uint8_t* address = mappedRows_[size_t(index)];
    mappedRows_.erase(mappedRows_.begin() + index);
    mappedRowIndexes_.erase(it);
    fileBuffer_->UnmapBuffer(address);
}

void TIEBitmap::UnmapAllRows() {
    ReleaseMappedRow();
    while (!mappedRows_.empty()) {
        uint8_t* address = mappedRows_.back();
        // Entries are removed before the release, so each mapping is handed to UnmapBuffer once
        // even if a write throws.
        mappedRows_.pop_back();
        mappedRowIndexes_.pop_back();
        fileBuffer_->UnmapBuffer(address);
    }
}

// ---- Location ----

void TIEBitmap::MoveDataTo(TIEBitmap& dest) {
    if (&dest == this)
        return;
    // dest's own storage has to be released before its raw pointers are overwritten.
    dest.FreeImage(true);
    dest.width_ = width_;
    dest.height_ = height_;
    dest.bitCount_ = bitCount_;
    dest.rowLen_ = rowLen_;
    dest.pixelFormat_ = pixelFormat_;
    dest.mappedRow_ = mappedRow_;
    dest.palette_ = std::move(palette_);
    dest.paletteLength_ = paletteLength_;
    dest.alpha_ = std::move(alpha_);
    dest.isAlpha_ = isAlpha_;
    dest.pixelBlock_ = pixelBlock_;
    dest.rawBlock_ = rawBlock_;
    dest.rawBlockKind_ = rawBlockKind_;
    dest.row0_ = row0_;
    dest.rowStride_ = rowStride_;
    dest.ownedVclBitmap_ = std::move(ownedVclBitmap_);
    dest.vclBitmap_ = vclBitmap_;
    dest.rowTable_ = std::move(rowTable_);
    dest.location_ = location_;
    dest.full_ = full_;
    dest.vclBitmapNotOwned_ = vclBitmapNotOwned_;
    dest.memoryNotOwned_ = memoryNotOwned_;
    dest.segments_ = std::move(segments_);
    dest.segmentCount_ = segmentCount_;
    dest.segmentRows_ = segmentRows_;
    dest.fileBuffer_ = std::move(fileBuffer_);
    dest.mappedRows_ = std::move(mappedRows_);
    dest.mappedRowIndexes_ = std::move(mappedRowIndexes_);
    // These settings travel with the pixels; memoryThreshold_ does not, so each image keeps its
    // own size rule.
    dest.BWConversion = BWConversion;
    dest.RowAlign = RowAlign;
    dest.AllocKind = AllocKind;

    // Other methods use fileBuffer_ without a null test, so the emptied image needs a new one. The
    // raw pointers below must be cleared too, or both images would free the same block.
    fileBuffer_ = std::make_unique<TIEFileBuffer>();
    mappedRow_ = nullptr;
    paletteLength_ = 0;
    pixelBlock_ = nullptr;
    rawBlock_ = nullptr;
    row0_ = nullptr;
    rowStride_ = 0;
    vclBitmap_ = nullptr;
    rowTable_.clear();
    segments_.clear();
    segmentCount_ = 0;
    segmentRows_ = 0;
    mappedRows_.clear();
    mappedRowIndexes_.clear();
    width_ = 0;
    height_ = 0;
    bitCount_ = 0;
    rowLen_ = 0;
    needAlloc_ = true;
    full_ = false;
    vclBitmapNotOwned_ = false;
    memoryNotOwned_ = false;
}

void TIEBitmap::CopyRowsFrom(TIEBitmap& source) {
    const TIEDataAccess sourceAccess = source.Access;
    const TIEDataAccess ownAccess = Access;
    // In file storage this keeps source rows from being written back and own rows from being read
    // before they are overwritten.
    source.Access = iedRead;
    Access = iedWrite;
    const int32_t rows = std::min(height_, source.height_);
    const int32_t length = std::min(rowLen_, source.rowLen_);
    // Files with equal row lengths are copied directly. Pending mapped rows are released first,
    // because the copy sees only what has reached the file.
    if (location_ == ieFile && source.location_ == ieFile && rowLen_ == source.rowLen_) {
        source.UnmapAllRows();
        UnmapAllRows();
        source.fileBuffer_->CopyTo(*fileBuffer_, int64_t(rowLen_) * rows, 0);
    } else {
        for (int32_t r = 0; r < rows; ++r)
            std::memcpy(Scanline(r), source.Scanline(r), size_t(length));
        // The last row written to a file image exists only in its heap copy until this release.
        ReleaseMappedRow();
        source.ReleaseMappedRow();
    }
    source.Access = sourceAccess;
    Access = ownAccess;
}

void TIEBitmap::CopyPaletteEntriesFrom(TIEBitmap& source) {
    // Only the entries both palettes have are copied. No palette is created, so formats without
    // one are left alone.
    const int32_t n = std::min(paletteLength_, source.paletteLength_);
    if (n > 0 && palette_ && source.palette_)
        std::copy_n(source.palette_.get(), n, palette_.get());
}

void TIEBitmap::SetLocation(TIELocation location) {
    if (location == location_)
        return;
    needAlloc_ = true;
    TIEBitmap old;
    // The old storage waits in a local image, which frees it at the end of the method after the
    // rows have been copied.
    MoveDataTo(old);
    location_ = location;
    Allocate(old.width_, old.height_, old.pixelFormat_);
    CopyRowsFrom(old);
    CopyPaletteEntriesFrom(old);
    UpdateVclPalette();
    isAlpha_ = old.isAlpha_;
    alpha_ = std::move(old.alpha_);
}

void TIEBitmap::WrapMemory(void* data, int32_t width, int32_t height, TIEPixelFormat format,
                           bool freeFirst) {
    if (freeFirst)
        FreeImage(true);
    else
        ReleasePixels();
    if (data == nullptr || width < 1 || height < 1 || format == ieNull || format > ieRGB48)
        return;
    width_ = width;
    height_ = height;
    pixelFormat_ = format;
    bitCount_ = IEBitsPerPixel(format);
    // The row length follows this image's RowAlign, so the caller's rows must be padded to the
    // same alignment.
    rowLen_ = int32_t(IERowLength(width, bitCount_, RowAlign));
    location_ = ieMemory;
    // Makes ReleasePixels leave the block alone, although rawBlock_ points to it.
    memoryNotOwned_ = true;
    pixelBlock_ = static_cast<uint8_t*>(data);
    rawBlock_ = data;
    SetBlockRows(pixelBlock_);
}

// ---- Palette ----

TRGB TIEBitmap::GetPaletteColor(int32_t index) {
    if (index < 0 || index >= paletteLength_ || !palette_)
        return TRGB{};
    return palette_[size_t(index)];
}

void TIEBitmap::SetPaletteColor(int32_t index, const TRGB& colour) {
    if (index < 0 || index >= paletteLength_ || !palette_)
        return;
    palette_[size_t(index)] = colour;
    UpdateVclPalette();
}

void TIEBitmap::CopyPaletteTo(TIEBaseBitmap* dest) {
    auto* target = dynamic_cast<TIEBitmap*>(dest);
    if (target == nullptr || target == this)
        return;
    // The target loses its palette even when this image has none to give.
    target->palette_.reset();
    target->paletteLength_ = 0;
    target->PaletteUsed = 256;
    if (paletteLength_ > 0 && palette_) {
        // Room for 256 entries is made whatever the length; entries past paletteLength_ stay zero.
        target->palette_.reset(new TRGB[256]());
        std::copy_n(palette_.get(), paletteLength_, target->palette_.get());
        target->paletteLength_ = paletteLength_;
        target->PaletteUsed = PaletteUsed;
        target->UpdateVclPalette();
    }
}

// ---- Alpha channel ----

TIEBitmap* TIEBitmap::GetAlphaChannel() {
    if (isAlpha_)
        return nullptr;
    if (!alpha_) {
        // Kept by its image's rule: an image whose threshold puts it in its file has its alpha
        // there too.
        alpha_ = std::make_unique<TIEBitmap>();
        alpha_->isAlpha_ = true;
        alpha_->memoryThreshold_ = memoryThreshold_;
        alpha_->location_ = location_ == ieTBitmap ? ieMemory : location_;
        alpha_->Allocate(Width(), Height(), ie8g);
        // Whole rows are filled: rows in a temporary file need not be read first.
        alpha_->Access = iedWrite;
        alpha_->Fill(255);
        // Reading is switched on again because later changes to single values need the rest of the
        // row from the file.
        alpha_->Access = iedRead | iedWrite;
    }
    return alpha_.get();
}

void TIEBitmap::RemoveAlphaChannel() {
    if (!isAlpha_)
        alpha_.reset();
}

// ---- Whole copies ----

void TIEBitmap::Assign(TIEBaseBitmap* source) {
    // Set before the source is tested, so even when nothing is copied the next Allocate builds new
    // storage.
    needAlloc_ = true;
    auto* bitmap = dynamic_cast<TIEBitmap*>(source);
    if (bitmap == nullptr || bitmap == this)
        return;
    AssignFrom(*bitmap, true);
}

void TIEBitmap::AssignImage(TIEBitmap& source) {
    if (&source == this || source.IsEmpty())
        return;
    needAlloc_ = true;
    AssignFrom(source, false);
}

void TIEBitmap::AssignFrom(TIEBitmap& source, bool withAlpha) {
    // The source's fields are read directly below, so they must first match its QImage.
    source.SyncWithVclBitmap();
    if (location_ == ieTBitmap && source.IsEmpty())
        return;
    // In QImage storage the old alpha channel survives this step and is overwritten or removed
    // further down.
    FreeImageKeepingCallerBitmap(withAlpha && location_ != ieTBitmap);
    width_ = source.width_;
    height_ = source.height_;
    pixelFormat_ = source.pixelFormat_;
    // The same alignment gives equal row lengths, which CopyRowsFrom needs for its direct file
    // copy.
    RowAlign = source.RowAlign;
    if (!AllocateStorage()) {
        FreeImageKeepingCallerBitmap(withAlpha);
        return;
    }
    // Has to follow AllocateStorage, which clears the flag.
    full_ = withAlpha && source.full_;
    CopyRowsFrom(source);
    // An alpha channel has none of its own: GetAlphaChannel would return null for it. The same
    // test ends the nested Assign after one level.
    if (withAlpha && !isAlpha_) {
        if (source.alpha_)
            GetAlphaChannel()->Assign(source.alpha_.get());
        else
            RemoveAlphaChannel();
    }
    // For ie8p, AllocateStorage has just made a zeroed palette of 256 entries for these colours to
    // go into.
    CopyPaletteEntriesFrom(source);
    UpdateVclPalette();
    if (withAlpha)
        BWConversion = source.BWConversion;
}

} // namespace orbipix
