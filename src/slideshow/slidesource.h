// What the slide show needs of the viewer: its file list, stepping through it, and the picture
// it shows now. The viewer loads every slide on its workers; the show copies it once it is shown.
#pragma once

#include <functional>

#include <QDateTime>
#include <QImage>
#include <QMetaObject>
#include <QString>

namespace orbipix {

class TFImageViewer;
class TProgramSettings;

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

// The viewer frame as the show's source.
class TViewerSlideSource : public TSlideSource {
public:
    // settings: where the archive's folder jumps are allowed (none: no jumps).
    explicit TViewerSlideSource(TFImageViewer& viewer, const TProgramSettings* settings = nullptr);
    ~TViewerSlideSource() override;
    TViewerSlideSource(const TViewerSlideSource&) = delete;
    TViewerSlideSource& operator=(const TViewerSlideSource&) = delete;
    int FileCount() const override;
    int CurrentIndex() const override;
    bool HasNextEntry() const override;
    bool HasPreviousEntry() const override;
    void ShowNextImage() override;
    void ShowPreviousImage(bool firstPage) override;
    bool ShowImageAtIndex(int index) override;
    QImage Picture() override;
    bool IsLoading() const override;
    void Preload(int index) override;
    QString Problem() override;
    QDateTime DateTaken() override;
    bool StepPage(bool forward) override;
    bool IsArchiveMode() const override;
    bool ArchiveAutoJump() const override;
    bool HasArchiveFolder(bool forward) const override;
    bool GoToArchiveFolder(bool forward, bool wrap) override;

private:
    // The folder the step reaches, -1 for none.
    int ArchiveFolderAfter(bool forward, bool wrap) const;

    TFImageViewer& viewer_;
    const TProgramSettings* settings_;
    QMetaObject::Connection shown_;
    // Stepping back onto a file of several pages: the viewer reads the flag until it shows it.
    bool clearWholeStep_ = false;
};

} // namespace orbipix
