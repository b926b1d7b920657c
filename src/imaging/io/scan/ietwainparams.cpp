/*
 * Keeps the settings and the source list of a scanner, stores them as a versioned byte form and
 * turns them into SANE options. The source list and the capabilities are fetched through the
 * acquisition object when first needed, each guarded by a flag so that a failed attempt isn't
 * repeated by every getter. Saving and loading walk the same fields in the same order without
 * tags, so the two sequences must be changed together, along with the form's version. Loading
 * builds a separate set of values and takes it over only when the whole stream has been read.
 */
#include "imaging/io/scan/ietwainparams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/exceptions.h"
#include "common/streamio.h"

namespace orbipix {

using namespace streamio;

namespace {

constexpr int kTextSize = 34;
// Offsets of the texts in an identity record.
constexpr int kManufacturerAt = 54;
// With 34 bytes a text, the family starts at 88 and the product name at 122, ending before 156.
constexpr int kFamilyAt = kManufacturerAt + kTextSize;
constexpr int kProductAt = kFamilyAt + kTextSize;

// "OSCP" and the version of the byte form.
constexpr uint8_t kMagic[4] = {'O', 'S', 'C', 'P'};
// Loading accepts exactly this number. Raise it with any change of the field order, or older
// streams would be read into the wrong fields.
constexpr int32_t kFormVersion = 1;
// Bounds of what a stream may hold, so that a damaged one cannot ask for much memory.
constexpr int32_t kMaxSources = 4096;
constexpr int32_t kMaxListItems = 65536;

// Copies at most 33 bytes and writes no zero itself, so the record must be zeroed beforehand: a
// name of 40 bytes keeps its first 33 and byte 34 stays the terminator.
void PutText(TTwainIdentity& id, int at, const QByteArray& text) {
    const int n = std::min<int>(int(text.size()), kTextSize - 1);
    std::memcpy(id.data() + at, text.constData(), size_t(n));
}

void PutBool(TStream& s, bool v) {
    WriteU8(s, v ? 1 : 0);
}
// Any byte other than 0 or 1 means the stream is damaged or read out of step, so loading stops
// here rather than carrying on with shifted fields.
bool GetBool(TStream& s) {
    const uint8_t v = ReadU8(s);
    if (v > 1)
        throw EReadError(QStringLiteral("Stream read error"));
    return v == 1;
}
// Low byte first, whatever the machine's byte order: -2 is 0xFFFE and goes out as FE, FF.
void PutI16(TStream& s, int16_t v) {
    WriteU8(s, uint8_t(uint16_t(v)));
    WriteU8(s, uint8_t(uint16_t(v) >> 8));
}
// Two statements, because the order of two reads inside one expression isn't fixed and the bytes
// could be swapped.
int16_t GetI16(TStream& s) {
    const uint16_t lo = ReadU8(s);
    const uint16_t hi = ReadU8(s);
    return int16_t(uint16_t(lo | hi << 8));
}

// Doubles go out as 64-bit floats and everything else as a 32-bit integer; GetValue makes the same
// choice from T, so both sides must name the same type.
template <class T>
void PutValue(TStream& s, T v) {
    if constexpr (std::is_same_v<T, double>)
        WriteF64(s, v);
    else
        WriteI32(s, v);
}
template <class T>
T GetValue(TStream& s) {
    if constexpr (std::is_same_v<T, double>)
        return ReadF64(s);
    else
        return ReadI32(s);
}

// A value list: count, the items, range min, max and step, current value, changed bits.
template <class T>
void PutList(TStream& s, const TIEValueList<T>& list) {
    WriteI32(s, list.Count());
    for (int32_t i = 0; i < list.Count(); ++i)
        PutValue<T>(s, list.GetValue(i));
    PutValue<T>(s, list.RangeMin());
    PutValue<T>(s, list.RangeMax());
    PutValue<T>(s, list.RangeStep());
    PutValue<T>(s, list.CurrentValue());
    WriteU8(s, list.Changed());
}
// Reads what PutList wrote, in its order. The count is checked before any item is added, and the
// changed bits are set last so that the stored ones prevail over anything the setters before them
// do.
template <class T>
void GetList(TStream& s, TIEValueList<T>& list) {
    list.Clear();
    const int32_t n = ReadCount(s, sizeof(T));
    if (n > kMaxListItems)
        throw EReadError(QStringLiteral("Stream read error"));
    for (int32_t i = 0; i < n; ++i)
        list.AddValue(GetValue<T>(s));
    list.SetRangeMin(GetValue<T>(s));
    list.SetRangeMax(GetValue<T>(s));
    list.SetRangeStep(GetValue<T>(s));
    list.SetCurrentValue(GetValue<T>(s));
    list.SetChanged(ReadU8(s));
}

// Ten significant digits with a point as the decimal sign in every locale; this also drops the
// binary noise of a unit conversion, so 8.5 * 25.4 gives "215.9".
QByteArray Number(double v) {
    return QByteArray::number(v, 'g', 10);
}

} // namespace

// The record starts zeroed, which PutText relies on; the bytes before the manufacturer stay zero.
TTwainIdentity MakeTwainIdentity(const QByteArray& manufacturer, const QByteArray& family,
                                 const QByteArray& productName) {
    TTwainIdentity id{};
    PutText(id, kManufacturerAt, manufacturer);
    PutText(id, kFamilyAt, family);
    PutText(id, kProductAt, productName);
    return id;
}

// The length is bounded by the field, since a record that came from a source or a stream may fill
// all 34 bytes without a closing zero.
QString TwainIdentityProductName(const TTwainIdentity& identity) {
    const char* text = reinterpret_cast<const char*>(identity.data() + kProductAt);
    return QString::fromLatin1(text, qsizetype(strnlen(text, kTextSize)));
}

TIETWainParams::TIETWainParams(bool ownerIsMultiImage, IScanAcquisition* acquisition)
    : ownerIsMultiImage_(ownerIsMultiImage), acquisition_(acquisition) {
    Reset();
}

// The acquisition object isn't deleted here, so it must outlive these parameters. The call comes
// in the destructor's body, while the members it may look at still exist.
TIETWainParams::~TIETWainParams() {
    if (acquisition_ != nullptr)
        acquisition_->FreeResources(*this);
}

// Returns to the state of a new object but keeps the acquisition. For a multi-image owner the
// feeder, duplex and automatic feeding start switched on, otherwise off.
void TIETWainParams::Reset() {
    sourceList_.clear();
    selectedSource_ = 0;
    sourceListRead_ = false;
    capabilitiesRead_ = false;
    v_ = TTwainValues{};
    v_.FeederEnabled = v_.DuplexEnabled = v_.AutoFeed = ownerIsMultiImage_;
    Link = {};
}

// A failed query drops any partial list yet still counts as read, so the sources appear as none
// and aren't asked for again until Reset or a load replaces the flag.
void TIETWainParams::FillSourceList() {
    if (sourceListRead_)
        return;
    sourceList_.clear();
    if (acquisition_ != nullptr && !acquisition_->GetSourceList(sourceList_))
        sourceList_.clear();
    sourceListRead_ = true;
}

int32_t TIETWainParams::GetSourceCount() {
    FillSourceList();
    return int32_t(sourceList_.size());
}

// An index outside the list gives a null string, which also covers the empty list after a failed
// query.
QString TIETWainParams::GetSourceName(int32_t index) {
    FillSourceList();
    if (index < 0 || size_t(index) >= sourceList_.size())
        return {};
    return TwainIdentityProductName(sourceList_[size_t(index)]);
}

// Choosing the current source again costs nothing and keeps its values. For another one the index
// is stored first, so that the query that follows at once already finds the new selection.
void TIETWainParams::SetSelectedSource(int32_t index) {
    if (index == selectedSource_)
        return;
    selectedSource_ = index;
    capabilitiesRead_ = false;
    ReadCapabilities();
}

// False without an acquisition object or when its query fails.
bool TIETWainParams::ReadCapabilities() {
    const bool ok = acquisition_ != nullptr && acquisition_->GetCapabilities(*this);
    // Marked read whatever the outcome, so that a getter does not open the source again.
    capabilitiesRead_ = true;
    return ok;
}

// Sides count 0 to 3 in the order left, top, right, bottom, in inches; any other number gives 0.
// The capabilities are ensured first, as the query may fill in the values.
double TIETWainParams::AcquireFrame(int side) {
    EnsureCapabilities();
    return side >= 0 && side < 4 ? v_.AcquireFrame[size_t(side)] : 0.0;
}

// File transfer wins when both switches are on; native is what remains when neither is.
TScanTransfer TIETWainParams::Transfer() const {
    if (v_.FileTransfer)
        return TScanTransfer::File;
    return v_.BufferedTransfer ? TScanTransfer::Buffered : TScanTransfer::Native;
}

// Writes the fields exactly in the order LoadFromStream reads them. Link isn't part of the form,
// so a loaded object starts with an empty one.
void TIETWainParams::SaveToStream(TStream& s) const {
    const TTwainValues& v = v_;
    s.WriteBuffer(kMagic, 4);
    WriteI32(s, kFormVersion);
    PutBool(s, v.VisibleDialog);
    WriteI32(s, int32_t(sourceList_.size()));
    for (const TTwainIdentity& id : sourceList_)
        s.WriteBuffer(id.data(), kTwainIdentitySize);
    WriteI32(s, selectedSource_);
    PutBool(s, sourceListRead_);
    PutBool(s, capabilitiesRead_);
    PutList(s, v.XResolution);
    PutList(s, v.YResolution);
    PutList(s, v.XScaling);
    PutList(s, v.YScaling);
    PutList(s, v.PixelType);
    PutList(s, v.BitDepth);
    WriteF64(s, v.Gamma);
    WriteF64(s, v.PhysicalWidth);
    WriteF64(s, v.PhysicalHeight);
    PutBool(s, v.FeederEnabled);
    PutList(s, v.Orientation);
    PutBool(s, v.ShowProgressIndicators);
    for (double side : v.AcquireFrame)
        WriteF64(s, side);
    PutBool(s, v.BufferedTransfer);
    PutBool(s, v.UseMemoryHandle);
    PutBool(s, v.FileTransfer);
    PutBool(s, v.DuplexEnabled);
    PutBool(s, v.AcquireFrameEnabled);
    PutBool(s, v.FeederLoaded);
    PutBool(s, v.DuplexSupported);
    PutBool(s, v.PaperDetectable);
    PutList(s, v.Contrast);
    PutList(s, v.Brightness);
    PutList(s, v.Threshold);
    PutList(s, v.Rotation);
    PutBool(s, v.UndefinedImageSize);
    PutList(s, v.SupportedSizes);
    PutBool(s, v.AutoFeed);
    PutBool(s, v.AutoDeskew);
    PutBool(s, v.AutoBorderDetection);
    PutBool(s, v.AutoBright);
    PutBool(s, v.AutoRotate);
    WriteI32(s, v.AutoDiscardBlankPages);
    WriteU8(s, v.Filter);
    WriteF64(s, v.Highlight);
    WriteF64(s, v.Shadow);
    WriteWide(s, v.AppVersionInfo);
    WriteWide(s, v.AppManufacturer);
    WriteWide(s, v.AppProductFamily);
    WriteWide(s, v.AppProductName);
    PutI16(s, v.AppLanguage);
    PutI16(s, v.AppCountry);
    // The length goes ahead of the bytes, as the loader has no other way to tell where the custom
    // data ends.
    const std::vector<uint8_t>& custom = v.SourceCustomData.Bytes();
    WriteI32(s, int32_t(custom.size()));
    s.WriteBuffer(custom.data(), int64_t(custom.size()));
    WriteI32(s, v.LastError);
    WriteWide(s, v.LastErrorStr);
}

// On any failure the object ends up with its defaults, not with its former settings, and the
// exception goes on to the caller.
void TIETWainParams::LoadFromStream(TStream& s) {
    Reset();
    try {
        uint8_t magic[4];
        s.ReadBuffer(magic, 4);
        // The version is read only after the four magic bytes match, so a foreign stream is
        // refused after four bytes.
        if (std::memcmp(magic, kMagic, 4) != 0 || ReadI32(s) != kFormVersion)
            throw EReadError(QStringLiteral("Not a scanner parameters stream"));
        TTwainValues v;
        v.VisibleDialog = GetBool(s);
        const int32_t sources = ReadCount(s, kTwainIdentitySize);
        // Checked before the list is allocated, since the count comes from the stream.
        if (sources > kMaxSources)
            throw EReadError(QStringLiteral("Stream read error"));
        std::vector<TTwainIdentity> list(static_cast<size_t>(sources));
        for (TTwainIdentity& id : list)
            s.ReadBuffer(id.data(), kTwainIdentitySize);
        const int32_t selected = ReadI32(s);
        const bool listRead = GetBool(s);
        const bool capsRead = GetBool(s);
        GetList(s, v.XResolution);
        GetList(s, v.YResolution);
        GetList(s, v.XScaling);
        GetList(s, v.YScaling);
        GetList(s, v.PixelType);
        GetList(s, v.BitDepth);
        v.Gamma = ReadF64(s);
        v.PhysicalWidth = ReadF64(s);
        v.PhysicalHeight = ReadF64(s);
        v.FeederEnabled = GetBool(s);
        GetList(s, v.Orientation);
        v.ShowProgressIndicators = GetBool(s);
        for (double& side : v.AcquireFrame)
            side = ReadF64(s);
        v.BufferedTransfer = GetBool(s);
        v.UseMemoryHandle = GetBool(s);
        v.FileTransfer = GetBool(s);
        v.DuplexEnabled = GetBool(s);
        v.AcquireFrameEnabled = GetBool(s);
        v.FeederLoaded = GetBool(s);
        v.DuplexSupported = GetBool(s);
        v.PaperDetectable = GetBool(s);
        GetList(s, v.Contrast);
        GetList(s, v.Brightness);
        GetList(s, v.Threshold);
        GetList(s, v.Rotation);
        v.UndefinedImageSize = GetBool(s);
        GetList(s, v.SupportedSizes);
        v.AutoFeed = GetBool(s);
        v.AutoDeskew = GetBool(s);
        v.AutoBorderDetection = GetBool(s);
        v.AutoBright = GetBool(s);
        v.AutoRotate = GetBool(s);
        v.AutoDiscardBlankPages = ReadI32(s);
        v.Filter = ReadU8(s);
        v.Highlight = ReadF64(s);
        v.Shadow = ReadF64(s);
        v.AppVersionInfo = ReadWide(s);
        v.AppManufacturer = ReadWide(s);
        v.AppProductFamily = ReadWide(s);
        // Cut while loading: a stored name of 40 characters comes back as its first 32, whereas
        // the other texts are taken whole.
        v.AppProductName = ReadWide(s).left(32);
        v.AppLanguage = GetI16(s);
        v.AppCountry = GetI16(s);
        const std::vector<uint8_t> custom = ReadBytes(s, ReadCount(s));
        v.SourceCustomData = TMemoryStream(custom);
        v.LastError = ReadI32(s);
        v.LastErrorStr = ReadWide(s);
        // Nothing can be half loaded: from here on there are only moves and plain assignments,
        // after the last read has succeeded.
        v_ = std::move(v);
        sourceList_ = std::move(list);
        selectedSource_ = selected;
        sourceListRead_ = listRead;
        capabilitiesRead_ = capsRead;
    } catch (...) {
        Reset();
        throw;
    }
}

// Settings whose current value wasn't changed are left out, so nothing is asked of the device for
// them. The frame depends on its own switch instead, and the source is always named.
std::vector<TSaneOption> SaneOptionsOf(TIETWainParams& params) {
    std::vector<TSaneOption> options;
    TTwainValues& v = params.Values();
    if (v.XResolution.Changed() & ieclCurrentValue)
        options.push_back({"resolution", Number(v.XResolution.CurrentValue())});
    if (v.PixelType.Changed() & ieclCurrentValue) {
        // The pixel types black and white, grey and RGB.
        static const char* const kModes[] = {"Lineart", "Gray", "Color"};
        const int32_t type = v.PixelType.CurrentValue();
        // Other pixel types have no mode name here and are skipped, which also keeps the index
        // inside the table.
        if (type >= 0 && type <= 2)
            options.push_back({"mode", kModes[type]});
    }
    if (v.BitDepth.Changed() & ieclCurrentValue)
        options.push_back({"depth", QByteArray::number(v.BitDepth.CurrentValue())});
    if (v.AcquireFrameEnabled) {
        static const char* const kSides[] = {"tl-x", "tl-y", "br-x", "br-y"};
        // Inches become the millimetres SANE expects: a right side of 8.5 is sent as "br-x" 215.9.
        for (size_t i = 0; i < 4; ++i)
            options.push_back({kSides[i], Number(v.AcquireFrame[i] * 25.4)});
    }
    // Duplex counts only together with the feeder: with the feeder off the result is "Flatbed"
    // even when duplex is on.
    options.push_back({"source", !v.FeederEnabled  ? QByteArray("Flatbed")
                                 : v.DuplexEnabled ? QByteArray("ADF Duplex")
                                                   : QByteArray("ADF")});
    // Pointers to the lists let one loop apply the same changed-bit test to all three.
    const std::pair<const char*, TIEDoubleList*> adjustments[] = {
        {"brightness", &v.Brightness}, {"contrast", &v.Contrast}, {"threshold", &v.Threshold}};
    for (const auto& [name, list] : adjustments)
        if (list->Changed() & ieclCurrentValue)
            options.push_back({name, Number(list->CurrentValue())});
    return options;
}

} // namespace orbipix
