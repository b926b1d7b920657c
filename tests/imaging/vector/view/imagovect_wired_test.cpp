// The vector view end to end: objects from the store drawn on the view's pixels by the layer
// painter and the object drawing, repainted after a change and its undo, at another zoom, and
// texts edited in place by real mouse and keys.
#include <memory>

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/vector/edit/ievtextedit.h"
#include "imaging/vector/layer/ievlayer.h"
#include "imaging/vector/view/imagovect.h"
#include "imaging/vector/view/vectviewtest.h"
#include "imaging/view/viewmouse.h"

namespace orbipix {
namespace {

constexpr int32_t kW = 200, kH = 150;

TRGB PictureAt(int32_t x, int32_t y) {
    return test::QuadrantGrey(x, y, kW, kH);
}

class VectWiredTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::ShowVectView(view, kW, kH, PictureAt));
        view->MaxPickDistance = 10;
        store().SetDrawTool(dtSelect);
        font.SetFaceName("DejaVu Sans");
        font.lfHeight = -14;
    }

    TIEVObjectStore& store() { return view->Store(); }

    int32_t Add(TIEVObjectKind kind, QRect at, const QString& text = QString()) {
        TIEVObjectRecord r = test::PlainObject(store(), kind, at);
        r.LogFont = font;
        if (!text.isEmpty())
            r.Text = text;
        return store().AddObjectFromRecord(r);
    }

    // A magnifier enlarging the area around source by its zoom code; markSource draws the mark
    // of that area on the picture.
    TIEVObjectRecord& AddLens(QRect at, int32_t zoomCode, QPoint source, uint8_t markSource) {
        TIEVObjectRecord& r = *store().Record(Add(ovkELLIPSE, at));
        r.Magnifier = 1;
        r.MagnifierZoom = zoomCode;
        r.TailX = source.x();
        r.TailY = source.y();
        r.OptionFlagC = markSource;
        return r;
    }

    QImage Screen() {
        return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    static bool IsPicture(const QImage& s, int x, int y) {
        const TRGB p = PictureAt(x, y);
        return s.pixel(x, y) == qRgb(p.r, p.g, p.b);
    }
    // Dark ink (text, outlines, ticks) somewhere in the rectangle.
    static bool Ink(const QImage& s, QRect area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(s.pixel(x, y)) < 90)
                    return true;
        return false;
    }
    static bool IsRed(QRgb c) { return qRed(c) > 220 && qGreen(c) < 40 && qBlue(c) < 40; }

    std::unique_ptr<TImagoVect> view;
    TLogFontA font;
};

TEST_F(VectWiredTest, ObjectsOfEveryKindShowAtTheirPlaces) {
    const int32_t box = Add(ovkBOX, QRect(QPoint(20, 20), QPoint(60, 50)));
    store().Record(box)->BrushStyle = bsSolid;
    store().Record(box)->BrushColor = 0x0000FF; // red
    const int32_t line = Add(ovkLINE, QRect(QPoint(120, 20), QPoint(180, 20)));
    store().Record(line)->PenWidth = 3;
    store().Record(line)->EndShape = 2; // an arrow at the end
    Add(ovkTEXT, QRect(QPoint(20, 80), QPoint(90, 100)), QStringLiteral("Hi"));
    const int32_t memo =
        Add(ovkMEMO, QRect(QPoint(110, 70), QPoint(190, 110)), QStringLiteral("Box"));
    store().Record(memo)->BrushStyle = bsSolid;
    store().Record(memo)->BrushColor = 0x00FFFF; // yellow
    const int32_t ruler = Add(ovkRULER, QRect(QPoint(20, 130), QPoint(170, 130)));
    store().Record(ruler)->RulerType = 0;

    const QImage s = Screen();
    // The box: red inside, the picture around it.
    EXPECT_TRUE(IsRed(s.pixel(40, 35)));
    EXPECT_TRUE(IsPicture(s, 40, 10));
    EXPECT_TRUE(IsPicture(s, 70, 35));
    // The line, and its arrow head wider than the line near the tip only.
    EXPECT_TRUE(Ink(s, QRect(150, 19, 1, 3)));
    EXPECT_TRUE(Ink(s, QRect(162, 17, 8, 1)));
    EXPECT_FALSE(Ink(s, QRect(125, 12, 30, 6)));
    EXPECT_TRUE(IsPicture(s, 150, 40));
    // The text inside its box, nothing to its right.
    EXPECT_TRUE(Ink(s, QRect(20, 80, 70, 20)));
    EXPECT_TRUE(IsPicture(s, 100, 90));
    // The text box: its yellow and its text.
    bool yellow = false;
    for (int x = 110; x < 190 && !yellow; ++x)
        yellow = s.pixel(x, 80) == qRgb(255, 255, 0);
    EXPECT_TRUE(yellow);
    EXPECT_TRUE(Ink(s, QRect(110, 70, 80, 40)));
    // The ruler along its row.
    EXPECT_TRUE(Ink(s, QRect(95, 129, 10, 3)));
    EXPECT_TRUE(IsPicture(s, 100, 120));

    // At 200 % the box covers twice as much from the picture's corner.
    view->SetZoom(200);
    const QImage z = Screen();
    EXPECT_TRUE(IsRed(z.pixel(100, 80)));
    EXPECT_FALSE(IsRed(z.pixel(30, 30)));
    EXPECT_FALSE(IsRed(z.pixel(125, 70)));
    // At 50 % a rendering kept from another zoom must not be reused.
    view->SetZoom(50);
    const QImage h = Screen();
    const auto shownAt = [&](QPoint bitmap) { return h.pixel(view->ToView(bitmap)); };
    EXPECT_TRUE(IsRed(shownAt(QPoint(40, 35))));
    EXPECT_FALSE(IsRed(shownAt(QPoint(70, 35))));
    EXPECT_FALSE(IsRed(shownAt(QPoint(40, 58))));
}

