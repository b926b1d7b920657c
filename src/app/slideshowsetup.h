// The slide show's command: the options window, then the viewer's pictures as a full-screen show
// over the main window.
#pragma once

namespace orbipix {

class TMForm;
class TFSlideShow;
class TSlideShowSettings;
struct TSlideShowOptions;

// Registers the Slide Show command (its key, menu item and toolbar button) with the main
// window's command table, and gives views their transition engine.
void SetupSlideShow(TMForm& form);
// Opens the "Slide Show Options" window (modal, not blocking); its Play starts the show. Null
// when there is no viewer or no picture, or a show runs.
TSlideShowSettings* OpenSlideShowSettings(TMForm& form);
// Opens the show on the viewer's pictures; null when there is no viewer or no picture.
TFSlideShow* StartSlideShow(TMForm& form);
TFSlideShow* StartSlideShow(TMForm& form, const TSlideShowOptions& options);

} // namespace orbipix
