// Leaving an edited picture asks whether to save it: Cancel and a Save As given up stay on the
// edited picture with its history, No leaves it, Yes leaves it once the save is queued; with the
// reminder off, or nothing edited, the step is taken without a question.
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/commandtable.h"
#include "app/mform.h"
#include "common/programsettings.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/view/imagoview.h"
#include "viewer/filewrites.h"
#include "viewer/imageviewer.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

class UnsavedChanges : public test::ViewerFrameTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ViewerFrameTest::SetUp());
        ASSERT_TRUE(test::WriteSolidBmp(Pic("a.bmp"), 40, 20, Qt::red));
        ASSERT_TRUE(test::WriteSolidBmp(Pic("b.bmp"), 40, 20, Qt::blue));
    }
    QString Name() const { return QFileInfo(viewer_->CurrentFile()).fileName(); }
    void Key(int key) { QTest::keyClick(viewer_->Imago(), Qt::Key(key)); }
};

TEST_F(UnsavedChanges, LeavingAnEditedPictureAsksAndFollowsTheAnswer) {
    struct TCase {
        const char* name;
        bool remind;
        bool edit;
        const char* answer; // the button pressed; nullptr: no question expected
        bool saveQueues;    // what the Save As command does when run
        const char* shownAfter;
    };
    const TCase cases[] = {
        {"not edited", true, false, nullptr, false, "b.bmp"},
        {"reminder off", false, true, nullptr, false, "b.bmp"},
        {"Cancel", true, true, "Cancel", false, "a.bmp"},
        {"No", true, true, "&No", false, "b.bmp"},
        {"Yes, Save As given up", true, true, "&Yes", false, "a.bmp"},
        {"Yes, saved", true, true, "&Yes", true, "b.bmp"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Start(Pic("a.bmp"), [&](TProgramSettings& s) { s.SetRemindChanges(c.remind); });
        int saveRuns = 0;
        form_->Commands().SetHandler(TViewerCommand::SaveAs, [&] {
            ++saveRuns;
            if (c.saveQueues)
                viewer_->FileWrites().Post(
                    QStringLiteral(" Saving ..."), [](std::atomic<int32_t>&) {}, [] {});
        });
        if (c.edit)
            Key(Qt::Key_L); // a turn: one undo entry
        ASSERT_EQ(viewer_->HasUnsavedChanges(), c.edit);

        QStringList questions;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box)
                return;
            for (QLabel* label : box->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    questions << label->text();
            for (QPushButton* b : box->findChildren<QPushButton*>())
                if (c.answer && b->text() == QString::fromLatin1(c.answer)) {
                    b->click();
                    return;
                }
            box->close();
        });
        answerer.start(10);
        Key(Qt::Key_Right);
        answerer.stop();

        EXPECT_EQ(Name(), QString::fromLatin1(c.shownAfter));
        if (c.answer)
            EXPECT_TRUE(questions.contains(
                QStringLiteral("Do you want to save the changes you have made to this image?")))
                << questions.join(u'|').toStdString();
        else
            EXPECT_TRUE(questions.isEmpty()) << questions.join(u'|').toStdString();
        EXPECT_EQ(saveRuns, c.answer && std::string(c.answer) == "&Yes" ? 1 : 0);
        // Staying keeps the edit and its history.
        if (Name() == QStringLiteral("a.bmp")) {
            EXPECT_EQ(viewer_->Imago()->IEBitmap()->Width(), 20);
            EXPECT_EQ(viewer_->Imago()->GetProc()->UndoCount(), 1);
        }
        viewer_->FileWrites().WaitForAll();
        form_.reset();
    }
}

} // namespace
} // namespace orbipix
