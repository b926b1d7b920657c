// The program's whole persistent configuration: one object whose published properties are
// every choice a window remembers, created with every default, plus the small records of the
// lists that the settings keep as text. The main window owns the one instance.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "common/componentstream.h"
#include "common/graphicstypes.h"

namespace orbipix {

// What the constructor reads of the screen and the main window.
struct TSettingsEnvironment {
    int32_t ScreenWidth = 1024;
    // Logical pixels per inch of the screen; layout sizes are given for 96.
    int32_t ScreenDpi = 96;
    // The width of a vertical scroll bar as the main window measured it (0 to 100).
    int32_t VerticalScrollBarWidth = 17;
};

// The running program's screen and style; the reference values above without a screen.
TSettingsEnvironment CurrentSettingsEnvironment();
// The style's scroll bar width, which the window layer measures at start-up (17 until then).
void SetSystemScrollBarWidth(int32_t width);

// Every property in declaration order (the order of the settings file) with its default, as
// X(type, name, default), the type one of I Integer, B Boolean, C colour, S narrow text
// (Windows-1252), W wide text, F font styles. Defaults may read the constructor's `env`.
// clang-format off
#define ORBIPIX_PROGRAM_SETTINGS(X) \
    X(I, ThumbnailSize, 2) X(I, ThumbnailBorder, 2) \
    \
    X(B, ArrowKeysForScroll, true) X(I, ArrowKeysFunc, 0) X(B, PgupdnForScroll, false) \
    X(I, MouseWheelFunction, 1) X(B, MouseZoomAtCenter, true) X(B, ResetImagePosition, true) \
    X(B, LeftRightForNextPrev, false) X(B, BottomForNextPrev, true) X(B, LeftForNext, false) \
    X(I, MouseClickFunction, -1) X(I, MouseClick2Function, -1) \
    \
    X(B, ShowWindowTaskBar, false) X(B, Maximized, env.ScreenWidth < 1024) X(I, SkinNo, 1) \
    X(C, NormalBKColor, clBlack) X(C, FullBKColor, clBlack) X(B, Borderless, false) X(B, DarkSkin, false) \
    X(I, Dark1Skin, 0) \
    \
    X(B, UpdateTimestamp, true) X(B, CropBoardUpdateTime, false) X(B, CorpBoardAddCr, true) \
    X(B, RepeatMode, false) \
    \
    X(B, DisplayFilenameInFull, true) X(B, FilenameInFullBold, false) \
    X(C, FilenameInFullColor, clLime) X(B, FilenameInFullTransparent, true) \
    X(C, FilenameInFullBKColor, clBlack) \
    \
    X(I, JPEGQuality, 90) X(B, UseOriginalJPEGQuality, true) X(I, JPEGSubsampling, 2) \
    X(B, JPEGHuffman, true) \
    \
    X(I, BestFitWhenOpen, 1) X(I, LastZoomValue, 100) X(I, LaunchMode, 0) X(B, RememberLastFolder, true) \
    X(S, StartUpFolder, "") X(W, StartUpFolderW, "") \
    \
    X(I, BrowserType, 2) X(I, ShowFolders, 0) X(B, ShowHiddenFiles, true) X(B, AutoOrientation, true) \
    X(I, DefaultUnit, 0) X(I, LeftPanelW, 265) X(I, ImageMainPanelH, 220) X(B, ShowFileName, true) \
    X(B, SmoothView, false) X(B, SmoothView2, true) \
    \
    X(I, MagnifierZoom, 20) X(I, MagnifierSize, 0) X(I, MagnifierPMLimit, 5) X(I, MagnifierShape, 0) \
    X(C, MagnifierBKColor, clGray) X(B, MagnifierSmooth, true) \
    \
    X(B, AlwaysBackToBrowser, false) X(S, ImageViewerPath, "") X(B, FirstTimeInFullScreen, true) \
    X(B, FirstTimeForSmooth, true) \
    \
    X(I, SS_SlideSize, 0) X(C, SS_BColor, clBlack) X(B, SS_AutoPlay, true) X(I, SS_DelayTime, 3) \
    X(B, SS_RandomPlay, false) X(B, SS_Stretch, true) X(B, SS_CropToFit, false) X(B, SS_Smooth, true) \
    X(B, SS_BestRending, false) X(B, SS_UseEffects, true) X(B, SS_UseRepeat, false) \
    X(B, SS_UseMP3, false) X(I, SS_Mp3FileNO, -1) X(I, SS_TransitionalTime, 0) X(B, SS_UseText, true) \
    X(B, SS_UseSN, false) X(S, SS_Text, "($H)") X(I, SS_TextAlign, 2) X(I, SS_TextPosition, 6) \
    X(B, SS_TextShadow, true) X(C, SS_TextColor, clWhite) X(I, SS_TextX, 6) X(I, SS_TextY, 3) \
    X(B, SS_TextBackground, false) X(C, SS_TextBackgroundColor, clRed) X(B, SS_TextRound, true) \
    X(S, SS_TextFont, "Verdana") X(F, SS_TextStyle, TFontStyles()) X(I, SS_TextSize, 20) \
    X(I, SS_TextTrans, 80) X(S, SS_EffectList, "1\r\n") \
    \
    X(I, DropShadowRadius, 3) X(I, DropShadowDepth, 3) X(B, DropShadowPOS, false) \
    X(C, DropShadowBC, clWhite) X(C, DropShadowSC, clBlack) X(I, OldPictureSN, 0) \
    X(S, ResizerSettings1, "") X(S, ResizerSettings2, "") X(S, ResizerSettings3, "") \
    \
    X(I, Print_Bottem, 300) X(I, Print_Top, 300) X(I, Print_Left, 300) X(I, Print_Right, 300) \
    X(I, Print_Position, 5) X(I, Print_GammaCorrection, 1000) X(I, Print_CustomedWidth, 6000) \
    X(I, Print_CustomedHeight, 4000) X(I, Print_Size, 1) X(I, Print_Unit, 0) X(I, Print_Orientation, 1) \
    X(B, Print_AspectRatio, false) X(I, Print_DividedbyScreenSize, 0) \
    X(B, Print_CurrentPageOnly, false) X(B, Print_AutoRotate, true) \
    \
    X(S, FavoritesStringText, "") X(S, ExProgramsStringText, "") X(W, ExPrograms2StringText, "") \
    X(S, SlideShowMP3StringText, "") X(W, SlideShow2MP3StringText, "") \
    X(S, CopyMoveHistoryStringText, "") X(W, CopyMove2HistoryStringText, "") \
    \
    X(B, EmailPreviewMaximum, false) X(B, EmailResize, true) X(I, EmailWidth, 640) \
    X(I, EmailHeight, 480) X(I, EmailQuality, 85) X(B, EmailShadowe, true) X(B, EmailRename, true) \
    X(S, EmailMask, "Image###") X(I, EmailStartID, 1) X(B, EmailUseZip, false) \
    X(B, EmailZipSelfExtract, false) \
    \
    X(I, CRWRawView, 0) X(I, NEFRawView, 0) X(I, CanonRawViewSize, 0) X(I, RawViewSize, 1) \
    X(B, RawQuick, true) X(B, RawAutoWhite, false) X(B, RawCameraWhite, true) X(I, RawGamma, 600) \
    X(I, RawBrightness, 1000) X(I, RawRed, 1000) X(I, RawBlue, 1000) X(B, RawShowRawTips, true) \
    \
    X(B, ShowSelectionHint, true) X(S, EXEInitialPath, "") X(W, EXEInitialPath2, "") \
    X(S, Mp3InitialPath, "") X(W, Mp3InitialPath2, "") X(I, WallpaperStyle, 2) \
    X(B, ShowOverwriteConfirmation, true) X(B, RemindChanges, true) X(B, CompareImageMaximum, true) \
    X(B, CompareSmooth, false) X(B, CompareExif, false) \
    \
    X(I, PaperSizeUnit, -1) X(S, PaperSizeList, "") X(S, PixelSizeList, "") X(B, ResizeMatchLong, false) \
    X(I, LastCropPaperSize, 0) X(B, LastCropFlipRatio, false) X(B, CropBoardMaximum, false) \
    X(I, CropBoardDarkDegree, 40) X(B, UseCacheForNextImage, true) X(B, CropBoardAutoLoad, true) \
    X(B, CropBoardThumbOfThird, false) \
    \
    X(I, lastX, 0) X(I, lastY, 0) X(I, lastWidth, 0) X(I, lastHeight, 0) X(I, lastScreenWidth, 0) \
    X(I, lastScreenHeight, 0) X(I, ProWX, kNoPlaceRemembered) X(I, ProWY, kNoPlaceRemembered) \
    \
    X(I, ViewerZoomFilter, 0) X(I, Viewer2ZoomFilter, -1) X(I, Viewer3ZoomFilter, 0) \
    X(B, SmoothBeforeShown, true) X(B, NoZoomFileterWhen, true) X(B, NoZoomFileterAbove, false) \
    X(B, NoZoom2FileterWhen, true) \
    \
    X(S, LastUsedFastResizeCaption, "640 x 480") X(I, LastUsedResizeFilter, 7) \
    X(S, LastFolderRoot, "") X(S, DestionFolderPath, "") X(W, DestionFolderPath2, "") \
    X(S, ProductVersion, "") X(B, ConfirmOnESCExit, true) X(B, ConfirmOnLosslessRotate, true) \
    X(B, ShowExtensionInRename, false) X(B, AutoHideMouseCursorInFullScreen, true) \
    X(B, NoHourglassCursorInFullScreen, false) X(S, NewImageSaveFormat, ".png") \
    X(B, ScreenCaptureHideCursor, true) X(I, ScreenCaptureDestionation, 0) \
    \
    X(C, BrowserBKColor, RGBColor(235, 235, 235)) X(C, BrowserTextColor, clBlack) \
    X(C, BorderColor, RGBColor(160, 160, 160)) X(C, SelectedBorderColor, RGBColor(49, 106, 197)) \
    X(C, SizeLabelColor, RGBColor(80, 80, 80)) X(C, FolderTreeBKColor, RGBColor(235, 235, 235)) \
    X(C, FolderTreeTextColor, clBlack) X(B, HotTrack, true) \
    \
    X(I, LastBrightness, 0) X(I, LastContrast, 0) X(I, LastGamma, 1000) X(B, BCGKeepSettings, true) \
    X(I, LastHue, 0) X(I, LastSaturation, 0) X(I, LastLightness, 0) X(B, HSLKeepSettings, true) \
    X(I, LastRed, 0) X(I, LastGreen, 0) X(I, LastBlue, 0) X(B, RGBKeepSettings, true) \
    X(I, LastSharpFun, 0) X(I, LastSharpBlur, 0) X(I, LastUnSharpAmt, 10) X(B, SBKeepSettings, true) \
    X(I, LastOilifyAmount, 4) X(B, OilKeepSettings, true) X(I, LastEdgeAmount, 4) \
    X(B, EdgeKeepSettings, true) X(B, ResizeAspctRationPreserve, true) \
    X(B, CanvasAspctRationPreserve, true) \
    \
    X(B, UseCMS, false) X(B, UseCMS2, true) X(B, UseDisPlayICC, false) X(B, UseFSNavigator, false) \
    X(I, SingleFileDeletion, 0) X(B, TopMost, false) X(I, EmailFormat, 2) X(I, JPEGEmailQuality, 7) \
    \
    X(B, UseNewZoom, false) X(I, ZoomMin, 4) X(I, ZoomMax, 6) X(I, ZoomMultiplier, 3) \
    X(B, UseScrolllStep, false) X(I, ScrollStep, 3) \
    \
    X(B, ShowZipList, true) X(I, ZipWidth, DefaultZipWidth(env)) X(B, ZipTipsShown, false) \
    X(I, ZipHeight, 200) X(B, ZipAutoJump, true) X(I, ZipThumbnailSize, 0) X(B, ZipLastFile, true) \
    \
    X(B, LastSideBySide, false) X(I, LastFillLight, 0) X(I, LastFLHi, 0) X(I, LastFLCon, 0) \
    X(I, LastFLSat, 0) X(B, FLKeepSettings, true) \
    \
    X(B, MCMaximized, false) X(S, MCDisk, "") X(W, MCDisk2, "") X(S, MCLoation, "") X(W, MCLoation2, "") \
    X(B, MCSelectFiles, false) X(B, MCUseFilter, false) X(S, MCFilter, "") X(B, MCDateRange, false) \
    X(I, MCSubFolder, 3) X(B, MCRename, false) X(S, MCTemplate, "") X(W, MCTemplateW, "") \
    X(W, MCTemplateX, "") X(S, MCTemplateList, "") X(W, MCTemplateListW, "") X(W, MCTemplateListX, "") \
    X(I, MCExtCase, 1) X(I, MCSNStartsFrom, 2) X(I, MCFirstSN, 1) X(B, MCDeleteSourceFile, false) \
    X(B, MCCloseWhenDone, true) X(S, MCDialogPos, "") X(B, MCShowNewFiles, true) \
    X(B, MCShowFilename, true) \
    \
    X(I, ScannerID, 0) X(I, ScanDest, 0) X(I, ScanFormat, 1) X(I, ScanFormat2, 1) X(I, ScanJpegQ, 1) \
    X(I, ScanTiffQ, 2) X(I, ScanJpeg2Q, 1) X(I, ScanPDFQ, 2) X(B, ScanMPage, true) X(S, ScanFN, "ScanImage") \
    X(W, ScanFNW, "") X(I, ScanStart, 1) X(I, ScanInc, 1) X(I, ScanNum, 3) X(B, ScanSkip, true) \
    X(B, ScanRemember, true) X(B, ScanOrder, false) X(I, ScanZoomMode, 0) X(B, ScanOpenFolder, true) \
    X(I, ScanWidth, 0) X(I, ScanHeight, 0) X(B, ScanWinMax, true) X(S, ScanFolder, "") \
    X(W, ScanFolder2, "") X(B, ScanAddCounter2, false) X(I, ScanResizeW, 2000) X(I, ScanResizeH, 1500) \
    X(B, ScanAutoDeskew, false) X(B, ScanAutoContrast, false) X(I, ScanContrast, 2) \
    X(B, ScanAutoGamma, false) X(I, ScanGamma, 4) \
    \
    X(I, TouchEffect, 1) X(B, ThumbnailView, true) X(B, GpsDFormat, true) X(I, GpsFormat, 0) \
    X(B, WEBPLossles, false) X(I, WEBPQuality, 90) X(B, WEBPSharpYuv, true) X(I, NewFileDialogX, 0) \
    X(I, NewFileDialogY, 0) X(I, NewFileDialogW, 0) X(I, NewFileDialogH, 0)
// clang-format on

class TProgramSettings {
    // The property types of the list above.
    using I = int32_t;
    using B = bool;
    using C = TColor;
    using S = QByteArray;
    using W = QString;
    using F = TFontStyles;

public:
    // The window places `ProWX` and `ProWY` hold when no place is remembered.
    static constexpr int32_t kNoPlaceRemembered = -18298;
    static constexpr char kClassName[] = "TProgramSettings";

