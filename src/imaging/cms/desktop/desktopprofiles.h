// The desktop's monitors and their profiles (colour daemon, X server) for the colour management of
// programs that show windows. Apart from the colour management itself, so that programs that do
// not show windows do not load D-Bus and X.
#pragma once

namespace orbipix {

// Makes the desktop's provider the default one (SetDefaultDisplayProfileProvider); a provider set
// by SetDisplayProfileProvider stays. Idempotent.
void InstallDesktopDisplayProfiles();

} // namespace orbipix
