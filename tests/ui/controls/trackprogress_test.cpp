// The track bar's jump and keys, the progress dialog's moments and the waiting window, with
// slow fake jobs on workers while the window keeps answering.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/workergate.h"
#include "ui/controls/myprogressdialog.h"
#include "ui/controls/tolvextrackbar.h"
#include "ui/controls/waitingmessagewindow.h"

namespace orbipix {
namespace {

// Drives the widgets with synthetic mouse and key events and the background jobs with a gate. The
// test body runs on the user-interface thread, and QTest::qWaitFor keeps its event loop turning,
// which is how progress and endings from a worker arrive. SlowJob holds each slice at the TSlices
// gate, so a test decides how far the work has got before it cancels, looks at the window or opens
// the gate. TTicker shows that the thread stays free meanwhile, and TEvents counts the dialog's
// callbacks.
struct TShownBar {
    QWidget window;
    TTolvexTrackBar* bar;
    // The window is declared before the bar pointer because it must exist to be the parent here;
    // it also deletes the bar.
    explicit TShownBar(Qt::Orientation o = Qt::Horizontal) : bar(new TTolvexTrackBar(o, &window)) {
        bar->setRange(0, 100);
        if (o == Qt::Horizontal)
            bar->setGeometry(10, 10, 300, 40);
        else
            bar->setGeometry(10, 10, 40, 300);
        window.resize(340, 340);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The point of the channel a fraction of the way along the thumb centre's travel.
    QPoint Along(double fraction) const {
        const QRect thumb = bar->ThumbRect(), channel = bar->ChannelRect();
        if (bar->orientation() == Qt::Horizontal) {
            // The thumb's centre stops half a thumb short of either end. With a channel from 10,
            // 280 wide, and a thumb of 20, it travels from 20 to 280, and a quarter of the way is
            // 20 + 65 = 85. left() + width() is used since QRect::right() is one less.
            const int half = thumb.width() / 2;
            const int start = channel.left() + half, end = channel.left() + channel.width() - half;
            return QPoint(start + int(std::lround((end - start) * fraction)), thumb.center().y());
        }
        const int half = thumb.height() / 2;
        const int start = channel.top() + half, end = channel.top() + channel.height() - half;
        return QPoint(thumb.center().x(), start + int(std::lround((end - start) * fraction)));
    }
};

TEST(TolvexTrackBar, ClickJumpsAndThenDrags) {
    TShownBar s;
    s.bar->setValue(0);
    const QPoint quarter = s.Along(0.25);
    QTest::mousePress(s.bar, Qt::LeftButton, Qt::NoModifier, quarter);
    EXPECT_EQ(s.bar->value(), 25);
    // The press has taken hold of the thumb as well as moved the value, so the move that follows
    // drags it without a second press.
    EXPECT_TRUE(s.bar->isSliderDown());
    QTest::mouseMove(s.bar, s.Along(0.5));
    EXPECT_NEAR(s.bar->value(), 50, 1);
    QTest::mouseRelease(s.bar, Qt::LeftButton, Qt::NoModifier, s.Along(0.5));
    EXPECT_FALSE(s.bar->isSliderDown());
}

TEST(TolvexTrackBar, VerticalBarJumpsToo) {
    TShownBar s(Qt::Vertical);
    // Along counts from the top, so 0.75 means 75 only with the minimum there; otherwise the same
    // point would be 25.
    ASSERT_TRUE(s.bar->invertedAppearance()); // the minimum at the top
    s.bar->setValue(100);
    const QPoint p = s.Along(0.75);
    QTest::mousePress(s.bar, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(s.bar, Qt::LeftButton, Qt::NoModifier, p);
    EXPECT_EQ(s.bar->value(), 75);
}

TEST(TolvexTrackBar, ReservedTagPagesInstead) {
    TShownBar s;
    s.bar->SetTag(kTrackBarPlainTag);
    s.bar->setPageStep(10);
    s.bar->setValue(0);
    // With this tag the click adds one page step, 0 + 10, where an untagged bar would jump to 75.
    QTest::mouseClick(s.bar, Qt::LeftButton, Qt::NoModifier, s.Along(0.75));
    EXPECT_EQ(s.bar->value(), 10);
}

TEST(TolvexTrackBar, KeysMoveByLineAndPageSize) {
    TShownBar s;
    s.bar->SetLineSize(3);
    s.bar->SetPageSize(20);
    s.bar->setFocus();
    // Down and Page Down raise the value, the other way from a QAbstractSlider at its defaults.
    // Steps past an end are clamped: 95 + 20 stops at 100 and 1 - 3 at 0.
    const struct {
        Qt::Key key;
        int from, to;
    } cases[] = {
        {Qt::Key_Right, 50, 53},     {Qt::Key_Down, 50, 53},     {Qt::Key_Left, 50, 47},
        {Qt::Key_Up, 50, 47},        {Qt::Key_PageDown, 50, 70}, {Qt::Key_PageUp, 50, 30},
        {Qt::Key_PageDown, 95, 100}, {Qt::Key_Left, 1, 0},       {Qt::Key_Home, 50, 0},
        {Qt::Key_End, 50, 100},
    };
    for (const auto& c : cases) {
        s.bar->setValue(c.from);
        QTest::keyClick(s.bar, c.key);
        EXPECT_EQ(s.bar->value(), c.to) << c.key << " from " << c.from;
    }
    // A fresh bar has the classic defaults.
    TTolvexTrackBar plain;
    EXPECT_EQ(plain.Max(), 10);
    EXPECT_EQ(plain.LineSize(), 1);
    EXPECT_EQ(plain.PageSize(), 2);
}

TEST(TolvexTrackBar, MouseEnterRaisesTheEventAndHidesFocusCues) {
    TShownBar s;
    int entered = 0;
    s.bar->OnMouseEnter = [&](QObject* sender) { entered += sender == s.bar; };
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QApplication::sendEvent(s.bar, &enter);
    EXPECT_EQ(entered, 1);
    EXPECT_TRUE(s.bar->FocusCuesHidden());
    s.bar->setFocus();
    QTest::keyClick(s.bar, Qt::Key_Right);
    EXPECT_FALSE(s.bar->FocusCuesHidden());
}

struct TEvents {
    int shows = 0, cancels = 0, closes = 0;
    void Attach(TMyProgressDialog& d) {
        d.OnShow = [this](QObject*) { ++shows; };
        d.OnCancel = [this](QObject*) { ++cancels; };
        d.OnClose = [this](QObject*) { ++closes; };
    }
};

TEST(MyProgressDialog, ClosesAtTheMaximumWithoutCancel) {
    TMyProgressDialog dialog;
    TEvents events;
    events.Attach(dialog);
    dialog.LabelCaption = QStringLiteral("Saving pictures");
    dialog.ShowDialog(true, nullptr);
    ASSERT_TRUE(dialog.Showing());
    ASSERT_TRUE(dialog.Window());
    EXPECT_EQ(dialog.Window()->windowTitle(), QStringLiteral("Process"));
    EXPECT_TRUE(dialog.Window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog.CancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dialog.Label()->text(), QStringLiteral("Saving pictures"));
    // The button's right edge is the bar's; the bar is 18 high, the button 85 x 25.
    const QRect bar = dialog.Bar()->geometry(), button = dialog.CancelButton()->geometry();
    EXPECT_EQ(bar.right(), button.right());
    EXPECT_EQ(bar.height(), 18);
    EXPECT_EQ(button.size(), QSize(85, 25));
    // QRect::bottom() is the last row inside, so the 1 steps below it: a bar with its top at 30
    // ends in row 47, and a gap of 15 puts the button at 63.
    EXPECT_EQ(button.top(), bar.bottom() + 1 + 15);
    EXPECT_EQ(dialog.Window()->height(), button.bottom() + 1 + 13);
    dialog.SetValue(40);
    EXPECT_EQ(dialog.Bar()->ShownText(), QStringLiteral("40%"));
    // A second show while showing does nothing.
    QDialog* window = dialog.Window();
    dialog.ShowDialog(true, nullptr);
    EXPECT_EQ(dialog.Window(), window);
    // A value past the maximum closes the dialog too, and this counts as a close but not as a
    // cancel.
    dialog.SetValue(150);
    EXPECT_FALSE(dialog.Showing());
    EXPECT_EQ(events.shows, 1);
    EXPECT_EQ(events.cancels, 0);
    EXPECT_EQ(events.closes, 1);
}

TEST(MyProgressDialog, EveryEarlyCloseCancelsOnce) {
    for (int way = 0; way < 3; ++way) {
        TMyProgressDialog dialog;
        TEvents events;
        events.Attach(dialog);
        dialog.ShowDialog(true, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.Window()));
        // Below the maximum, so the close that follows is an early one. Closing after a cancel
        // must not raise the cancel again, hence exactly 1 of each.
        dialog.SetValue(40);
        if (way == 0)
            QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
        else if (way == 1)
            QTest::keyClick(dialog.Window(), Qt::Key_Escape);
        else
            dialog.Window()->close(); // the window's close button
        EXPECT_FALSE(dialog.Showing()) << way;
        EXPECT_EQ(events.cancels, 1) << way;
        EXPECT_EQ(events.closes, 1) << way;
    }
}

TEST(MyProgressDialog, SpaceBarDoesNothing) {
    TMyProgressDialog dialog;
    TEvents events;
    events.Attach(dialog);
    dialog.ShowDialog(true, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.Window()));
    dialog.CancelButton()->setFocus();
    // Space normally presses a focused push button, so the key goes straight to Cancel to show
    // that here it does not.
    QTest::keyClick(dialog.CancelButton(), Qt::Key_Space);
    EXPECT_TRUE(dialog.Showing());
    EXPECT_EQ(events.cancels, 0);
    dialog.SetValue(dialog.MaxValue);
}

// The slices of a job, each held at the gate until the test lets it through; done counts the
// slices ended.
struct TSlices {
    test::TWorkerGate gate;
    std::atomic<int> done{0};
};

// A job of slices that checks for a cancel between them (a held slice ends at a cancel too).
TBackgroundJob::TWork SlowJob(TSlices& slices, int total) {
    // The work keeps a reference to the slices, so they must outlive the worker. The tests declare
    // them before the job, whose destructor then runs first and joins.
    return [&slices, total](TBackgroundJob& job) {
        for (int i = 0; i < total && !job.Cancelled(); ++i) {
            // The condition frees the slice on a cancel. Without it a cancelled job would wait at
            // the gate until the test opened it, and a destructor joining the worker would hang.
            slices.gate.Hold([&job] { return job.Cancelled(); });
            if (job.Cancelled())
                break;
            slices.done.fetch_add(1);
            // Whole per cents, rounded down: 5 slices give 20, 40 and so on to 100, while the
            // first of 500 gives 0.
            job.ReportProgress((i + 1) * 100 / total);
        }
    };
}

// Counts timer ticks on the user-interface thread: they only come while it is free.
struct TTicker {
    QTimer timer;
    int ticks = 0;
    TTicker() {
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start(10);
    }
};

TEST(RunWithProgress, WorkRunsOnAWorkerAndTheBarFollows) {
    TMyProgressDialog dialog;
    TEvents events;
    events.Attach(dialog);
    TSlices slices;
    TBackgroundJob job;
    // cancelled starts as true so that the false expected at the end can only come from the
    // callback.
    bool finished = false, cancelled = true;
    TTicker ticker;
    QWidget owner;
    owner.show();
    constexpr int kSlices = 5;
    RunWithProgress(dialog, job, &owner, true, SlowJob(slices, kSlices), [&](bool c) {
        finished = true;
        cancelled = c;
    });
    ASSERT_TRUE(dialog.Showing());
    // The call returned at once: the window answers while the work is held on its worker.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slices.gate.Holding() == 1; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticker.ticks >= 3; }, 10000));
    EXPECT_EQ(slices.done.load(), 0);
    // Slice by slice, the bar follows on the window's thread.
    for (int k = 1; k < kSlices; ++k) {
        SCOPED_TRACE(k);
        slices.gate.Pass();
        // Once the next slice is held too, exactly k have ended and nothing moves until the next
        // pass. The loop stops at 4, since after the fifth slice nobody would be left at the gate.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return slices.done.load() == k && slices.gate.Holding() == 1; }, 10000));
        // done is raised before the progress is reported, and the report reaches the bar through
        // the event loop, so the position is waited for: 20 after the first slice.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return dialog.Bar()->Position() == k * 100 / kSlices; }, 10000))
            << dialog.Bar()->Position();
        EXPECT_TRUE(dialog.Showing());
    }
    slices.gate.Open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 30000));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(slices.done.load(), kSlices);
    EXPECT_FALSE(dialog.Showing());
    EXPECT_EQ(events.cancels, 0);
    EXPECT_EQ(events.closes, 1);
}

