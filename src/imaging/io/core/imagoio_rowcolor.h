// Pixel rows between the colour layouts of the codecs, and the estimate of the quality a JPEG file
// was saved with.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>

#include "common/classes.h"
#include "imaging/container/iergb.h"

namespace orbipix {

class TIOParamsVals;

// Colour layouts of a row (only the low 7 bits of a layout number count).
enum TIORowLayout : int32_t {
    rlRGB = 0,     // red, green, blue
    rlBGR = 1,     // blue, green, red: the ie24RGB layout
    rlCMYKInv = 2, // C, M, Y, K, each stored as 255 - ink
    rlLab = 4,     // CIE L*a*b*, L scaled to 0..255, a and b signed
    rlGray = 5,    // one grey byte
    rlRGB16LE = 6, // red, green, blue as little-endian 16-bit samples
    rlRGB16BE = 7, // the same, big-endian
};

// Converts count pixels from one layout to another; pairs without a rule write nothing. params
// is handed through by the codecs and not used.
void ConvertRowColors(const void* source, int32_t sourceLayout, void* dest, TIOParamsVals* params,
                      int32_t count, int32_t destLayout);

using TRowColorConverter = void (*)(const void* source, int32_t sourceLayout, void* dest,
                                    TIOParamsVals* params, int32_t count, int32_t destLayout);
// The converter the codecs call; ConvertRowColors unless replaced at start-up.
inline TRowColorConverter RowColorConverter = &ConvertRowColors;

// The quality estimate of each luminance or chrominance quantisation table of the first DQT
// segment of a JPEG stream (at most 15); the stream position moves.
std::vector<int32_t> JpegTableQualities(TStream& stream);
// The mean of those estimates; raises EConvertError when the stream has no such table.
int32_t EstimateJpegStreamQuality(TStream& stream);
int32_t EstimateJpegFileQuality(const QString& fileName);

class TIOParamsVals;
// A JPEG save's quality, chroma subsampling (0 none, 1 one way, 2 both) and Huffman choice from
// the settings' values; with keepOriginal, the quality estimated from originalFile (when it can
// be) and the subsampling the parameters' sampling factors give (those of the picture read).
void ApplyJpegSaveChoices(TIOParamsVals& params, int32_t quality, int32_t subsampling,
                          bool optimalHuffman, bool keepOriginal, const QString& originalFile);

} // namespace orbipix
