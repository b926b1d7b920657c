// The viewer's commands, apart from the viewer, so that the menus, the toolbar and the command
// table can name them without the whole frame.
#pragma once

namespace orbipix {

// Commands of the keyboard map and the mouse whose windows belong to other parts of the
// program; the frame asks for them through TFImageViewer::CommandRequested.
enum class TViewerCommand {
    Histogram,
    ImageProperties,
    FileProperties,
    GpsWebMap,
    GpsGlobe,
    LosslessRotateLeft,
    LosslessRotateRight,
    LosslessFlipHorizontal,
    LosslessFlipVertical,
    ResizeWindow,
    CropBoard,
    ColourAdjust,
    LightingAdjust,
    CopyToFolder,
    MoveToFolder,
    Negative,
    DrawingBoard,
    SlideShow,
    SaveAs,
    SharpenBlur,
    Print,
    Wallpaper,
    Undo,
    Redo,
    Help,
    Rename,
    ExternalProgramSettings,
    OpenFile,
    PopupMenu,
    // Windowed: enter full screen; in full screen: back to the window, or end the program
    // when it started in full screen (the main window knows which).
    ToggleFullScreen,
    Email,
    ImportPhotos,
    ScanImages,
    OilPainting,
    Sketch,
    GrayScale,
    Sepia,
    // The settings window on the page last shown.
    Settings,
    About,
    // The browser back and forward keys of keyboards and remote controls: the previous and next
    // image, as the mouse's side buttons.
    BrowserBackward,
    BrowserForward,
};

} // namespace orbipix
