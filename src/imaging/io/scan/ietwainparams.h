// TIETWainParams: what the acquisition layer needs to know about the scanner to use and how to
// drive it (the installed sources and the selected one, the capabilities it reported, the
// transfer mode, the identity the program announces, the last error). A passive holder: it
// fills itself through the acquisition layer, which also reads it before an acquisition. The
// object has a versioned byte form so that a scanner board can keep its choices. Used from the
// window's thread only.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

#include "common/classes.h"
#include "imaging/container/iecontainers.h"

namespace orbipix {

class TIETWainParams;

// The identity record of one source or of the program (156 bytes, little-endian): id, version
// (major, minor, language, country, info[34]), protocol major and minor, supported groups,
// manufacturer[34], product family[34], product name[34]; texts zero-terminated.
constexpr int32_t kTwainIdentitySize = 156;
using TTwainIdentity = std::array<uint8_t, kTwainIdentitySize>;

// Builds an identity from its texts (each cut to 33 bytes so that it stays zero-terminated).
TTwainIdentity MakeTwainIdentity(const QByteArray& manufacturer, const QByteArray& family,
                                 const QByteArray& productName);
// The product name of an identity, at most 34 characters.
QString TwainIdentityProductName(const TTwainIdentity& identity);

// The acquisition layer, as far as this object calls it.
class IScanAcquisition {
public:
    virtual ~IScanAcquisition() = default;
    // The installed sources; false when the source manager could not be asked.
    virtual bool GetSourceList(std::vector<TTwainIdentity>& sources) = 0;
    // Opens the selected source and sets the capability fields it reports (the table's
    // defaults for those it lacks); false when that failed.
    virtual bool GetCapabilities(TIETWainParams& params) = 0;
    // Releases whatever the layer keeps between calls for these parameters.
    virtual void FreeResources(TIETWainParams& params) = 0;
};

enum class TScanTransfer { File, Buffered, Native };

// What the acquisition layer keeps between calls.
struct TTwainLinkState {
    int32_t SourceManagerOpen = 0;
    int32_t SourceOpen = 0;
    void* Handle = nullptr;
};

// The values of the object, in the order of its byte form. Defaults are those of Reset for an
// owner that is not a multi-image component.
struct TTwainValues {
    bool VisibleDialog = true;
    TIEDoubleList XResolution, YResolution, XScaling, YScaling;
    TIEIntegerList PixelType, BitDepth;
    double Gamma = 2.2;
    double PhysicalWidth = 0, PhysicalHeight = 0;
    bool FeederEnabled = false;
    TIEIntegerList Orientation;
    bool ShowProgressIndicators = true;
    std::array<double, 4> AcquireFrame{}; // left, top, right, bottom in inches
    bool BufferedTransfer = true;
    bool UseMemoryHandle = true;
    bool FileTransfer = false;
    bool DuplexEnabled = false;
    bool AcquireFrameEnabled = false;
    bool FeederLoaded = false;
    bool DuplexSupported = false;
    bool PaperDetectable = false;
    TIEDoubleList Contrast, Brightness, Threshold, Rotation;
    bool UndefinedImageSize = false;
    TIEIntegerList SupportedSizes;
    bool AutoFeed = false;
    bool AutoDeskew = false, AutoBorderDetection = false, AutoBright = false, AutoRotate = false;
    int32_t AutoDiscardBlankPages = -2;     // -2: the source's setting is left alone
    uint8_t Filter = 0;                     // the filter value + 1; 0: none
    double Highlight = -1.0, Shadow = -1.0; // -1: the source's setting is left alone
    QString AppVersionInfo, AppManufacturer, AppProductFamily, AppProductName;
    int16_t AppLanguage = -1;
    int16_t AppCountry = 1;
    TMemoryStream SourceCustomData;
    int32_t LastError = 0;
    QString LastErrorStr;
};

class TIETWainParams {
public:
    // ownerIsMultiImage: owned by a multi-image component, whose acquisitions use the feeder.
    // acquisition may be null: no source list and no capabilities can then be read.
    explicit TIETWainParams(bool ownerIsMultiImage, IScanAcquisition* acquisition = nullptr);
    ~TIETWainParams();
    TIETWainParams(const TIETWainParams&) = delete;
    TIETWainParams& operator=(const TIETWainParams&) = delete;

    void Reset();

    int32_t GetSourceCount();
    // The product name of source index (at most 34 characters); empty past the end.
    QString GetSourceName(int32_t index);
    const std::vector<TTwainIdentity>& SourceList() {
        FillSourceList();
        return sourceList_;
    }
    int32_t SelectedSource() const { return selectedSource_; }
    // A different index marks the capabilities unread and reads them again at once.
    void SetSelectedSource(int32_t index);
    // A different index marks the capabilities unread, to be read where they are next wanted
    // (a worker that talks to the device), not here.
    void SelectSourceUnread(int32_t index) {
        if (index != selectedSource_)
            capabilitiesRead_ = false;
        selectedSource_ = index;
    }
    // The sources as a worker read them; the list counts as read.
    void SetSourceList(std::vector<TTwainIdentity> sources) {
        sourceList_ = std::move(sources);
        sourceListRead_ = true;
    }

