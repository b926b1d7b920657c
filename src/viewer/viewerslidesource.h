// The viewer frame as the slide show's source.
#pragma once

#include <QMetaObject>

#include "slideshow/slidesource.h"

namespace orbipix {

class TFImageViewer;
class TProgramSettings;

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
    void SetSlideMaker(std::function<QImage(const QImage& picture)> make, int tag) override;
    QImage ReadySlide(int tag) override;
    bool ReloadForSlide() override;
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
