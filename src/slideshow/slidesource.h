// What the slide show needs of the viewer: its file list, stepping through it, and the picture
// it shows now. The viewer loads every slide on its workers, which make the show's slide of it
// too; only a picture that came another way is copied for the show once it is shown.
// The viewer implements it (viewer/viewerslidesource.h): the show knows nothing of the viewer.
#pragma once

#include <functional>

#include <QDateTime>
#include <QImage>
#include <QMetaObject>
#include <QString>

namespace orbipix {

class TSlideSource {
public:
    virtual ~TSlideSource() = default;
    virtual int FileCount() const = 0;
    virtual int CurrentIndex() const = 0;
    virtual bool HasNextEntry() const = 0;
    virtual bool HasPreviousEntry() const = 0;
    // Steps with wrapping at the ends. The new picture may still be loading when these return
    // (IsLoading); PictureReady is called once it is shown. A file of several pages reached by
    // stepping back opens at its first page when firstPage is set, else at its last.
    virtual void ShowNextImage() = 0;
    virtual void ShowPreviousImage(bool firstPage) = 0;
    virtual bool ShowImageAtIndex(int index) = 0;
    // The picture shown now, with its transparency where it has any: a copy of its own, in any
    // format, that a worker may read.
    virtual QImage Picture() = 0;
    // The picture asked for by the last step is still being loaded.
    virtual bool IsLoading() const { return false; }
    // Called on the window's thread when a picture that was loading is shown (set by the show).
    std::function<void()> PictureReady;
    // The show's maker of slides, a function of plain values that any thread may run (none: no
    // slides are made): the source makes the slide of each picture it loads for the show with it
    // on the loading worker.
    virtual void SetSlideMaker(std::function<QImage(const QImage& picture)> make, int tag) {
        (void)make;
        (void)tag;
    }
    // The slide that the maker of `tag` made of the picture shown now; null when there is none.
    virtual QImage ReadySlide(int tag) {
        (void)tag;
        return {};
    }
    // Loads the picture shown now again so that the maker makes its slide (IsLoading while it
    // loads); false when it cannot, nothing done.
    virtual bool ReloadForSlide() { return false; }
    // The show's next slide will be the file at index: its decode may start now.
    virtual void Preload(int index) { (void)index; }
    // Why the file shown now gives no picture, in words for the slide; empty when it gives one.
    virtual QString Problem() { return {}; }
    // When the shown photo was taken (EXIF), else the file's time; invalid when unknown.
    virtual QDateTime DateTaken() = 0;

    // A file of several pages: shows its next (previous) page when the shown one is not its
    // last (first); false when there is none, nothing shown.
    virtual bool StepPage(bool forward) {
        (void)forward;
        return false;
    }
    // Inside an archive the list is one of its folders; the show goes on into the others.
    virtual bool IsArchiveMode() const { return false; }
    // The user lets steps past a folder's end go on into the next folder.
    virtual bool ArchiveAutoJump() const { return false; }
    // A later (earlier) folder of the archive holds images.
    virtual bool HasArchiveFolder(bool forward) const {
        (void)forward;
        return false;
    }
    // Shows the first (last) image of the next (previous) folder holding images, wrapping at
    // the ends when asked; false when there is none.
    virtual bool GoToArchiveFolder(bool forward, bool wrap) {
        (void)forward;
        (void)wrap;
        return false;
    }
};

} // namespace orbipix