TEST_F(VectWiredTest, AChangeAndItsUndoAreRepainted) {
    const int32_t box = Add(ovkBOX, QRect(QPoint(20, 20), QPoint(60, 50)));
    store().Record(box)->BrushStyle = bsSolid;
    store().Record(box)->BrushColor = 0x0000FF;
    EXPECT_TRUE(IsRed(Screen().pixel(40, 35)));
    store().SaveUndoSnapshot();
    // Moved by the mouse: the old place shows the picture again.
    test::Drag(*view, {{40, 35}, {60, 45}, {100, 95}});
    QImage s = Screen();
    EXPECT_TRUE(IsRed(s.pixel(100, 95)));
    EXPECT_TRUE(IsPicture(s, 25, 25));
    // Undo: the snapshot read back.
    TMemoryStream snapshot(store().UndoSnapshot(0));
    ASSERT_TRUE(store().LoadFromStreamIEV(snapshot));
    s = Screen();
    EXPECT_TRUE(IsRed(s.pixel(40, 35)));
    EXPECT_TRUE(IsPicture(s, 120, 105));
}

TEST_F(VectWiredTest, DoubleClickOpensTheEditorAndTypedKeysReachTheObject) {
    const int32_t memo =
        Add(ovkMEMO, QRect(QPoint(110, 70), QPoint(190, 110)), QStringLiteral("Box"));
    const int32_t text = Add(ovkTEXT, QRect(QPoint(20, 80), QPoint(90, 100)), QStringLiteral("Hi"));

    test::DoubleClick(*view, {150, 90});
    TIEVTextEditing& editing = view->TextEditing();
    ASSERT_EQ(editing.TextEditHandle(), memo);
    TIETextControl& control = editing.TextControl();
    ASSERT_TRUE(control.isVisible());
    EXPECT_TRUE(view->viewport()->geometry().contains(control.geometry().center()));
    // The editor lays its text out and shows it.
    const QImage shown = control.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(Ink(shown, shown.rect()));
    ASSERT_EQ(control.CharX.size(), 4u);
    EXPECT_LT(control.CharX[0], control.CharX[1]);
    EXPECT_LT(control.CharX[1], control.CharX[2]);
    int32_t caretMoves = 0;
    view->OnTextEditCursorMoved = [&](TImagoVect*) { ++caretMoves; };
    control.MoveCaretTo(3);
    QTest::keyClicks(&control, QStringLiteral("es"));
    EXPECT_GT(caretMoves, 0);
    QTest::keyClick(&control, Qt::Key_Escape);
    EXPECT_FALSE(editing.IsTextEditing());
    EXPECT_EQ(store().Record(memo)->Text.value_or(QString()), QStringLiteral("Boxes"));

    test::DoubleClick(*view, {50, 90});
    ASSERT_EQ(editing.TextEditHandle(), text);
    ASSERT_TRUE(editing.Edit().isVisible());
    editing.Edit().setCursorPosition(2);
    editing.Edit().deselect();
    QTest::keyClicks(&editing.Edit(), QStringLiteral("!"));
    EXPECT_EQ(store().Record(text)->Text.value_or(QString()), QStringLiteral("Hi"));
    QTest::keyClick(&editing.Edit(), Qt::Key_Return);
    EXPECT_FALSE(editing.IsTextEditing());
    EXPECT_EQ(store().Record(text)->Text.value_or(QString()), QStringLiteral("Hi!"));
    // The edited text is drawn again once the editor is gone.
    EXPECT_TRUE(Ink(Screen(), QRect(20, 80, 70, 20)));
}

