// The drawing board as its tests see it: a real board over a target view with a small
// non-symmetric picture, offscreen, its questions answered by the test, its settings file in a
// temporary folder.
#pragma once

#include <memory>
#include <utility>

#include <QAbstractButton>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "drawing/board/drawboard.h"
#include "drawing/merge/boardmerge.h"
#include "imaging/container/ieutils.h"
#include "imaging/vector/ievectstore.h"
#include "imaging/vector/view/imagovect.h"
#include "imaging/vector/view/vectviewtest.h"
#include "imaging/view/imagoview.h"

namespace orbipix::test {

constexpr int32_t kPicW = 120, kPicH = 90;

// Four grey levels by quadrant, and a dark top-left corner, so that a shift or a mirror shows.
inline TRGB BoardPictureAt(int32_t x, int32_t y) {
    if (x < 10 && y < 10)
        return TRGB{20, 20, 20};
    const uint8_t v =
        uint8_t(x < kPicW / 2 ? (y < kPicH / 2 ? 150 : 170) : (y < kPicH / 2 ? 190 : 210));
    return TRGB{v, v, v};
}

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        target = std::make_unique<TImagoView>();
        target->GetIEBitmap()->Allocate(kPicW, kPicH, ie24RGB);
        for (int32_t y = 0; y < kPicH; ++y)
            for (int32_t x = 0; x < kPicW; ++x)
                target->GetIEBitmap()->Row<TRGB>(y)[x] = BoardPictureAt(x, y);
        target->Update();
        ASSERT_NO_FATAL_FAILURE(Open());
    }
    void TearDown() override {
        if (board) {
            board->ImagoV->Store().RemoveAllObjects();
            delete board.data();
        }
    }

    void Open() {
        TDrawBoardOpener opener;
        opener.TargetView = target.get();
        opener.FileName = QStringLiteral("picture.png");
        const QString dir = folder.path() + QLatin1Char('/');
        opener.SettingsFolders = TBoardSettingsFolders{dir, dir, QString()};
        opener.Memo = &memo;
        opener.Snapshots = &snapshots;
        opener.AskYesNo = [this](QWidget*, const QString& text) {
            questions << text;
            return answer;
        };
        opener.ChoosePicture = [this](QWidget*, const QString&) { return pictureFile; };
        opener.CalloutFolders = {
            calloutFolder.isEmpty() ? folder.filePath(QStringLiteral("Callout")) : calloutFolder};
        board = new TDrawBoard(std::move(opener));
        PrepareDrawingBoard(*board);
        board->resize(900, 600);
        board->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(board.data()));
    }

    TImagoVect& canvas() { return *board->ImagoV; }
    TIEVObjectStore& store() { return board->ImagoV->Store(); }
    QWidget* viewport() { return board->ImagoV->viewport(); }
    // The canvas point of a picture point.
    QPoint At(int32_t x, int32_t y) {
        return QPoint(canvas().BitmapToScreenX(x), canvas().BitmapToScreenY(y));
    }
    // A drag with the left button on the canvas, between two picture points.
    void Drag(QPoint from, QPoint to) {
        const QPoint a = At(from.x(), from.y()), b = At(to.x(), to.y());
        QTest::mousePress(viewport(), Qt::LeftButton, {}, a);
        for (int32_t i = 1; i <= 4; ++i)
            QTest::mouseMove(viewport(), a + (b - a) * i / 4);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, b);
    }
    void Click(const char* button) {
        auto* b = board->findChild<QAbstractButton*>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The index of the only visible tab, -1 when there is not exactly one.
    int32_t VisiblePage() {
        int32_t shown = -1;
        for (int32_t i = 0; i < kBoardPageCount; ++i)
            if (board->Pages->isTabVisible(i)) {
                if (shown >= 0)
                    return -1;
                shown = i;
            }
        return shown;
    }
    int32_t AddObject(TIEVObjectKind kind, QRect at) {
        return store().AddObjectFromRecord(ObjectAt(kind, at));
    }

    // A callout's frame picture and text box in the group; their handles.
    std::pair<int32_t, int32_t> AddCallout(int32_t groupId) {
        TIEVObjectRecord frame;
        frame.Kind = ovkBITMAP;
        frame.Highlight = 1;
        frame.GroupId = groupId;
        TIEVObjectRecord text = frame;
        text.Kind = ovkMEMO;
        const int32_t f = store().AddObjectFromRecord(frame);
        return {f, store().AddObjectFromRecord(text)};
    }

    QTemporaryDir folder;
    std::unique_ptr<TImagoView> target;
    TBoardMemo memo;
    TBoardSnapshotList snapshots;
    QPointer<TDrawBoard> board;
    QStringList questions;
    bool answer = false;
    QString pictureFile;
    // The shapes' folder (empty: "Callout" in the temporary folder).
    QString calloutFolder;
};

} // namespace orbipix::test
