// The texts that describe the shown image: the caption text (window title and full-screen
// overlay), the status bar's four panels and the file-number text. A pure function of what the
// viewer knows, so the exact texts are tested without a window.
#pragma once

#include <cstdint>

#include <QLocale>
#include <QString>

namespace orbipix {

struct TStatusInput {
    // The shown file's path; empty when nothing is shown.
    QString ShownPath;
    // Position in the list (-1 when the file is not listed) and the list's length.
    int Index = -1;
    int Count = 0;
    // The full image's size.
    int32_t Width = 0;
    int32_t Height = 0;
    int64_t FileSize = 0;
    QString DateText;
    // TIOFileKind; 0 when the content was not recognised.
    int32_t FileType = 0;
    int32_t GifImageCount = 0;
    int32_t GifImageIndex = 0;
    // For the print size: the resolution, the sample layout and the unit (cm, else inches).
    int32_t DpiX = 0;
    int32_t DpiY = 0;
    int32_t BitsPerSample = 0;
    int32_t SamplesPerPixel = 0;
    bool UnitCm = false;
    // What went wrong with the shown file (LoadProblemText); empty when it was read.
    QString Problem{};
};

struct TStatusTexts {
    QString Caption;
    QString FileId;
    QString Panels[4];
    // The information panel's labels: name and position, print size, pixel size and depth.
    QString InfoFileName;
    QString InfoPrintSize;
    QString InfoAttributes;
};

// Why a file shows no picture, or only part of one.
enum class TLoadProblem {
    None,
    Empty,       // the file holds no bytes
    NotAPicture, // its content is no format the program knows
    Damaged,     // a known format that could not be read to its end
    Unsupported, // a format the program knows but cannot read
};
// The words for the problem; empty for None.
QString LoadProblemText(TLoadProblem problem);

// Numbers use the locale's thousands separator.
TStatusTexts BuildStatusTexts(const TStatusInput& in, const QLocale& locale = QLocale());

// Kilobytes as shown: the size divided by 1024, rounded up.
int64_t SizeInKB(int64_t bytes);

} // namespace orbipix