TEST_F(VectWiredTest, StoppingTheViewOrClosingItEndsTheEditWithWhatWasTyped) {
    const int32_t memo =
        Add(ovkMEMO, QRect(QPoint(110, 70), QPoint(190, 110)), QStringLiteral("Box"));
    test::DoubleClick(*view, {150, 90});
    TIETextControl& control = view->TextEditing().TextControl();
    control.MoveCaretTo(3);
    QTest::keyClicks(&control, QStringLiteral("ed"));
    view->StopEditing();
    EXPECT_FALSE(view->TextEditing().IsTextEditing());
    EXPECT_EQ(store().Record(memo)->Text.value_or(QString()), QStringLiteral("Boxed"));
    // Closed in the middle of an edit: the editor gives its text back before the store goes.
    test::DoubleClick(*view, {150, 90});
    ASSERT_TRUE(view->TextEditing().IsTextEditing());
    QTest::keyClicks(&view->TextEditing().TextControl(), QStringLiteral("x"));
    view.reset();
}

TEST_F(VectWiredTest, ACurvedLineWithHandlesFarOutsideIsShownSelectedWithoutFault) {
    // Handle offsets come from files: the grips' places saturate instead of overflowing.
    const int32_t line = Add(ovkLINE, QRect(QPoint(100, 20), QPoint(150, 60)));
    TIEVObjectRecord& r = *store().Record(line);
    r.Curve1 = r.Curve2 = 1;
    r.Curve1DX = r.Curve1DY = 2147483647;
    r.Curve2DX = r.Curve2DY = -2147483647;
    store().SelectObject(line);
    QPoint h1, h2;
    TImagoVect::CurveHandlePoints(r, h1, h2);
    EXPECT_EQ(h1, QPoint(2147483647, 2147483647));
    EXPECT_EQ(h2.x(), -2147483647 + 100);
    EXPECT_TRUE(IsPicture(Screen(), 10, 140));
}

TEST_F(VectWiredTest, CopiedObjectsArePastedAndShown) {
    const int32_t box = Add(ovkBOX, QRect(QPoint(20, 20), QPoint(60, 50)));
    store().Record(box)->BrushStyle = bsSolid;
    store().Record(box)->BrushColor = 0x0000FF;
    store().SelectObject(box);
    ASSERT_GT(view->CopySelection(), 4);
    store().UnselectAllObjects();
    ASSERT_TRUE(view->PasteObjects());
    ASSERT_EQ(store().ObjectCount(), 2);
    const int32_t pasted = store().GetObjectFromIndex(1);
    EXPECT_TRUE(store().IsObjectSelected(pasted));
    // Moved away, the copy shows at its new place and the original stays.
    view->MoveObjectBy(pasted, 100, 60);
    const QImage s = Screen();
    EXPECT_TRUE(IsRed(s.pixel(40, 35)));
    EXPECT_TRUE(IsRed(s.pixel(140, 95)));
    EXPECT_GT(view->CutSelection(), 4);
    EXPECT_EQ(store().ObjectCount(), 1);
    EXPECT_TRUE(IsPicture(Screen(), 140, 95));
}

