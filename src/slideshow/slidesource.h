// What the slide show needs of the viewer: its file list, stepping through it, and the picture
// it shows now. The viewer loads every slide; the show copies it.
#pragma once

#include <QDateTime>
#include <QImage>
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
    // Steps with wrapping at the ends; the new picture is shown when these return. A file of
    // several pages reached by stepping back opens at its first page when firstPage is set,
    // else at its last.
    virtual void ShowNextImage() = 0;
    virtual void ShowPreviousImage(bool firstPage) = 0;
    virtual bool ShowImageAtIndex(int index) = 0;
    // The picture shown now, with its transparency (ARGB) where it has any.
    virtual QImage Picture() = 0;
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
    explicit TViewerSlideSource(TFImageViewer& viewer, const TProgramSettings* settings = nullptr)
        : viewer_(viewer), settings_(settings) {}
    int FileCount() const override;
    int CurrentIndex() const override;
    bool HasNextEntry() const override;
    bool HasPreviousEntry() const override;
    void ShowNextImage() override;
    void ShowPreviousImage(bool firstPage) override;
    bool ShowImageAtIndex(int index) override;
    QImage Picture() override;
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
};

} // namespace orbipix
