// Colour management through the Little CMS 2 interface bound at run time: converting an image
// from its embedded ICC profile to sRGB, and applying a ready transform (sRGB to the monitor's
// profile) to a 24-bit image. Pixels are converted in place, blue-green-red, in bands of rows over
// the processing workers; the result is the same for any number of workers.
// Load and unload run on the user-interface thread; the conversions may run on any thread, and
// hold the library loaded while they run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include "imaging/processing/iethreadpool.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
class TLcmsLibrary;
struct TIOProgressRecord;

// The library looked for by LoadCMSPlugin, by default "liblcms2.so.2".
QString CMSLibraryName();
void SetCMSLibraryName(const QString& fileName);

// Binds the engine once and answers whether it is usable; a failed attempt is not repeated until
// UnloadCMSPlugin. Every version text binds the same engine.
bool LoadCMSPlugin(const QString& versionText);
// Frees the display-profile cache, lets the library go and allows a new attempt.
void UnloadCMSPlugin();
// 0 not tried, 1 loaded, -1 tried and failed.
int32_t CMSPluginLoadState();
// Why colour management is off after a failed load: the loader's message or the missing calls.
QString CMSPluginProblem();
// The text the program shows when colour management was asked for but cannot be had.
QString CMSUnavailableMessage();

// The embedded-profile switch of the IO unit: on only while the engine is loaded. The readers
// convert embedded profiles (and keep them otherwise) by this switch.
void SetColorManagementActive(bool on);
bool ColorManagementActive();

// A transform built by the engine; deletes itself through the library it came from, which it
// keeps loaded. Shared read-only by the workers of one conversion.
class TCMSTransform {
public:
    TCMSTransform(std::shared_ptr<const TLcmsLibrary> library, void* handle);
    ~TCMSTransform();
    TCMSTransform(const TCMSTransform&) = delete;
    TCMSTransform& operator=(const TCMSTransform&) = delete;
    void Apply(uint8_t* bgr, int32_t pixels) const;

private:
    std::shared_ptr<const TLcmsLibrary> library_;
    void* handle_;
};

// Of the profile bytes: whether they open as a profile, and whether its English description
// names the standard sRGB space ("SRGB IEC61966" in any case, descriptions above 10 bytes).
struct TCMSProfileCheck {
    bool Opens = false;
    bool DescribesSRGB = false;
};
TCMSProfileCheck CheckCMSProfile(const uint8_t* data, int32_t length);

// The sRGB-to-profile transform for a monitor's profile bytes (blue-green-red both ways,
// perceptual); nullptr when the engine is not loaded, the bytes are not a profile, the profile
// describes sRGB, or the engine cannot build it.
std::unique_ptr<TCMSTransform> CreateDisplayTransform(const QByteArray& profile);

// Converts a 24-bit image from the parameters' embedded profile to sRGB (clearing their
// profile-pending mark); nothing unless colour management is active, the image is ie24RGB and
// larger than 1 x 1 and the abort flag is clear. A profile describing sRGB leaves the pixels
// alone. The abort flag stops the conversion after a row. True when the pixels were converted.
bool ConvertBitmapToSRGB(TIEBitmap& bitmap, TIOProgressRecord& progress, TIOParamsVals& params,
                         bool singleThread);
// The same with the profile given as bytes; never aborted.
bool ConvertBitmapProfileToSRGB(TIEBitmap& bitmap, const uint8_t* data, int32_t length,
                                bool singleThread);
// How the viewer loads: the JPEG reader leaves an embedded profile pending (the TIFF reader still
// converts it itself), and ApplyEmbeddedColorProfile converts after the load.
void PrepareEmbeddedProfileLoad(TIOParamsVals& params);
// The viewer's late conversion: with colour management active, the profile-pending mark set and
// an embedded profile in the parameters, converts the bitmap (a second call does nothing).
bool ApplyEmbeddedColorProfile(TIEBitmap& bitmap, TIOParamsVals& params);

// Applies a ready transform in place: a QImage of Format_BGR888, a rectangle of one (corners in
// any order, clamped, both included), a TIEBitmap of ie24RGB. Nothing unless colour management is
// active, the area is wider and taller than 1 pixel and a transform is given.
void ApplyCMSTransformToBitmap(QImage& bitmap, const TCMSTransform* transform, bool singleThread);
void ApplyCMSTransformToBitmapRect(QImage& bitmap, QRect rect, const TCMSTransform* transform,
                                   bool singleThread);
// The same on the rows of a 24-bit BGR picture of width x height, stride bytes apart; firstRow
// gives the top row's address once the rectangle is known to hold pixels.
void ApplyCMSTransformToBGRRect(int32_t width, int32_t height,
                                const std::function<uint8_t*()>& firstRow, qsizetype stride,
                                QRect rect, const TCMSTransform* transform, bool singleThread);
void ApplyCMSTransform(TIEBitmap& bitmap, const TCMSTransform* transform, bool singleThread);

// The bands a conversion of width x height pixels runs in: one band on the calling thread when
// singleThread, fewer than 2 workers, an area narrower or lower than 301 pixels, or rows that do
// not stay in memory; else min(9, workers) bands, the last taking the remainder.
std::vector<TIEBand> CMSBands(int32_t width, int32_t height, bool rowsStay, bool singleThread);

} // namespace orbipix