TEST_F(VectWiredTest, ALensShowsThePictureUnderItsSourceEnlarged) {
    // The source sits on the border of the two upper quadrants (150 left, 190 right): the lens
    // shows the darker half on its left, at 100 % and through the reduced drawing at 200 %.
    TIEVObjectRecord& r = AddLens(QRect(QPoint(20, 20), QPoint(60, 60)), 3, QPoint(100, 30), 0);
    r.TailPercent = 0;
    r.BrushColor = 0xFFFFFF;
    for (const int32_t zoom : {100, 200}) {
        SCOPED_TRACE(zoom);
        view->SetZoom(zoom);
        const QImage s = Screen();
        const auto grey = [&](QPoint bitmap) { return qGray(s.pixel(view->ToView(bitmap))); };
        EXPECT_NEAR(grey(QPoint(32, 40)), 150, 8);
        EXPECT_NEAR(grey(QPoint(48, 40)), 190, 8);
    }
}

TEST_F(VectWiredTest, TheMarkOfALensSourceTakesTheLensMagnification) {
    // Magnification code 0 is 1.5: the marked area is 31 pixels wide around the source.
    AddLens(QRect(QPoint(120, 80), QPoint(180, 140)), 0, QPoint(50, 40), 1);
    const QImage s = Screen();
    EXPECT_FALSE(IsPicture(s, 60, 40));
    EXPECT_TRUE(IsPicture(s, 69, 40));
    EXPECT_TRUE(IsPicture(s, 31, 40));
}

TEST_F(VectWiredTest, ObjectsHangingOverTheImagesEdgeFadeOutsideIt) {
    view->SetZoom(50);
    const int32_t box = Add(ovkBOX, QRect(QPoint(150, 20), QPoint(280, 60)));
    store().Record(box)->BrushStyle = bsSolid;
    store().Record(box)->BrushColor = 0x0000FF;
    const QImage s = Screen();
    EXPECT_TRUE(IsRed(s.pixel(view->ToView(QPoint(180, 40)))));
    const QRgb outside = s.pixel(view->ToView(QPoint(250, 40)));
    EXPECT_FALSE(IsRed(outside));
    EXPECT_GT(qRed(outside), qGreen(outside) + 20); // faded, not gone
}

TEST_F(VectWiredTest, TheSelectedPolylineShowsItsPointsWhileTheyAreEdited) {
    TIEVObjectRecord r = store().Defaults();
    r.Kind = ovkPOLYLINE;
    r.PenColor = 0;
    r.PenWidth = 1;
    r.BrushStyle = bsClear;
    r.Points = {{20, 20}, {80, 60}, {140, 30}};
    r.X1 = r.PointsFrame.Left = 20;
    r.Y1 = r.PointsFrame.Top = 20;
    r.X2 = r.PointsFrame.Right = 140;
    r.Y2 = r.PointsFrame.Bottom = 60;
    const int32_t line = store().AddObjectFromRecord(r);
    store().SelectObject(line);
    EXPECT_FALSE(IsRed(Screen().pixel(80, 60)));
    store().SetDrawTool(dtSelect | dtEditPoints);
    const QImage s = Screen();
    for (const QPoint p : {QPoint(20, 20), QPoint(80, 60), QPoint(140, 30)})
        EXPECT_TRUE(IsRed(s.pixel(p))) << p.x();
    EXPECT_EQ(qGray(s.pixel(83, 60)), 0); // the black rim
    EXPECT_FALSE(IsRed(s.pixel(110, 45)));
}

