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

// Every property in declaration order (the order of the settings file) with its default, as
// X(name, default) for each type: I Integer, B Boolean, C colour, S narrow text (Windows-1252),
// W wide text, F font styles. Defaults may read the constructor's `env`.
// clang-format off
#define ORBIPIX_PROGRAM_SETTINGS(I, B, C, S, W, F) \
    I(ThumbnailSize, 2) I(ThumbnailBorder, 2) \
    \
    B(ArrowKeysForScroll, true) I(ArrowKeysFunc, 0) B(PgupdnForScroll, false) \
    I(MouseWheelFunction, 1) B(MouseZoomAtCenter, true) B(ResetImagePosition, true) \
    B(LeftRightForNextPrev, false) B(BottomForNextPrev, true) B(LeftForNext, false) \
    I(MouseClickFunction, -1) I(MouseClick2Function, -1) \
    \
    B(ShowWindowTaskBar, false) B(Maximized, env.ScreenWidth < 1024) I(SkinNo, 1) \
    C(NormalBKColor, clBlack) C(FullBKColor, clBlack) B(Borderless, false) B(DarkSkin, false) \
    I(Dark1Skin, 0) \
    \
    B(UpdateTimestamp, true) B(CropBoardUpdateTime, false) B(CorpBoardAddCr, true) \
    B(RepeatMode, false) \
    \
    B(DisplayFilenameInFull, true) B(FilenameInFullBold, false) \
    C(FilenameInFullColor, clLime) B(FilenameInFullTransparent, true) \
    C(FilenameInFullBKColor, clBlack) \
    \
    I(JPEGQuality, 90) B(UseOriginalJPEGQuality, true) I(JPEGSubsampling, 2) \
    B(JPEGHuffman, true) \
    \
    I(BestFitWhenOpen, 1) I(LastZoomValue, 100) I(LaunchMode, 0) B(RememberLastFolder, true) \
    S(StartUpFolder, "") W(StartUpFolderW, "") \
    \
    I(BrowserType, 2) I(ShowFolders, 0) B(ShowHiddenFiles, true) B(AutoOrientation, true) \
    I(DefaultUnit, 0) I(LeftPanelW, 265) I(ImageMainPanelH, 220) B(ShowFileName, true) \
    B(SmoothView, false) B(SmoothView2, true) \
    \
    I(MagnifierZoom, 20) I(MagnifierSize, 0) I(MagnifierPMLimit, 5) I(MagnifierShape, 0) \
    C(MagnifierBKColor, clGray) B(MagnifierSmooth, true) \
    \
    B(AlwaysBackToBrowser, false) S(ImageViewerPath, "") B(FirstTimeInFullScreen, true) \
    B(FirstTimeForSmooth, true) \
    \
    I(SS_SlideSize, 0) C(SS_BColor, clBlack) B(SS_AutoPlay, true) I(SS_DelayTime, 3) \
    B(SS_RandomPlay, false) B(SS_Stretch, true) B(SS_CropToFit, false) B(SS_Smooth, true) \
    B(SS_BestRending, false) B(SS_UseEffects, true) B(SS_UseRepeat, false) \
    B(SS_UseMP3, false) I(SS_Mp3FileNO, -1) I(SS_TransitionalTime, 0) B(SS_UseText, true) \
    B(SS_UseSN, false) S(SS_Text, "($H)") I(SS_TextAlign, 2) I(SS_TextPosition, 6) \
    B(SS_TextShadow, true) C(SS_TextColor, clWhite) I(SS_TextX, 6) I(SS_TextY, 3) \
    B(SS_TextBackground, false) C(SS_TextBackgroundColor, clRed) B(SS_TextRound, true) \
    S(SS_TextFont, "Verdana") F(SS_TextStyle, TFontStyles()) I(SS_TextSize, 20) \
    I(SS_TextTrans, 80) S(SS_EffectList, "1\r\n") \
    \
    I(DropShadowRadius, 3) I(DropShadowDepth, 3) B(DropShadowPOS, false) \
    C(DropShadowBC, clWhite) C(DropShadowSC, clBlack) I(OldPictureSN, 0) \
    S(ResizerSettings1, "") S(ResizerSettings2, "") S(ResizerSettings3, "") \
    \
    I(Print_Bottem, 300) I(Print_Top, 300) I(Print_Left, 300) I(Print_Right, 300) \
    I(Print_Position, 5) I(Print_GammaCorrection, 1000) I(Print_CustomedWidth, 6000) \
    I(Print_CustomedHeight, 4000) I(Print_Size, 1) I(Print_Unit, 0) I(Print_Orientation, 1) \
    B(Print_AspectRatio, false) I(Print_DividedbyScreenSize, 0) \
    B(Print_CurrentPageOnly, false) B(Print_AutoRotate, true) \
    \
    S(FavoritesStringText, "") S(ExProgramsStringText, "") W(ExPrograms2StringText, "") \
    S(SlideShowMP3StringText, "") W(SlideShow2MP3StringText, "") \
    S(CopyMoveHistoryStringText, "") W(CopyMove2HistoryStringText, "") \
    \
    B(EmailPreviewMaximum, false) B(EmailResize, true) I(EmailWidth, 640) \
    I(EmailHeight, 480) I(EmailQuality, 85) B(EmailShadowe, true) B(EmailRename, true) \
    S(EmailMask, "Image###") I(EmailStartID, 1) B(EmailUseZip, false) \
    B(EmailZipSelfExtract, false) \
    \
    I(CRWRawView, 0) I(NEFRawView, 0) I(CanonRawViewSize, 0) I(RawViewSize, 1) \
    B(RawQuick, true) B(RawAutoWhite, false) B(RawCameraWhite, true) I(RawGamma, 600) \
    I(RawBrightness, 1000) I(RawRed, 1000) I(RawBlue, 1000) B(RawShowRawTips, true) \
    \
    B(ShowSelectionHint, true) S(EXEInitialPath, "") W(EXEInitialPath2, "") \
    S(Mp3InitialPath, "") W(Mp3InitialPath2, "") I(WallpaperStyle, 2) \
    B(ShowOverwriteConfirmation, true) B(RemindChanges, true) B(CompareImageMaximum, true) \
    B(CompareSmooth, false) B(CompareExif, false) \
    \
    I(PaperSizeUnit, -1) S(PaperSizeList, "") S(PixelSizeList, "") B(ResizeMatchLong, false) \
    I(LastCropPaperSize, 0) B(LastCropFlipRatio, false) B(CropBoardMaximum, false) \
    I(CropBoardDarkDegree, 40) B(UseCacheForNextImage, true) B(CropBoardAutoLoad, true) \
    B(CropBoardThumbOfThird, false) \
    \
    I(lastX, 0) I(lastY, 0) I(lastWidth, 0) I(lastHeight, 0) I(lastScreenWidth, 0) \
    I(lastScreenHeight, 0) I(ProWX, kNoPlaceRemembered) I(ProWY, kNoPlaceRemembered) \
    \
    I(ViewerZoomFilter, 0) I(Viewer2ZoomFilter, -1) I(Viewer3ZoomFilter, 0) \
    B(SmoothBeforeShown, true) B(NoZoomFileterWhen, true) B(NoZoomFileterAbove, false) \
    B(NoZoom2FileterWhen, true) \
    \
    S(LastUsedFastResizeCaption, "640 x 480") I(LastUsedResizeFilter, 7) \
    S(LastFolderRoot, "") S(DestionFolderPath, "") W(DestionFolderPath2, "") \
    S(ProductVersion, "") B(ConfirmOnESCExit, true) B(ConfirmOnLosslessRotate, true) \
    B(ShowExtensionInRename, false) B(AutoHideMouseCursorInFullScreen, true) \
    B(NoHourglassCursorInFullScreen, false) S(NewImageSaveFormat, ".png") \
    B(ScreenCaptureHideCursor, true) I(ScreenCaptureDestionation, 0) \
    \
    C(BrowserBKColor, RGBColor(235, 235, 235)) C(BrowserTextColor, clBlack) \
    C(BorderColor, RGBColor(160, 160, 160)) C(SelectedBorderColor, RGBColor(49, 106, 197)) \
    C(SizeLabelColor, RGBColor(80, 80, 80)) C(FolderTreeBKColor, RGBColor(235, 235, 235)) \
    C(FolderTreeTextColor, clBlack) B(HotTrack, true) \
    \
    I(LastBrightness, 0) I(LastContrast, 0) I(LastGamma, 1000) B(BCGKeepSettings, true) \
    I(LastHue, 0) I(LastSaturation, 0) I(LastLightness, 0) B(HSLKeepSettings, true) \
    I(LastRed, 0) I(LastGreen, 0) I(LastBlue, 0) B(RGBKeepSettings, true) \
    I(LastSharpFun, 0) I(LastSharpBlur, 0) I(LastUnSharpAmt, 10) B(SBKeepSettings, true) \
    I(LastOilifyAmount, 4) B(OilKeepSettings, true) I(LastEdgeAmount, 4) \
    B(EdgeKeepSettings, true) B(ResizeAspctRationPreserve, true) \
    B(CanvasAspctRationPreserve, true) \
    \
    B(UseCMS, false) B(UseCMS2, true) B(UseDisPlayICC, false) B(UseFSNavigator, false) \
    I(SingleFileDeletion, 0) B(TopMost, false) I(EmailFormat, 2) I(JPEGEmailQuality, 7) \
    \
    B(UseNewZoom, false) I(ZoomMin, 4) I(ZoomMax, 6) I(ZoomMultiplier, 3) \
    B(UseScrolllStep, false) I(ScrollStep, 3) \
    \
    B(ShowZipList, true) I(ZipWidth, DefaultZipWidth(env)) B(ZipTipsShown, false) \
    I(ZipHeight, 200) B(ZipAutoJump, true) I(ZipThumbnailSize, 0) B(ZipLastFile, true) \
    \
    B(LastSideBySide, false) I(LastFillLight, 0) I(LastFLHi, 0) I(LastFLCon, 0) \
    I(LastFLSat, 0) B(FLKeepSettings, true) \
    \
    B(MCMaximized, false) S(MCDisk, "") W(MCDisk2, "") S(MCLoation, "") W(MCLoation2, "") \
    B(MCSelectFiles, false) B(MCUseFilter, false) S(MCFilter, "") B(MCDateRange, false) \
    I(MCSubFolder, 3) B(MCRename, false) S(MCTemplate, "") W(MCTemplateW, "") \
    W(MCTemplateX, "") S(MCTemplateList, "") W(MCTemplateListW, "") W(MCTemplateListX, "") \
    I(MCExtCase, 1) I(MCSNStartsFrom, 2) I(MCFirstSN, 1) B(MCDeleteSourceFile, false) \
    B(MCCloseWhenDone, true) S(MCDialogPos, "") B(MCShowNewFiles, true) \
    B(MCShowFilename, true) \
    \
    I(ScannerID, 0) I(ScanDest, 0) I(ScanFormat, 1) I(ScanFormat2, 1) I(ScanJpegQ, 1) \
    I(ScanTiffQ, 2) I(ScanJpeg2Q, 1) I(ScanPDFQ, 2) B(ScanMPage, true) S(ScanFN, "ScanImage") \
    W(ScanFNW, "") I(ScanStart, 1) I(ScanInc, 1) I(ScanNum, 3) B(ScanSkip, true) \
    B(ScanRemember, true) B(ScanOrder, false) I(ScanZoomMode, 0) B(ScanOpenFolder, true) \
    I(ScanWidth, 0) I(ScanHeight, 0) B(ScanWinMax, true) S(ScanFolder, "") \
    W(ScanFolder2, "") B(ScanAddCounter2, false) I(ScanResizeW, 2000) I(ScanResizeH, 1500) \
    B(ScanAutoDeskew, false) B(ScanAutoContrast, false) I(ScanContrast, 2) \
    B(ScanAutoGamma, false) I(ScanGamma, 4) \
    \
    I(TouchEffect, 1) B(ThumbnailView, true) B(GpsDFormat, true) I(GpsFormat, 0) \
    B(WEBPLossles, false) I(WEBPQuality, 90) B(WEBPSharpYuv, true) I(NewFileDialogX, 0) \
    I(NewFileDialogY, 0) I(NewFileDialogW, 0) I(NewFileDialogH, 0)
