/*
 * Holds the shared window settings at their defaults; IECenterWindowProc starts out empty.
 */
#include "common/windowsettings.h"

namespace orbipix {

int32_t IEDPISetting = 96;
bool IEScaleFormsByDPI = false;
int32_t IEScaleGlyphs = 0;
int32_t IECenterMonitor = -1;
std::function<void(QWidget*)> IECenterWindowProc;

} // namespace orbipix
