// What the slide show needs of the viewer: its file list, stepping through it, and the picture
// it shows now. The viewer loads every slide; the show copies it.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

namespace orbipix {

class TFImageViewer;

class TSlideSource {
public:
    virtual ~TSlideSource() = default;
    virtual int FileCount() const = 0;
    virtual int CurrentIndex() const = 0;
    virtual bool HasNextEntry() const = 0;
    virtual bool HasPreviousEntry() const = 0;
    // Steps with wrapping at the ends; the new picture is shown when these return.
    virtual void ShowNextImage() = 0;
    virtual void ShowPreviousImage() = 0;
    virtual bool ShowImageAtIndex(int index) = 0;
    // The picture shown now (24 bits per pixel).
    virtual QImage Picture() = 0;
    // When the shown photo was taken (EXIF), else the file's time; invalid when unknown.
    virtual QDateTime DateTaken() = 0;
};

// The viewer frame as the show's source.
class TViewerSlideSource : public TSlideSource {
public:
    explicit TViewerSlideSource(TFImageViewer& viewer) : viewer_(viewer) {}
    int FileCount() const override;
    int CurrentIndex() const override;
    bool HasNextEntry() const override;
    bool HasPreviousEntry() const override;
    void ShowNextImage() override;
    void ShowPreviousImage() override;
    bool ShowImageAtIndex(int index) override;
    QImage Picture() override;
    QDateTime DateTaken() override;

private:
    TFImageViewer& viewer_;
};

} // namespace orbipix