TEST(RunWithProgress, CancelStopsTheWork) {
    TMyProgressDialog dialog;
    TEvents events;
    events.Attach(dialog);
    TSlices slices;
    TBackgroundJob job;
    bool finished = false, cancelled = false;
    RunWithProgress(dialog, job, nullptr, true, SlowJob(slices, 500), [&](bool c) {
        finished = true;
        cancelled = c;
    });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.Window()));
    for (int k = 1; k <= 2; ++k) {
        slices.gate.Pass();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return slices.done.load() == k && slices.gate.Holding() == 1; }, 10000));
    }
    // Two slices are through and the third is held when Cancel is clicked, so the count must stay
    // at 2.
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.Showing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(finished); }, 10000));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(slices.done.load(), 2);
    EXPECT_EQ(events.cancels, 1);
    // The caller's own handler is back in place afterwards.
    dialog.ShowDialog(true, nullptr);
    // Closing this second show early counts as a cancel too, and it reaches the handler of TEvents
    // only if the run has given it back: 1 + 1 = 2.
    dialog.Window()->close();
    EXPECT_EQ(events.cancels, 2);
}

TEST(RunWithProgress, UncancellableWorkHasTheButtonDisabled) {
    TMyProgressDialog dialog;
    TSlices slices;
    TBackgroundJob job;
    bool finished = false;
    RunWithProgress(dialog, job, nullptr, false, SlowJob(slices, 3),
                    [&](bool) { finished = true; });
    ASSERT_TRUE(dialog.CancelButton());
    EXPECT_FALSE(dialog.CancelButton()->isEnabled());
    slices.gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(finished); }, 10000));
    EXPECT_FALSE(dialog.Showing());
}

