// The classic save dialog driven offscreen by keys and mouse: the options row follows the type
// chosen (summary, name renamed to the type's extension) and a cancel puts the options back; the
// options chosen reach the writer; the refusals (no real folder, WebP too wide, an existing file)
// keep the dialog open with their messages, and Ctrl+S presses Save or the question's default
// button.
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "common/widgets/widemessagedialog.h"
#include "imaging/codecs/webp/webpfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/imagoio.h"
#include "ui/classicdialogs/saveimagodialog.h"

namespace orbipix {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString kFilter = u"JPEG Bitmap (JPG)|*.jpg|Portable Network Graphics (PNG)|*.png|"
                        u"WebP (WEBP)|*.webp"_s;

QLineEdit* NameBox(QFileDialog* d) {
    return d->findChild<QLineEdit*>(u"fileNameEdit"_s);
}

// Runs the steps one by one whenever the dialog is the active modal window again; a question
// that comes up is answered by the caption at the front of `answers` and its text recorded.
class TDriver {
public:
    TDriver(TSaveImagoDialog& dialog, std::vector<std::function<void()>> steps,
            std::vector<QString> answers)
        : dialog_(dialog), steps_(std::move(steps)), answers_(std::move(answers)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start();
        clock_.start();
    }
    QStringList Messages;

private:
    void Tick() {
        QWidget* modal = QApplication::activeModalWidget();
        // A dialog that does not do what the steps expect fails the test instead of hanging it.
        if (clock_.elapsed() > 60000 && modal) {
            ADD_FAILURE() << "the dialog is still open";
            qobject_cast<QDialog*>(modal)->reject();
            return;
        }
        if (auto* box = qobject_cast<TTntMessageForm*>(modal)) {
            if (answers_.empty())
                return;
            const QString caption = answers_.front();
            Messages << box->MessageText();
            answers_.erase(answers_.begin());
            if (caption == u"Ctrl+S"_s) {
                QTest::keyClick(box, Qt::Key_S, Qt::ControlModifier);
                return;
            }
            for (QPushButton* b : box->findChildren<QPushButton*>())
                if (b->text().remove(u'&') == caption) {
                    b->click();
                    return;
                }
            ADD_FAILURE() << "no button " << caption.toStdString();
            return;
        }
        if (modal != &dialog_ || !dialog_.isVisible() || next_ >= steps_.size() || inStep_)
            return;
        // Out of the timer's own call: a step that opens a question waits in it, and this timer
        // must go on to answer it.
        inStep_ = true;
        QTimer::singleShot(0, qApp, [this] {
            steps_[next_++]();
            inStep_ = false;
        });
    }

    TSaveImagoDialog& dialog_;
    std::vector<std::function<void()>> steps_;
    std::vector<QString> answers_;
    size_t next_ = 0;
    bool inStep_ = false;
    QTimer timer_;
    QElapsedTimer clock_;
};

class SaveImagoDialogRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QFile old(dir_.path() + u"/old.jpg"_s);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("x");
        image_ = std::make_unique<TIEBitmap>(20, 10, ie24RGB);
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 20; ++x)
                image_->Row<TRGB>(y)[x] = TRGB{uint8_t(x * 12), uint8_t(y * 25), 0};
        io_ = TImagoIO::CreateForBitmap(image_.get());
        io_->IOParams().JPEG_Quality = 90;
        io_->IOParams().SamplesPerPixel = 3;
        io_->IOParams().BitsPerSample = 8;
        d_ = std::make_unique<TSaveImagoDialog>();
        d_->SetFilter(kFilter);
        d_->SetAttachedImagoIO(io_.get());
        d_->FileName = dir_.path() + u"/photo.jpg"_s;
    }
    void TearDown() override { TSaveImagoDialog::OwnOverwriteQuestion = false; }

    // Chooses a row of the type box by keys.
    void ChooseType(Qt::Key key) {
        auto* types = d_->findChild<QComboBox*>(u"fileTypeCombo"_s);
        ASSERT_NE(types, nullptr);
        QTest::keyClick(types, key);
    }
    void Type(const QString& name, Qt::Key key = Qt::Key_Return,
              Qt::KeyboardModifiers keys = Qt::NoModifier) {
        QLineEdit* edit = NameBox(d_.get());
        edit->setFocus();
        edit->setText(name);
        QTest::keyClick(edit, key, keys);
    }

    QTemporaryDir dir_;
    std::unique_ptr<TIEBitmap> image_;
    std::unique_ptr<TImagoIO> io_;
    std::unique_ptr<TSaveImagoDialog> d_;
};