    bool ReadCapabilities();
    void EnsureCapabilities() {
        if (!capabilitiesRead_)
            ReadCapabilities();
    }
    bool SourceListRead() const { return sourceListRead_; }
    bool CapabilitiesRead() const { return capabilitiesRead_; }

    // Capability getters: each reads the capabilities first when they have not been read.
    TIEDoubleList& XResolution() { return Read().XResolution; }
    TIEDoubleList& YResolution() { return Read().YResolution; }
    TIEDoubleList& XScaling() { return Read().XScaling; }
    TIEDoubleList& YScaling() { return Read().YScaling; }
    TIEDoubleList& Contrast() { return Read().Contrast; }
    TIEDoubleList& Brightness() { return Read().Brightness; }
    TIEDoubleList& Threshold() { return Read().Threshold; }
    TIEDoubleList& Rotation() { return Read().Rotation; }
    TIEIntegerList& PixelType() { return Read().PixelType; }
    TIEIntegerList& BitDepth() { return Read().BitDepth; }
    TIEIntegerList& Orientation() { return Read().Orientation; }
    TIEIntegerList& SupportedSizes() { return Read().SupportedSizes; }
    bool DuplexSupported() { return Read().DuplexSupported; }
    bool FeederEnabled() { return Read().FeederEnabled; }
    bool AutoFeed() { return Read().AutoFeed; }
    bool AutoDeskew() { return Read().AutoDeskew; }
    bool AutoBorderDetection() { return Read().AutoBorderDetection; }
    bool AutoBright() { return Read().AutoBright; }
    bool AutoRotate() { return Read().AutoRotate; }
    int32_t AutoDiscardBlankPages() { return Read().AutoDiscardBlankPages; }
    uint8_t Filter() { return Read().Filter; }
    double Highlight() { return Read().Highlight; }
    double Shadow() { return Read().Shadow; }
    bool DuplexEnabled() { return Read().DuplexEnabled; }
    bool AcquireFrameEnabled() { return Read().AcquireFrameEnabled; }
    bool ShowProgressIndicators() { return Read().ShowProgressIndicators; }
    // Side 0 left, 1 top, 2 right, 3 bottom (inches); any other side gives 0.
    double AcquireFrame(int side);

    // Plain getters and setters (no reading).
    bool UndefinedImageSize() const { return v_.UndefinedImageSize; }
    bool BufferedTransfer() const { return v_.BufferedTransfer; }
    bool UseMemoryHandle() const { return v_.UseMemoryHandle; }
    bool FileTransfer() const { return v_.FileTransfer; }
    void SetAutoFeed(bool v) { v_.AutoFeed = v; }
    void SetAutoRotate(bool v) { v_.AutoRotate = v; }
    void SetBufferedTransfer(bool v) { v_.BufferedTransfer = v; }
    void SetFileTransfer(bool v) { v_.FileTransfer = v; }
    // The transfer an acquisition uses: file before buffered before native.
    TScanTransfer Transfer() const;

    // Stores the first 32 characters.
    void SetAppProductName(const QString& name) { v_.AppProductName = name.left(32); }

    // The byte form: every field but the owner and the acquisition layer's link. Load raises
    // EReadError for a stream that is not this form or is cut short, and then leaves the
    // object as Reset makes it.
    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);

    // Every value, as the acquisition layer and the scanner board set them directly (without
    // reading the capabilities first).
    TTwainValues& Values() { return v_; }
    const TTwainValues& Values() const { return v_; }
    // The acquisition layer's link between calls (not part of the byte form).
    TTwainLinkState Link;

private:
    void FillSourceList();
    TTwainValues& Read() {
        EnsureCapabilities();
        return v_;
    }

    bool ownerIsMultiImage_;
    IScanAcquisition* acquisition_;
    std::vector<TTwainIdentity> sourceList_;
    int32_t selectedSource_ = 0;
    bool sourceListRead_ = false;
    bool capabilitiesRead_ = false;
    TTwainValues v_;
};

// The SANE options (name and value as text) that the parameters ask of a device: resolution,
// mode, depth, the scan area in millimetres when the frame is enabled, the document source, and
// brightness, contrast and threshold when a current value was chosen.
struct TSaneOption {
    QByteArray Name;
    QByteArray Value;
};
std::vector<TSaneOption> SaneOptionsOf(TIETWainParams& params);

} // namespace orbipix
