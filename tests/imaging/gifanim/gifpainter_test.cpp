// The animation painter's run: loop counts, the frame a second pass starts at, the delays it
// computes, disposal to the background, and a threaded painter that waits without end (speed 0)
// yet stops at once.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "imaging/gifanim/gifimage.h"
#include "imaging/gifanim/gifpainter.h"

namespace orbipix {
namespace {

// Three 2 x 2 frames on a 4 x 2 screen, colour index i + 1; the second carries the loop count.
std::unique_ptr<TGIFImage> Picture(int loops, const int delays[3], int disposal = 1) {
    auto picture = std::make_unique<TGIFImage>();
    picture->GlobalColorMap().SetColors({0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    for (int i = 0; i < 3; ++i) {
        auto frame = std::make_unique<TGIFSubImage>(picture.get());
        frame->SetBounds(i == 2 ? 2 : 0, 0, 2, 2);
        if (i == 1) {
            auto loop = std::make_unique<TGIFAppExtNSLoop>(frame.get());
            loop->Loops = loops;
            frame->AddExtension(std::move(loop));
        }
        auto gce = std::make_unique<TGIFGraphicControlExtension>(frame.get());
        gce->SetDelay(delays[i]);
        gce->SetDisposal(disposal);
        frame->AddExtension(std::move(gce));
        std::fill(frame->Pixels(), frame->Pixels() + 4, uint8_t(i + 1));
        picture->AddFrame(std::move(frame));
    }
    return picture;
}

TEST(GifPainter, LoopsDelaysAndTheFrameASecondPassStartsAt) {
    const int delays[3] = {0, 2, 150};
    struct Case {
        const char* name;
        int loops;
        TGIFDrawFlags options;
        std::vector<int> frames;
    } cases[] = {
        {"three loops", 3, TGIFDrawFlags(dfThreaded | dfAnimate | dfLoop), {0, 1, 2, 1, 2, 1, 2}},
        {"without dfLoop once", 3, TGIFDrawFlags(dfThreaded | dfAnimate), {0, 1, 2}},
        {"not animated: the first frame", 3, TGIFDrawFlags(dfThreaded), {0}},
    };
    for (const Case& c : cases) {
        auto picture = Picture(c.loops, delays);
        QImage canvas(4, 2, QImage::Format_ARGB32);
        canvas.fill(0);
        TGIFPainter painter(*picture, c.options, &canvas, canvas.rect());
        painter.AnimationSpeed = -1;
        std::vector<int> frames, waits;
        painter.OnFramePainted = [&](TGIFPainter& p) {
            frames.push_back(p.ActiveFrame());
            waits.push_back(p.DelayUnits() * DelayUnitMs);
        };
        painter.Execute();
        EXPECT_EQ(frames, c.frames) << c.name;
        // 0 waits 10 units, 2 is raised to 3; a threaded painter keeps long delays.
        const int want[3] = {120, 36, 1800};
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(waits[i], want[frames[i]]) << c.name << " frame " << i;
    }
}

TEST(GifPainter, DisposalToTheBackgroundShowsWhatLayUnder) {
    const int delays[3] = {1, 1, 1};
    auto picture = Picture(0, delays, 2);
    QImage canvas(4, 2, QImage::Format_ARGB32);
    canvas.fill(qRgb(9, 9, 9));
    TGIFPainter painter(*picture, TGIFDrawFlags(ViewerDrawFlags & ~(dfLoop | dfLoopForever)),
                        &canvas, canvas.rect());
    painter.AnimationSpeed = -1;
    std::vector<QRgb> left, right;
    painter.OnFramePainted = [&](TGIFPainter&) {
        left.push_back(canvas.pixel(0, 0));
        right.push_back(canvas.pixel(3, 1));
    };
    painter.Execute();
    // Each frame shows for its delay; the next one is drawn on the background again.
    EXPECT_EQ(left, (std::vector<QRgb>{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(9, 9, 9)}));
    EXPECT_EQ(right, (std::vector<QRgb>{qRgb(9, 9, 9), qRgb(9, 9, 9), qRgb(0, 0, 255)}));
}

TEST(GifPainter, ThreadedPainterAtSpeedZeroWaitsUntilStopped) {
    const int delays[3] = {5, 5, 5};
    auto picture = Picture(0, delays);
    QImage canvas(4, 2, QImage::Format_ARGB32);
    std::mutex mutex;
    std::condition_variable changed;
    int painted = 0;
    std::vector<int64_t> waits; // each with the frames painted before it
    std::vector<int> paintedBefore;
    auto painter = std::make_unique<TGIFPainter>(*picture, ViewerDrawFlags, &canvas, canvas.rect());
    painter->AnimationSpeed = 0;
    painter->OnFramePainted = [&](TGIFPainter&) {
        const std::lock_guard lock(mutex);
        ++painted;
        changed.notify_all();
    };
    painter->OnWait = [&](int64_t ms) {
        const std::lock_guard lock(mutex);
        waits.push_back(ms);
        paintedBefore.push_back(painted);
        changed.notify_all();
    };
    painter->Start();
    {
        // The first frame, then a wait without end.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] {
            return painted > 1 || (!waits.empty() && paintedBefore.back() > 0);
        }));
        EXPECT_EQ(waits.back(), -1);
        EXPECT_EQ(painted, 1);
    }
    painter.reset(); // stops and joins: a wait that Stop did not wake would hang here
    EXPECT_EQ(painted, 1);
    EXPECT_EQ(waits.back(), -1);
}

} // namespace
} // namespace orbipix
