#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/io/multi/iemio.h"
#include "ui/thumbgrid/imagomview.h"

namespace orbipix {
namespace {

// Each parameter set is told apart by its JPEG quality (a save option).
std::vector<int32_t> Qualities(TImagoMIO& mio) {
    std::vector<int32_t> q;
    for (int32_t i = 0; i < mio.ParamsCount(); ++i)
        q.push_back(mio.GetParams(i)->JPEG_Quality);
    return q;
}
void Number(TImagoMIO& mio) {
    for (int32_t i = 0; i < mio.ParamsCount(); ++i)
        mio.GetParams(i)->JPEG_Quality = 10 + i;
}

TEST(MultiImageIO, ParametersFollowTheGridsChanges) {
    TImagoMView grid;
    grid.AppendImages(5);
    TImagoMIO mio;
    mio.SetAttachedMView(&grid);
    ASSERT_EQ(mio.ParamsCount(), 5);
    Number(mio);
    grid.InsertImage(5); // at the end: takes the last one's save options
    EXPECT_EQ(Qualities(mio), (std::vector<int32_t>{10, 11, 12, 13, 14, 14}));
    grid.InsertImage(1); // inside: takes the options of the one it pushes on
    EXPECT_EQ(Qualities(mio), (std::vector<int32_t>{10, 11, 11, 12, 13, 14, 14}));
    Number(mio);
    grid.DeleteImage(0);
    EXPECT_EQ(Qualities(mio), (std::vector<int32_t>{11, 12, 13, 14, 15, 16}));
    grid.MoveImage(0, 3);
    EXPECT_EQ(Qualities(mio), (std::vector<int32_t>{12, 13, 14, 11, 15, 16}));
    grid.AppendImages(3); // one report for three images
    EXPECT_EQ(mio.ParamsCount(), grid.ImageCount());
    EXPECT_EQ(mio.GetParams(grid.ImageCount()), nullptr);
    EXPECT_EQ(mio.GetParams(-1), nullptr);

    mio.GetParams(0)->JPEG_Quality = 77;
    mio.CopyFirstParamsToAll();
    for (int32_t q : Qualities(mio))
        EXPECT_EQ(q, 77);
}

TEST(MultiImageIO, MovesFollowTheGridExactly) {
    TImagoMView grid;
    grid.AppendImages(4);
    TImagoMIO mio;
    mio.SetAttachedMView(&grid);
    Number(mio);
    // Each image of the grid carries the number of its parameter set as its tag: after every
    // move the two orders must agree.
    for (const auto& [from, to] : {std::pair{0, 2}, {3, 0}, {1, 1}, {2, 3}, {0, 9}, {7, 1}}) {
        Number(mio);
        for (int32_t i = 0; i < grid.ImageCount(); ++i)
            grid.SetImageTag(i, 10 + i);
        grid.MoveImage(from, to);
        std::vector<int32_t> tags;
        for (int32_t i = 0; i < grid.ImageCount(); ++i)
            tags.push_back(grid.GetImageTag(i));
        EXPECT_EQ(Qualities(mio), tags) << from << " to " << to;
    }
}

// Pages of fixed sizes, handed over one after the other.
class TFakePages : public IPageSource {
public:
    bool Acquire(int api, TIETWainParams& params, TIOProgressRecord& progress,
                 const std::function<void(TIEBitmap&, TIOParamsVals&)>& page) override {
        lastApi = api;
        for (const auto& [w, h, dpiX, dpiY] : sizes) {
            TIEBitmap bitmap(w, h, ie24RGB);
            TIOParamsVals p;
            p.DpiX = dpiX;
            p.DpiY = dpiY;
            p.Width = w;
            p.Height = h;
            page(bitmap, p);
        }
        return true;
    }
    std::vector<std::tuple<int, int, int, int>> sizes;
    int lastApi = -1;
};

TEST(MultiImageIO, AcquiredPagesGoInAtTheSelectedImage) {
    TImagoMView grid;
    grid.AppendImages(5);
    grid.SetSelectedImage(2);
    TFakePages pages;
    // Three pages, and one of 4 x 4 that is ignored; 4 x 10 is a page.
    pages.sizes = {{20, 30, 300, 300}, {4, 4, 300, 300}, {4, 10, 300, 300}, {40, 20, 300, 300}};
    TImagoMIO mio(&pages);
    mio.SetAttachedMView(&grid);
    ASSERT_TRUE(mio.AcquireImages(1));
    EXPECT_EQ(pages.lastApi, 1);
    ASSERT_EQ(grid.ImageCount(), 8);
    EXPECT_EQ(mio.ParamsCount(), 8);
    const std::pair<int, int> expected[] = {{20, 30}, {4, 10}, {40, 20}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(grid.GetImageTag(2 + i), 100) << i;
        TIEBitmap* stored = grid.GetImageBitmap(2 + i);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->Width(), expected[i].first) << i;
        EXPECT_EQ(stored->Height(), expected[i].second) << i;
        grid.ReleaseImageBitmap(stored, false);
        EXPECT_EQ(mio.GetParams(2 + i)->DpiX, 300) << i;
    }
    EXPECT_NE(grid.GetImageTag(5), 100);

    // Taken over by the handler: nothing is inserted.
    mio.OnAcquireBitmap = [](void*, TIEBitmap&, bool& handled, TIOParamsVals*&) { handled = true; };
    ASSERT_TRUE(mio.AcquireImages(0));
    EXPECT_EQ(grid.ImageCount(), 8);
    // Busy: returns at once.
    mio.OnAcquireBitmap = nullptr;
    mio.SetBusy(true);
    pages.lastApi = -1;
    EXPECT_TRUE(mio.AcquireImages(0));
    EXPECT_EQ(pages.lastApi, -1);
}

TEST(MultiImageIO, UnequalResolutionsAreMadeSquare) {
    struct Case {
        int w, h, dpiX, dpiY;
        int width, height, dpi;
    };
    for (const Case& c : {Case{200, 100, 300, 150, 200, 200, 300}, // landscape: height grows
                          Case{100, 200, 150, 300, 200, 200, 300},
                          Case{100, 200, 300, 100, 33, 200, 100}, // portrait: width, truncated
                          Case{100, 50, 0, 300, 100, 50, 0}}) {
        for (bool filtered : {false, true}) {
            TIEBitmap page(c.w, c.h, ie24RGB);
            TIOParamsVals p;
            p.DpiX = c.dpiX;
            p.DpiY = c.dpiY;
            AdjustPageDpi(page, p, filtered);
            EXPECT_EQ(page.Width(), c.width) << c.w << "x" << c.h;
            EXPECT_EQ(page.Height(), c.height) << c.w << "x" << c.h;
            if (c.dpi > 0) {
                EXPECT_EQ(p.DpiX, c.dpi);
                EXPECT_EQ(p.DpiY, c.dpi);
            }
        }
    }
}

TEST(MultiImageIO, TheGridGoingAwayIsForgotten) {
    TImagoMIO mio;
    {
        TImagoMView grid;
        grid.AppendImages(2);
        mio.SetAttachedMView(&grid);
        EXPECT_EQ(mio.ParamsCount(), 2);
    }
    EXPECT_EQ(mio.AttachedMView(), nullptr);
    EXPECT_FALSE(mio.TWainParams().FileTransfer());
    EXPECT_TRUE(mio.TWainParams().FeederEnabled()); // a multi-image component's scanner
}

} // namespace
} // namespace orbipix