    // Every property at its default; the defaults of `Maximized` and `ZipWidth` depend on the
    // screen and the main window.
    explicit TProgramSettings(const TSettingsEnvironment& env);

    // The published properties in declaration order, as the settings file holds them.
    static std::span<const TPublishedProperty<TProgramSettings>> Properties();

    // The component name (empty, unless a file gave one).
    const QByteArray& Name() const { return name_; }
    void SetName(const QByteArray& name) { name_ = name; }

    bool operator==(const TProgramSettings&) const = default;

#define ORBIPIX_SETTINGS_ACCESSORS(type, name, def)                                                \
    const type& name() const {                                                                     \
        return F##name;                                                                            \
    }                                                                                              \
    void Set##name(const type& value) {                                                            \
        F##name = value;                                                                           \
    }
    ORBIPIX_PROGRAM_SETTINGS(ORBIPIX_SETTINGS_ACCESSORS)
#undef ORBIPIX_SETTINGS_ACCESSORS

private:
    static int32_t DefaultZipWidth(const TSettingsEnvironment& env);

    QByteArray name_;
#define ORBIPIX_SETTINGS_FIELD(type, name, def) type F##name;
    ORBIPIX_PROGRAM_SETTINGS(ORBIPIX_SETTINGS_FIELD)
#undef ORBIPIX_SETTINGS_FIELD
};

