// The viewer's animated-picture control "GifPic": plays a GIF of two or more frames with the
// animation painter, centred on the viewer's background, at its size or fitted to the control. The
// painter's thread times the frames and builds them; every paint step runs here, on the
// user-interface thread. Clearing the control (or destroying it) stops the painter and waits for
// its thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

namespace orbipix {

class TGIFImage;
class TGIFPainter;

// How the animation is laid into the control: at its size, shrunk to fit when it is larger than
// the control, or fitted both ways (enlarged too), keeping its proportions in both fits.
enum class TGifFit { ActualSize, FitLarge, Stretch };

class TGifPic : public QWidget {
    Q_OBJECT
public:
    explicit TGifPic(QWidget* parent = nullptr);
    ~TGifPic() override;

    // Loads the file and starts playing it; false (and nothing shown) when it cannot be read.
    bool PlayGifFile(const QString& fileName);
    // Reads the file on a worker and plays it once read; Loaded tells how it went. A later load
    // or clear makes the read's result be dropped.
    void LoadGifFile(const QString& fileName);
    // A read started by LoadGifFile has not reported yet.
    bool IsLoading() const { return !loadingFile_.isEmpty(); }
    const QString& LoadingFile() const { return loadingFile_; }
    // Stops the animation, waits for the painter's thread and forgets the picture.
    void ClearGifPicture();
    // Plays the picture again from its first frame; false when nothing plays.
    bool Restart();
    // The file playing; empty when none.
    const QString& GifFile() const { return gifFile_; }
    bool IsPlaying() const { return painter_ != nullptr; }
    void SetBackground(const QColor& color) { background_ = color; }
    // What the painter has drawn so far (the picture's size).
    const QImage& Canvas() const { return canvas_; }
    // Kept across a restart; a new file takes the fit set before it is loaded.
    void SetFit(TGifFit fit);
    TGifFit Fit() const { return fit_; }
    bool IsStretched() const { return fit_ == TGifFit::Stretch; }
    // Where the picture lies in the control (empty when nothing plays).
    QRect PictureRect() const;
    // Given to each painter started from now on: called on its thread as a wait between frames
    // begins, with the wait's length in ms, so that the delays asked for can be seen.
    std::function<void(int64_t)> OnPainterWait;

signals:
    // A frame was drawn (after the step has finished).
    void FramePainted(int frame);
    // A read started by LoadGifFile ended: true when the picture now plays.
    void Loaded(bool playing);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<TGIFImage> picture_;
    std::unique_ptr<TGIFPainter> painter_;
    QImage canvas_;
    QString gifFile_;
    QColor background_ = Qt::black;
    TGifFit fit_ = TGifFit::FitLarge;
    bool Play(std::unique_ptr<TGIFImage> picture, const QString& fileName);
    void ReapReaders(bool all);
    struct TReader {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    // Readers are never waited for on a step, only reaped once done (and at destruction).
    std::vector<TReader> readers_;
    QString loadingFile_;
    uint64_t loadGeneration_ = 0;
};

} // namespace orbipix
