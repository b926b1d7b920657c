// The dialogs that ask before the shell layer deletes or replaces a file.
#pragma once

#include "platform/shell/shelloperations.h"

namespace orbipix {

// "Delete File"/"Delete Folder" (Yes, No) and "Replace File" (Yes, Yes to All, No, Cancel).
TShellQuestions ShellQuestionDialogs();
// Puts them in place for the whole program.
void InstallShellQuestionDialogs();

} // namespace orbipix
