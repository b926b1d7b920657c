// What the viewer benchmarks share: a main window started on scratch folders, photo files that
// can be told apart on the screen, the moment a picture is painted, and a main that runs the
// benchmarks in a QApplication (offscreen unless another platform is set).
#pragma once

#include <cstdlib>
#include <functional>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <benchmark/benchmark.h>

#include "app/mform.h"
#include "imaging/container/ieutils.h"
#include "imaging/view/imagoview.h"
#include "viewer/imageviewer.h"

namespace orbipix::bench {

// The start of a main window whose program, settings and lock folders are made under base,
// with the viewer frame registered.
inline TMFormStart ScratchStart(const QString& base) {
    for (const char* f : {"program", "config", "locks"})
        QDir(base).mkpath(QString::fromUtf8(f));
    TMFormStart start;
    start.ProgramFolder = base + QStringLiteral("/program");
    start.SpecialFolders =
        TSpecialFolders{base + QStringLiteral("/config"), base + QStringLiteral("/config")};
    start.LockFolder = base + QStringLiteral("/locks");
    RegisterViewerFrame();
    return start;
}

// Shows the window and waits for its deferred start: its viewer frame, or nullptr with the
// benchmark marked as failed.
inline TFImageViewer* ShowViewer(TMForm& form, benchmark::State& state) {
    QSignalSpy started(&form, &TMForm::DeferredStartDone);
    // The viewer's benchmarks measure the windowed view, whatever the launch mode says.
    form.WantsFullScreenStart = false;
    form.ShowAtStart();
    started.wait(10000);
    auto* viewer = dynamic_cast<TFImageViewer*>(form.Viewer());
    if (viewer == nullptr)
        state.SkipWithError("no viewer frame");
    return viewer;
}

// Called after each paint event has been delivered, with the widget painted: the moment a
// picture is on the screen, as far as the program can tell.
inline std::function<void(QObject* painted)>& AfterPaint() {
    static std::function<void(QObject*)> hook;
    return hook;
}

class TBenchApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        const bool paint = event->type() == QEvent::Paint;
        const bool result = QApplication::notify(receiver, event);
        if (paint && AfterPaint())
            AfterPaint()(receiver);
        return result;
    }
};

// The colour at the middle of the picture the view holds; invalid while it holds none.
inline QColor MiddleOfPicture(TFImageViewer& viewer) {
    TImagoView& view = *viewer.Imago();
    TIEBitmap* bitmap = view.IEBitmap();
    if (bitmap == nullptr || view.IsEmpty())
        return {};
    const TRGB c = bitmap->GetPixelRGB(bitmap->Width() / 2, bitmap->Height() / 2);
    return QColor(c.r, c.g, c.b);
}

// The picture files of the benchmarks: photo-sized JPEGs (gradients and a grid, so that they
// compress as photos do) with a middle block in a colour of their own, by which the picture on
// the screen is told apart. The colours are SignatureColor(0, 1, ...).
inline QColor SignatureColor(int index) {
    return QColor::fromHsv((index * 30) % 360, 255, 220);
}

// The index of the signature colour c is, or -1.
inline int SignatureOf(const QColor& c, int count) {
    if (!c.isValid())
        return -1;
    for (int i = 0; i < count; ++i) {
        const QColor s = SignatureColor(i);
        if (std::abs(s.red() - c.red()) + std::abs(s.green() - c.green()) +
                std::abs(s.blue() - c.blue()) <
            60)
            return i;
    }
    return -1;
}

inline bool WriteSignaturePhoto(const QString& path, int width, int height, int index) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = uchar((x * 255) / width + index * 31);
            row[3 * x + 1] = uchar((y * 255) / height ^ (x & 16 ? 40 : 0));
            row[3 * x + 2] = uchar(((x ^ y) & 255) + index * 17);
        }
    }
    QPainter painter(&image);
    painter.fillRect(QRect(width * 3 / 8, height * 3 / 8, width / 4, height / 4),
                     SignatureColor(index));
    painter.end();
    return image.save(path, "JPG", 92);
}

inline int RunInApplication(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TBenchApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace orbipix::bench