TEST_F(VectWiredTest, APaintOfPartOfTheViewShowsTheObjectsThereAsAWholePaintDoes) {
    const int32_t box = Add(ovkBOX, QRect(QPoint(20, 20), QPoint(60, 50)));
    store().Record(box)->BrushStyle = bsSolid;
    store().Record(box)->BrushColor = 0x0000FF;
    const int32_t mark = Add(ovkBOX, QRect(QPoint(70, 30), QPoint(150, 70)));
    store().Record(mark)->Highlight = 1;
    store().Record(mark)->BrushColor = 0x00FFFF;
    Add(ovkTEXT, QRect(QPoint(30, 80), QPoint(120, 110)), QStringLiteral("Part"));
    const QRect part(45, 35, 70, 60);
    const auto differences = [&] {
        const QImage whole = Screen();
        QImage shown(view->viewport()->size(), QImage::Format_RGB32);
        shown.fill(Qt::black);
        view->viewport()->render(&shown, part.topLeft(), QRegion(part));
        int32_t differ = 0;
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x)
                differ += shown.pixel(x, y) != whole.pixel(x, y);
        return differ;
    };
    EXPECT_EQ(differences(), 0);
    EXPECT_TRUE(IsRed(Screen().pixel(50, 40)));
    // Only the objects that reach the part are drawn for it.
    QImage shown(view->viewport()->size(), QImage::Format_RGB32);
    view->viewport()->render(&shown, QPoint(), QRegion(QRect(20, 20, 10, 10)));
    EXPECT_EQ(view->LayerPainter().DrawnCount(), 1);
    view->viewport()->render(&shown, QPoint(), QRegion(QRect(160, 120, 30, 20)));
    EXPECT_EQ(view->LayerPainter().DrawnCount(), 0);
    // A highlighter that blurs (or pixelates) what lies under it reads beyond the part: across
    // the quadrants' edges it shows the same as in a whole paint.
    TIEVObjectRecord& blur = *store().Record(Add(ovkBOX, QRect(QPoint(90, 60), QPoint(140, 100))));
    blur.Highlight = 1;
    blur.HighlightMode = 100;
    blur.OutlineWidth = 3;
    for (const bool pixelate : {false, true}) {
        SCOPED_TRACE(pixelate);
        blur.OptionFlagB = pixelate ? 1 : 0;
        store().InvalidateAllObjectCaches();
        EXPECT_EQ(differences(), 0);
    }
}

TEST_F(VectWiredTest, ADoubleClickPutsTheCaretThereAndWidensANarrowTextBox) {
    // Wide enough: the caret goes before the character clicked, the box keeps its width.
    const int32_t wide =
        Add(ovkMEMO, QRect(QPoint(20, 20), QPoint(180, 60)), QStringLiteral("abcdefgh"));
    TIETextControl& control = view->TextEditing().TextControl();
    test::DoubleClick(*view, {150, 40});
    ASSERT_EQ(view->TextEditing().TextEditHandle(), wide);
    EXPECT_EQ(control.CaretPos, control.CharCount()); // right of the text: its end
    ASSERT_GE(control.CharX.size(), 4u);
    const QPoint third = control.mapTo(view->viewport(), QPoint(control.CharX[2] + 1, 10));
    view->StopEditing();
    test::DoubleClick(*view, {third.x(), 40});
    EXPECT_EQ(control.CaretPos, 2);
    view->StopEditing();
    EXPECT_EQ(store().Record(wide)->X2, 180);

    // Too narrow for its first word: it grows to 100 pixels from its left edge.
    const int32_t narrow =
        Add(ovkMEMO, QRect(QPoint(30, 90), QPoint(45, 130)), QStringLiteral("Widening"));
    test::DoubleClick(*view, {37, 110});
    ASSERT_EQ(view->TextEditing().TextEditHandle(), narrow);
    EXPECT_EQ(store().Record(narrow)->X1, 30);
    EXPECT_EQ(store().Record(narrow)->X2, 130);
    EXPECT_GE(control.width(), 80); // the editor follows
}

TEST_F(VectWiredTest, AClearTextBoxCastsItsShadowOnThePicture) {
    font.lfHeight = -28;
    const int32_t memo =
        Add(ovkMEMO, QRect(QPoint(20, 20), QPoint(180, 70)), QStringLiteral("HHHH"));
    const QImage plain = Screen();
    TIEVSoftShadow& shadow = store().Record(memo)->Shadow;
    shadow.Enabled = 1;
    shadow.Radius = 1;
    shadow.OffsetX = shadow.OffsetY = 6;
    store().InvalidateAllObjectCaches();
    const QImage shaded = Screen();
    int32_t darkened = 0, inkKept = 0, ink = 0;
    for (int y = 20; y < 90; ++y)
        for (int x = 20; x < 190; ++x) {
            if (Ink(plain, QRect(x, y, 1, 1))) {
                ++ink;
                inkKept += qGray(shaded.pixel(x, y)) <= qGray(plain.pixel(x, y));
            } else if (IsPicture(plain, x, y) && qGray(shaded.pixel(x, y)) < 100) {
                ++darkened;
            }
        }
    ASSERT_GT(ink, 50);
    EXPECT_EQ(inkKept, ink);
    EXPECT_GT(darkened, ink / 3); // the shadow shows beside the glyphs, on the picture
    EXPECT_TRUE(IsPicture(shaded, 19, 19));
}

} // namespace
} // namespace orbipix