// A job still busy runs nothing more, and its end still comes once.
TEST(BackgroundJob, AJobStillBusyStartsNothingMore) {
    TBackgroundJob job;
    test::TWorkerGate gate;
    int ended = 0;
    // Held without a condition, this work ends only when the gate opens, so the job is still busy
    // at the second Start.
    ASSERT_TRUE(job.Start([&](TBackgroundJob&) { gate.Hold(); }, [&](bool) { ++ended; }));
    bool ran = false;
    // Neither the work nor the end callback of the refused Start may run, so ended stops at 1.
    EXPECT_FALSE(job.Start([&](TBackgroundJob&) { ran = true; }, [&](bool) { ++ended; }));
    gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job.Running() && ended > 0; }, 10000));
    EXPECT_FALSE(ran);
    EXPECT_EQ(ended, 1);
}

TEST(BackgroundJob, DestroyingARunningJobCancelsAndJoins) {
    TSlices slices;
    bool finished = false;
    {
        // The job lives in an inner scope, so its destructor runs with the second slice still at
        // the gate while slices and finished are still alive.
        TBackgroundJob job;
        job.Start(SlowJob(slices, 1000), [&](bool) { finished = true; });
        slices.gate.Pass();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return slices.done.load() == 1 && slices.gate.Holding() == 1; }, 10000));
        EXPECT_FALSE(job.Start(SlowJob(slices, 1), {}));
    }
    // The held slice ended at the cancel, and none followed.
    EXPECT_EQ(slices.done.load(), 1);
    // Whatever the job had posted back is delivered now, and none of it is the end.
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished);
}

