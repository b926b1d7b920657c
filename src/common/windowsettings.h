// The program-wide window settings: set once at start-up, read anywhere afterwards. Here below
// the image libraries so that the window helpers read them without linking the image container.
#pragma once

#include <cstdint>
#include <functional>

class QWidget;

namespace orbipix {

extern int32_t IEDPISetting;    // display DPI for layout scaling (96)
extern bool IEScaleFormsByDPI;  // form scaling switch (off)
extern int32_t IEScaleGlyphs;   // glyph scaling, on when above 0 (0)
extern int32_t IECenterMonitor; // monitor for centring windows; -1 = the main window's
extern std::function<void(QWidget*)> IECenterWindowProc; // replaces the built-in centring

} // namespace orbipix