// The settings object's file: the component stream of its properties.
void SaveSettingsToStream(const TProgramSettings& settings, TStream& stream);
// Reads a settings stream into a new object: every property the stream lacks keeps its
// default. Raises EReadError when the stream is not a settings component (wrong signature or
// class, a property the class lacks, a value that does not fit, data that ends early).
TProgramSettings LoadSettingsFromStream(TStream& stream, const TSettingsEnvironment& env);

// One "Name=value" line per property in declaration order, for people and scripts to read:
// integers in decimal, Booleans as True or False, colours by name or as a decimal integer,
// font styles as a bracketed list, texts (narrow ones widened) in UTF-8 with backslash escapes
// for the backslash and control characters (\r, \n, \t, \xHH).
QStringList DescribeSettings(const TProgramSettings& settings);

// One external editor, as the settings keep it in `ExPrograms2StringText`.
struct TExProgram {
    QString Name;
    QString ProgramPath;
    // -1 until an icon is taken from the system's icons.
    int32_t IconIndex = -1;
    QByteArray Parameters;
    bool operator==(const TExProgram&) const = default;
};

// One slide-show music file, as the settings keep it in `SlideShow2MP3StringText`.
struct TSlideShowMP3 {
    QString Name;
    QString Path;
    int32_t Index = -1;
    bool operator==(const TSlideShowMP3&) const = default;
};

// One archive-history entry: the position of the folder inside the archive and of the image
// in that folder's list.
struct TZipHistObject {
    int32_t FolderIndex = 0;
    int32_t ImageIndex = 0;
};

// The main window's lists built from the settings texts, in the order of the lines. The
// external editors are keyed by the narrow form of their names.
using TExProgramList = std::vector<TExProgram>;
using TSlideShowMP3List = std::vector<TSlideShowMP3>;

// The list texts: one line per entry, each ended by carriage return and line feed:
// name ":Program_LocationIs:" path [":Program_ParametersIs:" parameters].
QString ExProgramsToStringText(const TExProgramList& editors);
QString SlideShowMP3ToStringText(const TSlideShowMP3List& music);
// Entries whose program or music file no longer exists are dropped.
TExProgramList ExProgramsFromStringText(const QString& text);
TSlideShowMP3List SlideShowMP3FromStringText(const QString& text);

} // namespace orbipix
