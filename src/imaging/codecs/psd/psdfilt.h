// PSD and PSB documents: the merged image and, on request, the layers with their position, blend
// mode, opacity and visibility; and the registry row's codec (read only). Not thread-safe per
// call's objects; separate calls may run on separate threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>

#include "common/classes.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
struct TIOProgressRecord;

// One layer of a document, or the user mask of the layer before it (IsMask).
class TIEMyLayer {
public:
    TIEMyLayer();
    ~TIEMyLayer();
    TIEMyLayer(const TIEMyLayer&) = delete;
    TIEMyLayer& operator=(const TIEMyLayer&) = delete;

    std::unique_ptr<TIEBitmap> Bitmap; // owned, never null
    int32_t PosX = 0;                  // left and top in document pixels
    int32_t PosY = 0;
    uint8_t BlendMode = 0; // the image view's layer operation code (or a kPsdBlend code); 0 normal
    double Opacity = 1.0;  // 0.0 .. 1.0
    QByteArray Name;
    bool Visible = true;
    bool BaseClip = false;
    bool IsMask = false;
};

using TIEMyLayerList = std::vector<std::unique_ptr<TIEMyLayer>>;

// Codes of the document's blend modes that the image view has no operation for; above the view's
// operations, so that they never pass for one.
constexpr uint8_t kPsdBlendSubtract = 200;
constexpr uint8_t kPsdBlendHardMix = 201;
constexpr uint8_t kPsdBlendDissolve = 202;
constexpr uint8_t kPsdBlendLighterColour = 203;
constexpr uint8_t kPsdBlendDarkerColour = 204;

// The image view's code for a layer's 4-character blend key (blanks included); linear dodge and
// burn take the view's add and subtract-with-offset operations, which are theirs.
uint8_t PsdBlendModeCode(const char key[4]);

// True when the stream holds a PSD or PSB header; the position is kept.
bool IsPsdStream(TStream& stream);

// Reads the document at the stream's position. bitmap (may be null: parameters, resources and
// layers only) receives the merged image; layers (may be null) receives the layers, appended,
// owned by the caller. loadLayers reads the layers of a document that has several; a single
// layer is read whenever a list is given. mergedData returns whether the document says it holds
// real merged data. A document that cannot be read sets the abort flag, and `why` (when given)
// tells the reason. A document that breaks off after pixels were read keeps them (the rest zero)
// and sets ReadIncomplete, the abort flag clear; one that breaks off before is refused. With
// layersCut given, a document that breaks off inside the layer section, its layers not asked
// for, is not refused: layersCut is set (`why` says it is cut) for the caller to read the
// layers instead.
void ReadPsdStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   TIEMyLayerList* layers, bool loadLayers, bool& mergedData,
                   TIOProgressRecord& progress, QString* why = nullptr, bool* layersCut = nullptr);

const TIOFormatCodec& PsdFormatCodec();

} // namespace orbipix
