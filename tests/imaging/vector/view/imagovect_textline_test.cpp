// Lengthening a straight text along a line to its words: which end moves, how far, and the
// lines that keep their length.
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "imaging/vector/text/ievtextline.h"
#include "imaging/vector/view/imagovect.h"
#include "imaging/vector/view/vectviewtest.h"

namespace orbipix {
namespace {

// Negative as stored in the record; the fitting arithmetic takes its absolute value, 20, both as
// font size and as length.
constexpr int32_t kFontHeight = -20;

class FitLineToTextTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running on a null view. The flat grey picture
    // is only a backdrop, as the tests read records and not pixels.
    void SetUp() override {
        ASSERT_TRUE(test::ShowVectView(view, 200, 150, [](int32_t, int32_t) {
            return TRGB{200, 200, 200};
        }));
    }
    // Returns the handle of a straight line in text mode (LineMode 100). Curves and other modes
    // are set afterwards, on the stored record.
    int32_t AddTextLine(QPoint from, QPoint to, const QString& text) {
        TIEVObjectRecord r;
        r.Kind = ovkLINE;
        r.LineMode = 100;
        r.X1 = from.x();
        r.Y1 = from.y();
        r.X2 = to.x();
        r.Y2 = to.y();
        r.LineText = text;
        r.FontName = "Arial";
        r.TextFontHeight = kFontHeight;
        return view->Store().AddObjectFromRecord(r);
    }
    // Whether the whole text fits a straight line of the given length.
    static bool Fits(const QString& text, double length) {
        const QFont font = IEVLineTextFont("Arial", std::abs(kFontHeight), 0);
        bool fits = false;
        // The text gets the line's length less one font height: a line of 30 leaves 10, and one
        // under 20 leaves 0, not a negative width. Only the flag counts; the returned text is
        // ignored.
        IEVFitLineText(text, font, std::max(length - std::abs(kFontHeight), 0.0), fits);
        return fits;
    }

    std::unique_ptr<TImagoVect> view;
};

// Both rows join x 10 and 40, which leaves too little room for the words. The left end stays at 10
// in either direction, so one set of checks serves both.
TEST_F(FitLineToTextTest, TheRightHandEndMovesUntilTheWordsFit) {
    const QString words = QStringLiteral("Hello world");
    struct Case {
        const char* name;
        QPoint from, to;
        bool secondEndMoves;
    } cases[] = {
        {"drawn left to right", {10, 40}, {40, 40}, true},
        {"drawn right to left", {40, 40}, {10, 40}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t h = AddTextLine(c.from, c.to, words);
        int32_t notices = 0;
        ASSERT_TRUE(view->FitLineToText(h, [&] { ++notices; }));
        EXPECT_EQ(notices, 1);
        const TIEVObjectRecord& r = *view->Store().Record(h);
        // Drawn right to left, the right-hand end is X1, Y1, so the roles of the two ends swap.
        const QPoint fixed = c.secondEndMoves ? QPoint(r.X1, r.Y1) : QPoint(r.X2, r.Y2);
        const QPoint moved = c.secondEndMoves ? QPoint(r.X2, r.Y2) : QPoint(r.X1, r.Y1);
        EXPECT_EQ(fixed, QPoint(10, 40));
        EXPECT_EQ(moved.y(), 40);
        // Far enough for every word, and not one font height farther than needed.
        const int32_t length = moved.x() - 10;
        EXPECT_TRUE(Fits(words, length)) << length;
        // Bounds the result without relying on exact glyph widths: a length of 120 would have to
        // fit with 100 of room and fail with 80.
        EXPECT_FALSE(Fits(words, length - std::abs(kFontHeight))) << length;
        // A second call finds nothing to do.
        EXPECT_FALSE(view->FitLineToText(h, [&] { ++notices; }));
        EXPECT_EQ(notices, 1);
    }
}

// Each row has one reason to stay as it is. "Hi" has 180 - 20 = 160 pixels of room.
TEST_F(FitLineToTextTest, LinesThatKeepTheirLength) {
    struct Case {
        const char* name;
        uint8_t curve1, curve2, lineMode;
        QString text;
        QPoint to;
    } cases[] = {
        {"first curve handle", 1, 0, 100, QStringLiteral("Hello world"), {40, 40}},
        {"second curve handle", 0, 1, 100, QStringLiteral("Hello world"), {40, 40}},
        {"words that fit", 0, 0, 100, QStringLiteral("Hi"), {190, 40}},
        {"a plain line", 0, 0, 0, QStringLiteral("Hello world"), {40, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t h = AddTextLine({10, 40}, c.to, c.text);
        // A reference into the store, so the changes below reach the record that FitLineToText
        // reads.
        TIEVObjectRecord& r = *view->Store().Record(h);
        r.Curve1 = c.curve1;
        r.Curve2 = c.curve2;
        r.Curve1DX = 5;
        r.Curve1DY = -30;
        r.LineMode = c.lineMode;
        bool notified = false;
        EXPECT_FALSE(view->FitLineToText(h, [&] { notified = true; }));
        EXPECT_FALSE(notified);
        // QRect keeps the two corners as given, so one comparison covers both ends and would also
        // notice them swapped.
        EXPECT_EQ(QRect(QPoint(r.X1, r.Y1), QPoint(r.X2, r.Y2)), QRect(QPoint(10, 40), c.to));
    }
    // Handles that name nothing.
    EXPECT_FALSE(view->FitLineToText(kIEVDefaults));
    EXPECT_FALSE(view->FitLineToText(kIEVNone));
    EXPECT_FALSE(view->FitLineToText(12345));
}

} // namespace
} // namespace orbipix