TEST_F(SaveImagoDialogRun, TheRowFollowsTheTypeAndCancelPutsTheOptionsBack) {
    int shown = 0;
    d_->RunOptionsWindow = [&](TIOParamsVals& p, TIEBitmap* image, uint16_t pages, QWidget*) {
        ++shown;
        EXPECT_EQ(image, image_.get());
        EXPECT_EQ(pages, ppJPEG);
        p.JPEG_Quality = 55;
        return true;
    };
    const int32_t typeBefore = io_->IOParams().FileType;
    QStringList seen;
    TDriver drive(*d_, {[&] {
        seen << d_->ParaPanel->text() << NameBox(d_.get())->text();
        QTest::mouseClick(d_->AdvancedButton, Qt::LeftButton);
        seen << d_->ParaPanel->text();
        ChooseType(Qt::Key_Down);
        seen << d_->ParaPanel->text() << NameBox(d_.get())->text();
        d_->reject();
    }},
                  {});
    EXPECT_FALSE(d_->Execute());
    EXPECT_EQ(seen, QStringList({u"JPEG: Quality = 90"_s, u"photo.jpg"_s, u"JPEG: Quality = 55"_s,
                                 u"PNG: 24-bit Colors"_s, u"photo.png"_s}));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(io_->IOParams().JPEG_Quality, 90);
    EXPECT_EQ(io_->IOParams().FileType, typeBefore);
}

// Unless a caller puts its own window in, the options button goes through the component's
// DoPreviews, whose event may stand in for the window.
TEST_F(SaveImagoDialogRun, TheOptionsButtonOpensTheComponentsDoPreviews) {
    int fired = 0;
    io_->OnDoPreviews = [&](void* sender, bool& handled) {
        EXPECT_EQ(sender, io_.get());
        EXPECT_EQ(io_->IOParams().FileType, ioJPEG);
        ++fired;
        io_->IOParams().JPEG_Quality = 40;
        handled = true;
    };
    QString summary;
    TDriver drive(*d_, {[&] {
        QTest::mouseClick(d_->AdvancedButton, Qt::LeftButton);
        summary = d_->ParaPanel->text();
        d_->reject();
    }},
                  {});
    EXPECT_FALSE(d_->Execute());
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(summary, u"JPEG: Quality = 40"_s);
}

