// How long the window's thread stops answering while the viewer writes a 24-megapixel photo:
// Save As of the shown JPEG to a new JPEG (the name typed into the save dialog), and the
// lossless turn (Ctrl+Shift+R) written back into the file. A 1 ms timer runs throughout; the
// figure is the longest gap between two of its ticks from the moment the command is given (the
// dialog accepted) until the file is written and the viewer has taken it in. Offscreen.
#include <algorithm>
#include <vector>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "app/commandtable.h"
#include "app/mform.h"
#include "imaging/view/imagoview.h"
#include "viewer/imageviewer.h"
#include "viewerbench.h"

namespace {

using namespace orbipix;

// The longest gap between ticks of a 1 ms timer that ends after `from` (milliseconds of clock).
class TStallMeter {
public:
    TStallMeter() {
        clock_.start();
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (from_ >= 0 && now > from_)
                longest_ = std::max(longest_, now - std::max(last_, from_));
            last_ = now;
        });
        timer_.start();
    }
    void StartNow() {
        from_ = clock_.nsecsElapsed();
        longest_ = 0;
    }
    double LongestMs() const { return longest_ / 1e6; }

private:
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 last_ = 0;
    qint64 from_ = -1;
    qint64 longest_ = 0;
};

struct TPhotoWindow {
    QTemporaryDir root;
    QString folder;
    std::unique_ptr<TMForm> form;
    TFImageViewer* viewer = nullptr;

    bool Open(benchmark::State& state) {
        folder = root.filePath(QStringLiteral("photos")) + QLatin1Char('/');
        QDir().mkpath(folder);
        if (!bench::WriteSignaturePhoto(folder + QStringLiteral("photo.jpg"), 6000, 4000, 0)) {
            state.SkipWithError("cannot write the photo");
            return false;
        }
        TMFormStart start = bench::ScratchStart(root.path());
        start.CommandLinePath = folder + QStringLiteral("photo.jpg");
        form = std::make_unique<TMForm>(start);
        viewer = bench::ShowViewer(*form, state);
        if (!viewer)
            return false;
        QTest::qWait(500);
        viewer->CompletePendingRender();
        return true;
    }
    // Lets the window run for ms milliseconds.
    static void Run(int ms) { QTest::qWait(ms); }
};

void BM_SaveAsJpeg24MP(benchmark::State& state) {
    TPhotoWindow w;
    if (!w.Open(state))
        return;
    TStallMeter meter;
    std::vector<double> stalls;
    int round = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("copy%1.jpg").arg(round++);
        const QString target = w.folder + name;
        // The dialog is answered as a user does; the meter starts as it is accepted.
        auto* driver = new QTimer(qApp);
        driver->setInterval(20);
        QObject::connect(driver, &QTimer::timeout, [driver, name, &meter] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* edit =
                dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!edit || !dialog->isVisible())
                return;
            driver->stop();
            driver->deleteLater();
            edit->setText(name);
            meter.StartNow();
            QTest::keyClick(edit, Qt::Key_Return);
        });
        driver->start();
        w.form->Commands().Run(TViewerCommand::SaveAs);
        if (!QTest::qWaitFor([&] { return QFileInfo::exists(target); }, 60000)) {
            state.SkipWithError("the file was not written");
            return;
        }
        TPhotoWindow::Run(300);
        stalls.push_back(meter.LongestMs());
        state.SetIterationTime(meter.LongestMs() / 1000);
    }
    state.counters["longest_stall_ms"] = *std::max_element(stalls.begin(), stalls.end());
}
BENCHMARK(BM_SaveAsJpeg24MP)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LosslessTurn24MP(benchmark::State& state) {
    TPhotoWindow w;
    if (!w.Open(state))
        return;
    TStallMeter meter;
    std::vector<double> stalls;
    const QString photo = w.folder + QStringLiteral("photo.jpg");
    for (auto _ : state) {
        const QDateTime before = QFileInfo(photo).lastModified();
        meter.StartNow();
        QTest::keyClick(w.viewer->Imago(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        if (!QTest::qWaitFor([&] { return QFileInfo(photo).lastModified() != before; }, 60000)) {
            state.SkipWithError("the file was not turned");
            return;
        }
        TPhotoWindow::Run(500);
        stalls.push_back(meter.LongestMs());
        state.SetIterationTime(meter.LongestMs() / 1000);
    }
    state.counters["longest_stall_ms"] = *std::max_element(stalls.begin(), stalls.end());
}
BENCHMARK(BM_LosslessTurn24MP)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return orbipix::bench::RunInApplication(argc, argv);
}