TEST(WaitingMessageWindow, ShownWhileTheWorkRunsAndClosedAfter) {
    QWidget owner;
    owner.show();
    TSlices slices;
    TBackgroundJob job;
    bool finished = false;
    TTicker ticker;
    RunWithWaitingWindow(&owner, QStringLiteral("Deleting the file ..."), job, SlowJob(slices, 10),
                         [&](bool) { finished = true; });
    // Held on its worker, the work leaves the window's thread free.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slices.gate.Holding() == 1; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticker.ticks >= 3; }, 10000));
    auto windows = owner.findChildren<TWaitingMessageWindow*>();
    ASSERT_EQ(windows.size(), 1u);
    TWaitingMessageWindow* window = windows.front();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->MessageLabel->text(), QStringLiteral("Deleting the file ..."));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Message"));
    EXPECT_EQ(window->size(), QSize(348, 55));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    // Esc does not close it while the work runs.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    slices.gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(finished); }, 10000));
    EXPECT_EQ(slices.done.load(), 10);
    // The window may be deleted only after the end callback has run, so its going is waited for
    // separately.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bool(owner.findChildren<TWaitingMessageWindow*>().isEmpty()); }, 5000));
}

TEST(WaitingMessageWindow, CentredOnTheChosenMonitor) {
    TWaitingMessageWindow window;
    EXPECT_EQ(window.MonitorIndex, 0);
    EXPECT_EQ(window.MessageLabel->geometry().topLeft(), QPoint(2, 20));
    window.show();
    // Within a window frame's width of the centre.
    const QRect area = QGuiApplication::screens().front()->availableGeometry();
    // geometry() leaves out the frame, so the centre can be off by some pixels; the sum across and
    // down is limited, and 3 with 5 still passes.
    EXPECT_LE((window.geometry().center() - area.center()).manhattanLength(), 8);
    window.close();
    // An index naming no monitor falls back to the owner's or the primary one.
    TWaitingMessageWindow other;
    // No monitor has this index on a machine with up to seven, and with no owner given the primary
    // one is expected.
    other.MonitorIndex = 7;
    other.show();
    EXPECT_LE(
        (other.geometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center())
            .manhattanLength(),
        8);
}

} // namespace
} // namespace orbipix