TEST_F(SaveImagoDialogRun, TheOptionsChosenReachTheWriterAndTheSecondBoxSwitchesTheName) {
    d_->FilterIndex = 2;
    d_->FileName = dir_.path() + u"/pic"_s;
    d_->KeepFileDateVisible = true;
    d_->SecondNameBox = true;
    d_->SecondNameCaption = u"Add \"_cr\" to file name"_s;
    d_->NameWithout = u"pic"_s;
    d_->NameWith = u"pic_cr"_s;
    d_->RunOptionsWindow = [](TIOParamsVals& p, TIEBitmap*, uint16_t, QWidget*) {
        p.SamplesPerPixel = 1;
        p.BitsPerSample = 1;
        return true;
    };
    QString switched;
    TDriver drive(*d_, {[&] {
        QTest::mouseClick(d_->ParaPanel, Qt::LeftButton);
        QTest::mouseClick(d_->KeepFileDateCheck, Qt::LeftButton);
        QTest::mouseClick(d_->AddCrToFileName, Qt::LeftButton);
        switched = NameBox(d_.get())->text();
        EXPECT_EQ(d_->ParaPanel->text(), u"PNG: B/W Colors"_s);
        // A name typed without its extension gets the type's.
        Type(u"bw"_s);
    }},
                  {});
    ASSERT_TRUE(d_->Execute());
    EXPECT_EQ(switched, u"pic_cr.png"_s);
    EXPECT_FALSE(d_->KeepFileDateChecked);
    EXPECT_TRUE(d_->SecondNameChecked);
    EXPECT_EQ(d_->GetLongFileName(), dir_.path() + u"/bw.png"_s);
    EXPECT_EQ(io_->IOParams().FileType, ioPNG);
    io_->SaveToFile(d_->GetLongFileName());
    ASSERT_FALSE(io_->AbortFlag());
    TIEBitmap back;
    TImagoIO reader;
    reader.AttachIEBitmap(&back);
    reader.LoadFromFile(d_->GetLongFileName());
    EXPECT_EQ(reader.IOParams().BitsPerSample, 1);
    EXPECT_EQ(reader.IOParams().SamplesPerPixel, 1);
}

TEST_F(SaveImagoDialogRun, RefusalsKeepTheDialogOpenAndCtrlSSaves) {
    TSaveImagoDialog::OwnOverwriteQuestion = true;
    d_->OverwritePrompt = true;
    const bool webp = EnsureWebPLibrary();
    // Wider than WebP allows, one row high to stay small.
    TIEBitmap wide(20000, 1, ie24RGB);
    d_->SetImage(&wide);
    bool webpRowOff = false;
    std::vector<std::function<void()>> steps{
        [&] { Type(u"/no/such/folder/x.jpg"_s); },
        [&] { Type(u"old"_s); },
        // The window comes back to the front after a question, as a window manager does.
        [&] { d_->activateWindow(); },
        [&] { Type(u"old"_s, Qt::Key_S, Qt::ControlModifier); },
    };
    std::vector<QString> answers{u"OK"_s, u"No"_s, u"Ctrl+S"_s};
    if (webp) {
        steps.insert(steps.begin(), [&] {
            ChooseType(Qt::Key_End);
            webpRowOff = !d_->AdvancedButton->isVisible() && !d_->ParaPanel->isEnabled();
            Type(u"wide"_s);
        });
        steps.insert(steps.begin() + 1, [&] { ChooseType(Qt::Key_Home); });
        answers.insert(answers.begin(), u"OK"_s);
    }
    TDriver drive(*d_, steps, answers);
    ASSERT_TRUE(d_->Execute());
    QStringList expected{u"Failed to save file in this folder!\r\rPlease try another folder."_s,
                         u"\"old.jpg\" already exists.\r\rDo you want to replace it?"_s,
                         u"\"old.jpg\" already exists.\r\rDo you want to replace it?"_s};
    if (webp) {
        EXPECT_TRUE(webpRowOff);
        expected.prepend(u"Width or height exceeds WebP limit (16383 pixels)!\r\r"
                         u"Select a different format and try again."_s);
    }
    // The message form may re-flow line breaks; compare without them.
    for (QString& m : drive.Messages)
        m.remove(u'\r').remove(u'\n');
    for (QString& m : expected)
        m.remove(u'\r').remove(u'\n');
    EXPECT_EQ(drive.Messages, expected);
    EXPECT_EQ(d_->GetLongFileName(), dir_.path() + u"/old.jpg"_s);
    EXPECT_EQ(io_->IOParams().FileType, ioJPEG);
}

TEST(SaveImagoDialogPattern, ExtensionOfAPattern) {
    EXPECT_EQ(ExtOfPattern(u"*.jpg;*.jpeg"_s), u".jpg"_s);
    EXPECT_EQ(ExtOfPattern(u"*.png"_s), u".png"_s);
    EXPECT_EQ(ExtOfPattern(u"*"_s), QString());
}

} // namespace
} // namespace orbipix