// clang-format on

class TProgramSettings {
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

#define ORBIPIX_SETTINGS_ACCESSORS(type, name)                                                     \
    const type& name() const {                                                                     \
        return F##name;                                                                            \
    }                                                                                              \
    void Set##name(const type& value) {                                                            \
        F##name = value;                                                                           \
    }
#define ORBIPIX_I(name, def) ORBIPIX_SETTINGS_ACCESSORS(int32_t, name)
#define ORBIPIX_B(name, def) ORBIPIX_SETTINGS_ACCESSORS(bool, name)
#define ORBIPIX_C(name, def) ORBIPIX_SETTINGS_ACCESSORS(TColor, name)
#define ORBIPIX_S(name, def) ORBIPIX_SETTINGS_ACCESSORS(QByteArray, name)
#define ORBIPIX_W(name, def) ORBIPIX_SETTINGS_ACCESSORS(QString, name)
#define ORBIPIX_F(name, def) ORBIPIX_SETTINGS_ACCESSORS(TFontStyles, name)
    ORBIPIX_PROGRAM_SETTINGS(ORBIPIX_I, ORBIPIX_B, ORBIPIX_C, ORBIPIX_S, ORBIPIX_W, ORBIPIX_F)
#undef ORBIPIX_I
#undef ORBIPIX_B
#undef ORBIPIX_C
#undef ORBIPIX_S
#undef ORBIPIX_W
#undef ORBIPIX_F
#undef ORBIPIX_SETTINGS_ACCESSORS

private:
    static int32_t DefaultZipWidth(const TSettingsEnvironment& env);

    QByteArray name_;
#define ORBIPIX_I(name, def) int32_t F##name;
#define ORBIPIX_B(name, def) bool F##name;
#define ORBIPIX_C(name, def) TColor F##name;
#define ORBIPIX_S(name, def) QByteArray F##name;
#define ORBIPIX_W(name, def) QString F##name;
#define ORBIPIX_F(name, def) TFontStyles F##name;
    ORBIPIX_PROGRAM_SETTINGS(ORBIPIX_I, ORBIPIX_B, ORBIPIX_C, ORBIPIX_S, ORBIPIX_W, ORBIPIX_F)
#undef ORBIPIX_I
#undef ORBIPIX_B
#undef ORBIPIX_C
#undef ORBIPIX_S
#undef ORBIPIX_W
#undef ORBIPIX_F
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
