// The scanner board's place in the main window: the Scan command opens it.
#pragma once

namespace orbipix {

class TMForm;

void SetupScanBoard(TMForm& form);

} // namespace orbipix
