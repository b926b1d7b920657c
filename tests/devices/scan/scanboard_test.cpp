#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointingDevice>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "../../support/sanetestbackend.h"
#include "../../support/workergate.h"
#include "common/programsettings.h"
#include "devices/scan/scanboard.h"
#include "devices/scan/scandeskew.h"
#include "devices/scan/scannersettings.h"
#include "devices/scan/scanoptions.h"
#include "editing/enhancecolors/enhancecolors.h"
#include "editing/print/printwindow.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/ieclipboard.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/view/imagoview.h"
#include "ui/controls/skin.h"
#include "ui/controls/tolvextrackbar.h"

namespace orbipix {
namespace {

struct ScanBoard : ::testing::Test {
    test::TSaneTestBackend backend; // pages of 20 x 30 pixels at 254 dpi
    ScanBoard() { backend.ResetDevices(); }
    TProgramSettings settings{TSettingsEnvironment{}};
    QTemporaryDir dir;
    std::vector<QString> asked;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    std::function<QMessageBox::StandardButton(const QString&)> replyHook;
    std::vector<std::pair<QByteArray, QString>> scanOptions = {
        {"source", QStringLiteral("Flatbed")},
        {"mode", QStringLiteral("Color")},
        {"resolution", QStringLiteral("254")},
        {"test-picture", QStringLiteral("Color pattern")}};
    std::unique_ptr<TScan_Board> board;
    // Fills the output options in before OK is clicked.
    std::function<void(TScanOutputOptions&)> fillOptions;
    // The board's own windows come up as a user meets them, without the run of the tests.
    bool realWindows = false;
    // The board's messages and questions come up as message boxes.
    bool realQuestions = false;

    // Opens the board and, unless told not to, waits until its scanner list is read.
    void Open(TScanBoardOpener extra = {}, bool waitForList = true) {
        extra.Settings = &settings;
        extra.SettingsFolder = dir.path();
        if (!realQuestions)
            extra.Ask = [this](QWidget*, QMessageBox::Icon, const QString& text,
                               QMessageBox::StandardButtons) {
                asked.push_back(text);
                return replyHook ? replyHook(text) : answer;
            };
        if (!extra.RunOutputOptions && !realWindows)
            extra.RunOutputOptions = [this](TScanOutputOptions& w) {
                w.show();
                if (fillOptions)
                    fillOptions(w);
                QTest::mouseClick(w.BntOK, Qt::LeftButton);
            };
        if (!extra.RunScannerSettings)
            extra.AskOptions = [this](const std::vector<TSaneOptionInfo>&, const auto& set,
                                      const auto&) {
                for (const auto& [name, value] : scanOptions)
                    set(name, value);
                return true;
            };
        board = std::make_unique<TScan_Board>(std::move(extra));
        board->show();
        if (waitForList) {
            ASSERT_TRUE(QTest::qWaitFor([this] { return !board->ListBusy(); }, 20000));
        }
    }
    // The board's own window of a type and name that is up, or null.
    template <typename T>
    T* ShownWindow(const QString& name) const {
        for (T* w : board->findChildren<T*>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Drags a selection over the page view with the mouse from one pixel to another (both
    // selected).
    void SelectByMouse(int x1, int y1, int x2, int y2) {
        TImagoView* view = board->Imago;
        if (view->Selected()) // a press inside a selection would move it
            QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
        const int half = int(view->Zoom() / 200);
        const QPoint from(view->BitmapToScreenX(x1) + half, view->BitmapToScreenY(y1) + half);
        const QPoint to(view->BitmapToScreenX(x2) + half, view->BitmapToScreenY(y2) + half);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(view->viewport(), (from + to) / 2);
        QTest::mouseMove(view->viewport(), to);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    }
    static QImage Rgb(TIEBitmap& bitmap) {
        return IEBitmapToQImage(bitmap).convertToFormat(QImage::Format_RGB32);
    }
    // Scans by the button, and waits until the scan's worker is back and its pages are in.
    void Scan() {
        QTest::mouseClick(board->BntScan, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !board->ScanBusy(); }, 20000));
    }
    // Saves by the button, and waits until the pages are written and the result told.
    void Save() {
        QTest::mouseClick(board->BntSave, Qt::LeftButton);
        WaitForSave();
    }
    void WaitForSave() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !board->SaveBusy(); }, 20000));
    }
    std::vector<QSize> Sizes() {
        std::vector<QSize> sizes;
        for (TScanObject* p : board->Pages())
            sizes.emplace_back(p->Page->Width(), p->Page->Height());
        return sizes;
    }
};

TEST_F(ScanBoard, ListsTheScannersAndScansAPageIntoStripAndView) {
    Open();
    ASSERT_EQ(board->ScannerList->count(), 2);
    EXPECT_EQ(board->ScannerList->itemText(0), QStringLiteral("Noname frontend-tester (test:0)"));
    EXPECT_TRUE(board->BntScan->isEnabled());
    EXPECT_FALSE(board->BntSave->isEnabled());
    EXPECT_FALSE(board->Panel6->isVisible());

    Scan();
    ASSERT_EQ(Sizes(), (std::vector<QSize>{{20, 30}}));
    EXPECT_EQ(board->windowTitle(), QStringLiteral("Acquire Images from Scanner  -  1 image(s)"));
    EXPECT_TRUE(board->Panel6->isVisible());
    EXPECT_TRUE(board->BntSave->isEnabled());
    EXPECT_EQ(board->Pages()[0]->Dpi, 254);
    EXPECT_EQ(board->MView->item(0)->text(), QStringLiteral("20 x 30"));
    // The view shows the scanned page, pixel for pixel.
    ASSERT_EQ(board->ShownPage(), 0);
    TIEBitmap* shown = board->Imago->IEBitmap();
    ASSERT_EQ(shown->Width(), 20);
    EXPECT_EQ(IEBitmapToQImage(*shown).convertToFormat(QImage::Format_RGB32),
              IEBitmapToQImage(*board->Pages()[0]->Page).convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(settings.ScannerID(),
              TScan_Board::ScannerNameChecksum(board->ScannerList->itemText(0)));

    // Rotating right: the old bottom-left pixel becomes the top-left one.
    const QImage before =
        IEBitmapToQImage(*board->Pages()[0]->Page).convertToFormat(QImage::Format_RGB32);
    QTest::mouseClick(board->BntRight, Qt::LeftButton);
    const QImage after =
        IEBitmapToQImage(*board->Pages()[0]->Page).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(after.size(), QSize(30, 20));
    EXPECT_EQ(after.pixel(0, 0), before.pixel(0, 29));
    EXPECT_EQ(after.pixel(29, 0), before.pixel(0, 0));
    EXPECT_EQ(board->MView->item(0)->text(), QStringLiteral("30 x 20"));
}

// The tools that show with the first page wrap inside the board instead of widening it past the
// screen; the strip's picture of a turned page, turned back by undo, leaves nothing behind.
// Holds the readings of the scanner list at a gate of the test's.
struct THeldList {
    test::TWorkerGate gate;
    THeldList() {
        TSaneDeviceReading::TestHook = [this](const std::function<bool()>& stopped) {
            gate.Hold(stopped);
        };
    }
    ~THeldList() { TSaneDeviceReading::TestHook = nullptr; }
};

// The list is read on a worker: the board is up and answers while it is read, shows that it
// searches, and takes the previously used scanner once the list is in; Refresh reads it again
// the same way.
TEST_F(ScanBoard, TheScannerListIsReadOnAWorkerWhileTheBoardAnswers) {
    THeldList held;
    const QString second = QStringLiteral("Noname frontend-tester (test:1)");
    settings.SetScannerID(TScan_Board::ScannerNameChecksum(second));
    Open({}, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.gate.Arrived() == 1; }, 20000));
    const auto searching = [&] {
        return board->ListBusy() && board->ScannerList->count() == 1 &&
               board->ScannerList->itemText(0) == QStringLiteral("(Searching for scanners ...)") &&
               !board->BntScan->isEnabled() && !board->BntRefresh->isEnabled() &&
               !board->ScannerList->isEnabled();
    };
    EXPECT_TRUE(searching());
    // Neither a scan nor a second reading starts meanwhile.
    QTest::mouseClick(board->BntScan, Qt::LeftButton);
    EXPECT_FALSE(board->ScanBusy());
    QTest::mouseClick(board->BntRefresh, Qt::LeftButton);
    EXPECT_EQ(held.gate.Arrived(), 1);

    for (int reading = 1; reading <= 2; ++reading) {
        SCOPED_TRACE(reading);
        held.gate.Pass();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !board->ListBusy(); }, 20000));
        ASSERT_EQ(board->ScannerList->count(), 2);
        EXPECT_EQ(board->ScannerList->currentText(), second);
        EXPECT_TRUE(board->BntScan->isEnabled());
        EXPECT_TRUE(board->BntRefresh->isEnabled());
        if (reading == 2)
            break;
        QTest::mouseClick(board->BntRefresh, Qt::LeftButton);
        EXPECT_TRUE(searching());
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.gate.Arrived() == 2; }, 20000));
    }
    // The list handed back is the one the scan opens its device from.
    held.gate.Open();
    Scan();
    EXPECT_EQ(Sizes(), (std::vector<QSize>{{20, 30}}));
}

// A board closed and gone while its list is read neither waits for the reading nor hears of
// it; the next board gets its own list.
TEST_F(ScanBoard, ABoardGoingWhileItsListIsReadLeavesTheReadingBehind) {
    THeldList held;
    Open({}, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.gate.Arrived() == 1; }, 20000));
    QTest::keyClick(board.get(), Qt::Key_Escape);
    EXPECT_FALSE(board->isVisible());
    board.reset();
    // The held reading sees that nobody waits for it any more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.gate.Holding() == 0; }, 20000));
    held.gate.Open();
    Open();
    EXPECT_EQ(board->ScannerList->count(), 2);
    EXPECT_TRUE(board->BntScan->isEnabled());
}

TEST_F(ScanBoard, TheFirstPageKeepsTheBoardsWidthAndTheStripRedrawsWhole) {
    Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(board.get()));
    const QSize before = board->size();
    Scan();
    ASSERT_EQ(Sizes(), (std::vector<QSize>{{20, 30}}));
    ASSERT_TRUE(board->Panel6->isVisible());
    QApplication::processEvents();
    EXPECT_EQ(board->size(), before);
    EXPECT_LE(board->minimumSizeHint().width(), 900);
    // Every tool lies whole inside the board, Close too.
    const QRect inside = board->rect();
    for (QPushButton* b : board->findChildren<QPushButton*>()) {
        if (!b->isVisible())
            continue;
        EXPECT_TRUE(inside.contains(QRect(b->mapTo(board.get(), QPoint(0, 0)), b->size())))
            << b->objectName().toStdString();
    }

    // Portrait, turned to landscape, and back by undo: what the strip shows on the screen is
    // what a full redraw of it shows.
    QTest::mouseClick(board->BntRight, Qt::LeftButton);
    QApplication::processEvents();
    QTest::mouseClick(board->BntUndo, Qt::LeftButton);
    ASSERT_EQ(Sizes(), (std::vector<QSize>{{20, 30}}));
    QApplication::processEvents();
    QWidget* strip = board->MView->viewport();
    const auto onScreen = [&] {
        const QPoint at = strip->mapTo(board.get(), QPoint(0, 0));
        return board->screen()
            ->grabWindow(board->winId(), at.x(), at.y(), strip->width(), strip->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const QImage shown = onScreen();
    strip->repaint();
    EXPECT_EQ(shown, onScreen());
}

// Simulated duplex: the backs (scanned here at twice the resolution, so twice the size) land
// between the fronts in both scanning orders.
TEST_F(ScanBoard, DuplexInterleavesTheBacksInEitherOrder) {
    for (int order : {1, 2}) {
        SCOPED_TRACE(order);
        scanOptions[0].second = QStringLiteral("Automatic Document Feeder");
        TScanBoardOpener opener;
        opener.AskDuplexOrder = [this, order](QWidget*, bool) {
            board->Params().XResolution().SetCurrentValue(508);
            return order;
        };
        Open(std::move(opener));
        board->ChkDuplex->setChecked(true);
        Scan();
        const std::vector<QSize> sizes = Sizes();
        ASSERT_EQ(sizes.size(), 20u);
        for (size_t i = 0; i < sizes.size(); ++i)
            EXPECT_EQ(sizes[i], i % 2 == 0 ? QSize(20, 30) : QSize(40, 60)) << i;
        answer = QMessageBox::Ok;
        board->close();
    }
}

TEST_F(ScanBoard, ResizeFitsTheBoxAndKeepsThePaperSize) {
    Open();
    board->ChkResize->setChecked(true);
    board->AutoW->setValue(60); // a landscape box: the portrait page is fitted into 40 x 60
    board->AutoH->setValue(40);
    Scan();
    ASSERT_EQ(Sizes(), (std::vector<QSize>{{40, 60}}));
    EXPECT_EQ(board->Pages()[0]->Dpi, 508);
}

TEST_F(ScanBoard, DeletingAndClosingAskWhilePagesAreUnsaved) {
    Open();
    Scan();
    Scan();
    ASSERT_EQ(board->Pages().size(), 2u);
    board->MView->clearSelection();
    board->MView->item(1)->setSelected(true);
    answer = QMessageBox::No;
    QTest::mouseClick(board->BntDelete, Qt::LeftButton);
    EXPECT_EQ(board->Pages().size(), 2u);
    answer = QMessageBox::Yes;
    QTest::mouseClick(board->BntDelete, Qt::LeftButton);
    EXPECT_EQ(board->Pages().size(), 1u);
    EXPECT_EQ(asked.back(), QStringLiteral("Are you sure you want to delete selected image(s)?"));

    // Every way out asks about the unsaved page: Esc, Close and the window's close box.
    answer = QMessageBox::Cancel;
    QTest::keyClick(board.get(), Qt::Key_Escape);
    QTest::mouseClick(board->BntClose, Qt::LeftButton);
    board->close();
    EXPECT_TRUE(board->isVisible());
    EXPECT_EQ(std::count(asked.begin(), asked.end(),
                         QStringLiteral("Exit without saving scanned image(s)?")),
              3);
    answer = QMessageBox::Ok;
    board->close();
    EXPECT_FALSE(board->isVisible());
}

// Fills the options window as a user would: format, quality, folder and name.
void Fill(TScanOutputOptions& w, int format, const QString& folder, const QString& name,
          bool multiPage = false) {
    w.FormatList->setCurrentIndex(format);
    w.ChkMultiPage->setChecked(multiPage);
    w.LocationEd->setText(folder);
    w.FilenameEd->clear();
    QTest::keyClicks(w.FilenameEd, name);
}

TEST_F(ScanBoard, SavesPagesAsNumberedFilesOrOneDocument) {
    Open();
    for (int i = 0; i < 3; ++i)
        Scan();
    const QString folder = dir.path() + QLatin1Char('/');

    // A typed page number carries on; the extension typed is the format's own.
    fillOptions = [&](TScanOutputOptions& w) {
        Fill(w, sfJpeg, folder, QStringLiteral("Report [7].jpg"));
    };
    QTest::keyClick(board.get(), Qt::Key_S, Qt::ControlModifier);
    WaitForSave();
    for (const char* name : {"Report [7].jpg", "Report [8].jpg", "Report [9].jpg"}) {
        const QImage saved(dir.filePath(QString::fromLatin1(name)));
        ASSERT_FALSE(saved.isNull()) << name;
        EXPECT_EQ(saved.size(), QSize(20, 30));
        EXPECT_EQ(std::lround(saved.dotsPerMeterX() * 0.0254), 254);
    }
    EXPECT_TRUE(asked.back().startsWith(
        QStringLiteral("3 image(s) have been saved successfully to:  \rReport [7].jpg\r")));

    // One TIFF file of three pages: three images counted, one file listed.
    fillOptions = [&](TScanOutputOptions& w) {
        Fill(w, sfTiff, folder, QStringLiteral("Book"), true);
    };
    Save();
    TIEBitmap first;
    EXPECT_EQ(TImagoIO::CreateForBitmap(&first)->LoadFromFileTiff(
                  dir.filePath(QStringLiteral("Book.tif"))),
              3);
    EXPECT_TRUE(asked.back().startsWith(
        QStringLiteral("3 image(s) have been saved successfully to:  \rBook.tif\r")))
        << qPrintable(asked.back());

    // One PDF document, each page as large as the paper it was scanned from.
    fillOptions = [&](TScanOutputOptions& w) {
        Fill(w, sfPdf, folder, QStringLiteral("Scan"), true);
    };
    Save();
    QFile pdf(dir.filePath(QStringLiteral("Scan.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type/Page\n") +
                  bytes.count("/Type /Page\r") + bytes.count("/Type /Page "),
              3)
        << bytes.left(2000).constData();

    // Everything is saved: closing asks nothing.
    asked.clear();
    board->close();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(settings.ScanFolder2(), folder);
    EXPECT_EQ(settings.ScanFormat2(), int(sfPdf));
}

// The output options, print and colour windows open modal to the board without a loop of their
// own: the key or click that opens one returns with the window up (a turn of the loop while it
// is still running finds none), and the work follows the window's OK.
TEST_F(ScanBoard, ItsWindowsOpenWithoutALoopOfTheirOwnAndTheWorkFollowsTheirOk) {
    realWindows = true;
    Open();
    Scan();
    ASSERT_EQ(board->Pages().size(), 1u);
    bool opening = false, nested = false;
    // Runs the press; a window that waited in a loop of its own is found, and closed, by the
    // timer's turn while the press still runs.
    const auto press = [&](const std::function<void()>& how) {
        QTimer::singleShot(0, board.get(), [&] {
            if (!opening)
                return;
            nested = true;
            for (QDialog* d : board->findChildren<QDialog*>())
                if (d->isVisible())
                    d->reject();
        });
        opening = true;
        how();
        opening = false;
    };
    const auto shown = [&]<typename T>(T*) -> T* {
        for (T* w : board->findChildren<T*>())
            if (w->isVisible())
                return w;
        return nullptr;
    };

    // Save: the options come up; their OK writes the page.
    press([&] { QTest::mouseClick(board->BntSave, Qt::LeftButton); });
    EXPECT_FALSE(nested);
    TScanOutputOptions* options = shown(static_cast<TScanOutputOptions*>(nullptr));
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->windowModality(), Qt::WindowModal);
    Fill(*options, sfPng, dir.path() + QLatin1Char('/'), QStringLiteral("Kept"));
    QTest::mouseClick(options->BntOK, Qt::LeftButton);
    WaitForSave();
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Kept.png"))));
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("Kept.png"))).size(), QSize(20, 30));
    ASSERT_FALSE(asked.empty());
    EXPECT_TRUE(asked.back().startsWith(QStringLiteral("1 image(s) have been saved")));

    // Print: the window comes up with the page, and goes when closed.
    press([&] { QTest::keyClick(board.get(), Qt::Key_P, Qt::ControlModifier); });
    EXPECT_FALSE(nested);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !board->PrintBusy(); }, 20000));
    TPrintWindow* print = shown(static_cast<TPrintWindow*>(nullptr));
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->windowModality(), Qt::WindowModal);
    EXPECT_EQ(print->windowTitle(), QStringLiteral("Print  -  1 image(s)"));
    QSignalSpy printGone(print, &QObject::destroyed);
    print->reject();
    ASSERT_TRUE(printGone.wait(10000));

    // Colours: the window works on the page; its OK is one undo step.
    press([&] { QTest::keyClick(board->Imago, Qt::Key_E, Qt::ControlModifier); });
    EXPECT_FALSE(nested);
    TEnhanceColors* colours = shown(static_cast<TEnhanceColors*>(nullptr));
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(colours->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return colours->RendersDone() > 0 && !colours->RenderPending(); }, 10000));
    colours->BSlider()->SetPosition(-40);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return colours->RendersDone() > 1 && !colours->RenderPending(); }, 10000));
    QSignalSpy coloursGone(colours, &QObject::destroyed);
    QTest::keyClick(colours, Qt::Key_Return);
    ASSERT_TRUE(coloursGone.wait(10000));
    EXPECT_TRUE(board->EditPending());
    EXPECT_EQ(board->Imago->GetProc()->UndoCount(), 1);
}

// The board's questions are boxes modal to the board (or to its options window) without a loop
// of their own; each answer, pressed with the mouse, carries the flow on: the duplex order starts
// the backs' pass, No and Yes of the delete question, OK of making the missing folder saves,
// Cancel and OK of sending the attachment, and OK of the exit question closes the board.
TEST_F(ScanBoard, ItsQuestionsOpenWithoutALoopOfTheirOwnAndTheAnswerCarriesOn) {
    realQuestions = true;
    realWindows = true;
    settings.SetScanOpenFolder(false); // the saved message would open a file manager
    scanOptions[0].second = QStringLiteral("Automatic Document Feeder");
    int handedOver = 0;
    TScanBoardOpener opener;
    opener.SendFiles = [&handedOver](const QStringList&, QString*, const auto&) {
        ++handedOver;
        return true;
    };
    Open(std::move(opener));
    bool opening = false, nested = false;
    // Runs the step; a window that waited in a loop of its own is found, and closed, by the
    // timer's turn while the step still runs.
    const auto step = [&](const std::function<void()>& how) {
        QTimer::singleShot(0, board.get(), [&] {
            if (!opening)
                return;
            nested = true;
            for (QDialog* d : board->findChildren<QDialog*>())
                if (d->isVisible())
                    d->reject();
        });
        opening = true;
        how();
        opening = false;
        EXPECT_FALSE(nested);
    };
    const auto box = [&] { return ShownWindow<QMessageBox>(QStringLiteral("ScanBoardMessage")); };
    const auto press = [](QMessageBox* on, QMessageBox::StandardButton which) {
        ASSERT_NE(on->button(which), nullptr);
        QTest::mouseClick(on->button(which), Qt::LeftButton);
    };

    // The fronts are read; the order is asked; the reverse order scans the backs.
    board->ChkDuplex->setChecked(true);
    step([&] { QTest::mouseClick(board->BntScan, Qt::LeftButton); });
    QDialog* duplex = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (duplex = ShownWindow<QDialog>(QStringLiteral("DuplexOrder"))) != nullptr; },
        20000));
    EXPECT_EQ(duplex->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(board->ScanBusy());
    EXPECT_EQ(board->Pages().size(), 10u);
    board->Params().XResolution().SetCurrentValue(508); // the backs come out twice as big
    QTest::mouseClick(duplex->findChild<QRadioButton*>(QStringLiteral("ChkOrder2")),
                      Qt::LeftButton);
    QTest::mouseClick(duplex->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->ScanBusy(); }, 20000));
    const std::vector<QSize> sizes = Sizes();
    ASSERT_EQ(sizes.size(), 20u);
    EXPECT_EQ(sizes[0], QSize(20, 30));
    EXPECT_EQ(sizes[1], QSize(40, 60));
    EXPECT_FALSE(settings.ScanOrder());

    // Delete: No keeps the page, Yes deletes it.
    board->MView->clearSelection();
    board->MView->item(1)->setSelected(true);
    for (QMessageBox::StandardButton answerWith : {QMessageBox::No, QMessageBox::Yes}) {
        step([&] { QTest::mouseClick(board->BntDelete, Qt::LeftButton); });
        QMessageBox* question = box();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->windowModality(), Qt::WindowModal);
        EXPECT_EQ(question->text(),
                  QStringLiteral("Are you sure you want to delete selected image(s)?"));
        EXPECT_EQ(board->Pages().size(), 20u);
        press(question, answerWith);
    }
    ASSERT_EQ(board->Pages().size(), 19u);
    EXPECT_EQ(Sizes()[1], QSize(20, 30));

    // Close: Cancel keeps the board with its unsaved pages.
    step([&] { QTest::mouseClick(board->BntClose, Qt::LeftButton); });
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->text(), QStringLiteral("Exit without saving scanned image(s)?"));
    press(box(), QMessageBox::Cancel);
    EXPECT_TRUE(board->isVisible());

    // Save into a folder that is not there: the question comes over the options window, and
    // its OK makes the folder and writes the pages.
    const QString folder = dir.filePath(QStringLiteral("made"));
    step([&] { QTest::mouseClick(board->BntSave, Qt::LeftButton); });
    TScanOutputOptions* options = ShownWindow<TScanOutputOptions>(QStringLiteral("OKPanel"));
    ASSERT_NE(options, nullptr);
    Fill(*options, sfPng, folder, QStringLiteral("Page"));
    step([&] { QTest::mouseClick(options->BntOK, Qt::LeftButton); });
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->parentWidget(), options);
    EXPECT_TRUE(box()->text().startsWith(QStringLiteral("Destination folder \"")));
    press(box(), QMessageBox::Ok);
    WaitForSave();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Page [19].png")));
    QMessageBox* saved = ShownWindow<QMessageBox>(QString());
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->text().startsWith(QStringLiteral("19 image(s) have been saved")));
    press(saved, QMessageBox::Ok);

    // E-mail: once the pages are written the sending is asked; Cancel keeps them, OK sends.
    for (QMessageBox::StandardButton answerWith : {QMessageBox::Cancel, QMessageBox::Ok}) {
        step([&] { QTest::mouseClick(board->BntEmail, Qt::LeftButton); });
        options = ShownWindow<TScanOutputOptions>(QStringLiteral("OKPanel"));
        ASSERT_NE(options, nullptr);
        QTest::mouseClick(options->BntOK, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box() != nullptr; }, 20000));
        EXPECT_FALSE(board->EmailBusy());
        EXPECT_TRUE(box()->text().contains(QStringLiteral(" file(s) (")));
        EXPECT_TRUE(box()->text().contains(
            QStringLiteral("Are you sure you want to send the file(s) using the default email "
                           "program?")));
        press(box(), answerWith);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !board->EmailBusy(); }, 20000));
        EXPECT_EQ(handedOver, answerWith == QMessageBox::Ok ? 1 : 0);
    }

    // A turned page is unsaved again: Esc asks, and OK closes the board.
    QTest::mouseClick(board->BntRight, Qt::LeftButton);
    step([&] { QTest::keyClick(board.get(), Qt::Key_Escape); });
    ASSERT_NE(box(), nullptr);
    EXPECT_TRUE(board->isVisible());
    press(box(), QMessageBox::Ok);
    EXPECT_FALSE(board->isVisible());
}

TEST_F(ScanBoard, CounterSkipsExistingFilesAndRemembersWhereItStopped) {
    Open();
    for (int i = 0; i < 3; ++i)
        Scan();
    const QString folder = dir.path() + QLatin1Char('/');
    QFile existing(dir.filePath(QStringLiteral("Doc001.pdf")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    fillOptions = [&](TScanOutputOptions& w) {
        Fill(w, sfPdf, folder, QString());
        QTest::mouseClick(w.ChkAddCounter, Qt::LeftButton, {},
                          QPoint(6, w.ChkAddCounter->height() / 2));
        ASSERT_TRUE(w.GroupBox3->isVisible());
        // The counter's own name, remembered from the older setting, is offered.
        EXPECT_EQ(w.FilenameEd->text(), QStringLiteral("ScanImage"));
        w.FilenameEd->clear();
        QTest::keyClicks(w.FilenameEd, QStringLiteral("Doc"));
        w.StartEd->setValue(1);
        w.IncEd->setValue(2);
        w.NumEd->setValue(3);
        w.ChkSkip->setChecked(true);
        w.ChkCounter->setChecked(true);
        EXPECT_EQ(w.Label11->text(), QStringLiteral("001.pdf"));
        // Stepping the increment down from 1 skips 0.
        w.IncEd->setValue(1);
        QTest::keyClick(w.IncEd, Qt::Key_Down);
        EXPECT_EQ(w.IncEd->value(), -1);
        w.IncEd->setValue(2);
    };
    Save();
    for (const char* name : {"Doc003.pdf", "Doc005.pdf", "Doc007.pdf"})
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(QString::fromLatin1(name)))) << name;
    EXPECT_EQ(settings.ScanStart(), 9);
    EXPECT_EQ(settings.ScanFNW(), QStringLiteral("Doc"));
}

TEST_F(ScanBoard, OutputOptionsCheckTheNameFolderAndOverwrites) {
    Open();
    for (int i = 0; i < 3; ++i)
        Scan();
    // Names that cannot be files keep the window open.
    for (const QString& bad : {QString(), QStringLiteral("a:b"), QStringLiteral("[12]")}) {
        TScanOutputOptions w(
            &settings, true, 3, dir.path(), {},
            [this](QWidget*, QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                   const auto& then) {
                asked.push_back(text);
                if (then)
                    then(QMessageBox::Ok);
            },
            nullptr);
        w.show();
        w.FilenameEd->setText(bad);
        QTest::mouseClick(w.BntOK, Qt::LeftButton);
        EXPECT_NE(w.result(), QDialog::Accepted) << qPrintable(bad);
    }
    EXPECT_EQ(asked[0], QStringLiteral("File Name cannot be empty."));
    EXPECT_TRUE(asked[1].startsWith(QStringLiteral("File name cannot contain")));
    EXPECT_EQ(asked[2], QStringLiteral("File Name cannot be empty."));

    // A missing folder is made when the user agrees; declining one of three existing files
    // writes the other two and says so.
    const QString folder = dir.filePath(QStringLiteral("new/sub"));
    fillOptions = [&](TScanOutputOptions& w) { Fill(w, sfPng, folder, QStringLiteral("Page")); };
    Save();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Page [3].png")));
    EXPECT_TRUE(std::count(asked.begin(), asked.end(),
                           QStringLiteral("Destination folder \"%1\" does NOT exist.\r\n\r\nDo "
                                          "you want to create it?")
                               .arg(folder)));
    int question = 0;
    board->close();
    Open();
    for (int i = 0; i < 3; ++i)
        Scan();
    std::function<QMessageBox::StandardButton(const QString&)> reply =
        [&question](const QString& text) {
            if (!text.endsWith(QStringLiteral("Do you want to replace it?")))
                return QMessageBox::Ok;
            return ++question == 2 ? QMessageBox::No : QMessageBox::Yes;
        };
    answer = QMessageBox::NoButton;
    asked.clear();
    fillOptions = [&](TScanOutputOptions& w) { Fill(w, sfPng, folder, QStringLiteral("Page")); };
    replyHook = reply;
    Save();
    EXPECT_EQ(question, 3);
    ASSERT_FALSE(asked.empty());
    EXPECT_TRUE(asked.back().startsWith(QStringLiteral(
        "1 image(s) failed to be saved!  \r\r2 image(s) have been saved successfully to:")))
        << qPrintable(asked.back());
}

TEST_F(ScanBoard, EmailHandsTheWrittenPagesOverAndClearsTheLastOnes) {
    QStringList sent;
    TScanBoardOpener opener;
    opener.SendFiles = [&sent](const QStringList& files, QString*, const auto&) {
        sent = files;
        for (const QString& f : files)
            EXPECT_TRUE(QFileInfo::exists(f)) << qPrintable(f);
        return true;
    };
    Open(std::move(opener));
    const QString folder = dir.filePath(QStringLiteral("Email"));
    QDir().mkpath(folder);
    QFile old(folder + QStringLiteral("/old.jpg"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    Scan();
    QTest::mouseClick(board->BntEmail, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->EmailBusy(); }, 20000));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(QFileInfo(sent[0]).absolutePath(), folder);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/old.jpg")));
    // The mail program reads the attachment after the hand-over: it stays until the next run.
    EXPECT_TRUE(QFileInfo::exists(sent[0]));
    EXPECT_TRUE(asked.back().startsWith(QStringLiteral("1 file(s) (")));
}

// The pages are written and the mail program waited for on a worker: the board goes on
// answering (its progress shows, it takes a close) and going away while the mail program has
// not answered ends the wait instead of holding the board's thread.
TEST_F(ScanBoard, EmailWaitsForTheMailProgramOffTheBoardsThread) {
    std::mutex lock;
    std::condition_variable letGo;
    bool go = false;
    std::atomic<int> handedOver{0};
    std::atomic<bool> gaveUp{false};
    TScanBoardOpener opener;
    opener.SendFiles = [&](const QStringList& files, QString*,
                           const std::function<bool()>& stopped) {
        EXPECT_NE(QThread::currentThread(), qApp->thread());
        EXPECT_FALSE(files.isEmpty());
        ++handedOver;
        std::unique_lock l(lock);
        while (!go && !stopped())
            letGo.wait_for(l, std::chrono::milliseconds(10));
        gaveUp = !go;
        return go;
    };
    Open(std::move(opener));
    for (int i = 0; i < 3; ++i)
        Scan();
    QTest::mouseClick(board->BntEmail, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedOver.load() == 1; }, 20000));
    EXPECT_TRUE(board->EmailBusy());
    EXPECT_FALSE(board->isEnabled());
    // The pages went into the attachment: the board closes without asking.
    const size_t questions = asked.size();
    board->close();
    EXPECT_FALSE(board->isVisible());
    EXPECT_EQ(asked.size(), questions);
    {
        std::lock_guard l(lock);
        go = true;
    }
    letGo.notify_all();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->EmailBusy(); }, 20000));
    EXPECT_FALSE(gaveUp);

    // Again, and the board goes while the mail program is waited for.
    TScanBoardOpener held;
    go = false;
    held.SendFiles = [&](const QStringList&, QString*, const std::function<bool()>& stopped) {
        ++handedOver;
        std::unique_lock l(lock);
        while (!go && !stopped())
            letGo.wait_for(l, std::chrono::milliseconds(10));
        gaveUp = !go;
        return go;
    };
    Open(std::move(held));
    Scan();
    QTest::mouseClick(board->BntEmail, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedOver.load() == 2; }, 20000));
    board.reset();
    EXPECT_TRUE(gaveUp);
}

// Holds the writer's worker until it is let go or told to stop.
struct THeldWriter {
    std::mutex lock;
    std::condition_variable letGo;
    bool go = false;
    std::atomic<int> entered{0};
    std::atomic<bool> stopped{false};
    std::atomic<bool> offThread{true};
    THeldWriter() {
        TScan_Board::WriterTestHook = [this](const std::function<bool()>& stop) {
            if (QThread::currentThread() == qApp->thread()) {
                offThread = false;
                return; // held here, the test itself would wait for ever
            }
            ++entered;
            std::unique_lock l(lock);
            while (!go && !stop())
                letGo.wait_for(l, std::chrono::milliseconds(5));
            stopped = !go;
        };
    }
    ~THeldWriter() { TScan_Board::WriterTestHook = nullptr; }
    void Release() {
        {
            std::lock_guard l(lock);
            go = true;
        }
        letGo.notify_all();
    }
};

// The save writes the pages on a worker: the board's thread goes on (the progress shows, the
// busy cursor is up) and holds back what could change a page, and the result is told once the
// pages are back. A board that goes while its save runs finishes the save first.
TEST_F(ScanBoard, SaveWritesOnAWorkerAndABoardGoingAwayStillFinishesIt) {
    Open();
    for (int i = 0; i < 2; ++i)
        Scan();
    fillOptions = [&](TScanOutputOptions& w) {
        Fill(w, sfPng, dir.path(), QStringLiteral("Held"));
    };
    {
        THeldWriter writer;
        QTest::mouseClick(board->BntSave, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return writer.entered.load() == 1; }, 20000));
        EXPECT_TRUE(writer.offThread);
        EXPECT_TRUE(board->SaveBusy());
        EXPECT_TRUE(board->PBar->isVisible());
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        // Deleting a page, saving again and closing wait until the pages are back.
        const size_t questions = asked.size();
        board->MView->setCurrentRow(0);
        QTest::mouseClick(board->BntDelete, Qt::LeftButton);
        QTest::keyClick(board.get(), Qt::Key_S, Qt::ControlModifier);
        board->close();
        EXPECT_TRUE(board->isVisible());
        EXPECT_EQ(board->Pages().size(), 2u);
        EXPECT_EQ(asked.size(), questions);
        writer.Release();
        WaitForSave();
        EXPECT_FALSE(writer.stopped);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(board->PBar->isVisible());
    EXPECT_TRUE(asked.back().startsWith(
        QStringLiteral("2 image(s) have been saved successfully to:  \rHeld [1].png\r")))
        << qPrintable(asked.back());
    for (TScanObject* page : board->Pages())
        EXPECT_TRUE(page->Saved);
    // Input is taken again.
    board->MView->setCurrentRow(0);
    answer = QMessageBox::Yes;
    QTest::mouseClick(board->BntDelete, Qt::LeftButton);
    EXPECT_EQ(board->Pages().size(), 1u);

    // Going away with the save held: nothing asked for is lost.
    QFile::remove(dir.filePath(QStringLiteral("Held [1].png")));
    fillOptions = [&](TScanOutputOptions& w) {
        Fill(w, sfPng, dir.path(), QStringLiteral("Last"));
    };
    THeldWriter writer;
    QTest::mouseClick(board->BntSave, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer.entered.load() == 1; }, 20000));
    board.reset();
    EXPECT_TRUE(writer.stopped);
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("Last.png"))).size(), QSize(20, 30));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The e-mail's pages are written on a worker too, with the board answering: Esc closes the board
// as ever (after its question), and closing or destroying it abandons the attachment, which is
// then never handed over.
TEST_F(ScanBoard, EmailWritesOnAWorkerAndEscOrGoingAwayAbandonsIt) {
    std::atomic<int> handedOver{0};
    const auto countSends = [&handedOver] {
        TScanBoardOpener opener;
        opener.SendFiles = [&handedOver](const QStringList&, QString*, const auto&) {
            ++handedOver;
            return true;
        };
        return opener;
    };
    Open(countSends());
    for (int i = 0; i < 2; ++i)
        Scan();
    {
        THeldWriter writer;
        QTest::mouseClick(board->BntEmail, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return writer.entered.load() == 1; }, 20000));
        EXPECT_TRUE(writer.offThread);
        EXPECT_TRUE(board->EmailBusy());
        EXPECT_TRUE(board->isEnabled());
        EXPECT_TRUE(board->PBar->isVisible());
        // A page cannot go while it is being written.
        board->MView->setCurrentRow(0);
        QTest::mouseClick(board->BntDelete, Qt::LeftButton);
        EXPECT_EQ(board->Pages().size(), 2u);
        // Esc, declined: the writing goes on; accepted: it is abandoned.
        asked.clear();
        answer = QMessageBox::Cancel;
        QTest::keyClick(board->MView, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.empty(); }, 20000));
        EXPECT_EQ(asked,
                  std::vector<QString>{QStringLiteral("Exit without saving scanned image(s)?")});
        EXPECT_TRUE(board->isVisible());
        EXPECT_TRUE(board->EmailBusy());
        answer = QMessageBox::Ok;
        QTest::keyClick(board->MView, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !board->EmailBusy(); }, 20000));
        EXPECT_TRUE(writer.stopped);
        EXPECT_FALSE(board->isVisible());
    }
    EXPECT_EQ(asked.size(), 2u); // no question about sending, no failure told
    EXPECT_EQ(handedOver.load(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    for (TScanObject* page : board->Pages())
        EXPECT_FALSE(page->Saved);

    // The board destroyed while the pages are written: the worker is stopped and joined.
    Open(countSends());
    Scan();
    THeldWriter writer;
    QTest::mouseClick(board->BntEmail, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer.entered.load() == 1; }, 20000));
    board.reset();
    EXPECT_TRUE(writer.stopped);
    EXPECT_EQ(handedOver.load(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

// Holds the scan's worker at each step of a page it reads until the test lets one step through
// or the scan is stopped.
struct THeldRead {
    std::mutex lock;
    std::condition_variable letGo;
    int32_t allowed = 0;
    std::atomic<int32_t> entered{0};
    std::atomic<bool> offThread{true};
    THeldRead() {
        TScan_Board::ScanTestHook = [this](const std::function<bool()>& stop) {
            if (QThread::currentThread() == qApp->thread()) {
                offThread = false;
                return;
            }
            const int32_t step = entered.fetch_add(1);
            std::unique_lock l(lock);
            while (step >= allowed && !stop())
                letGo.wait_for(l, std::chrono::milliseconds(5));
        };
    }
    ~THeldRead() { TScan_Board::ScanTestHook = nullptr; }
    // Lets one step through and waits until the worker is held at the next one (whatever it
    // handed back before lies in the window's queue by then).
    bool Step() {
        int32_t next;
        {
            std::lock_guard l(lock);
            next = ++allowed;
        }
        letGo.notify_all();
        return QTest::qWaitFor([&] { return entered.load() > next; }, 20000);
    }
};

// The board answers while a page is read: the progress window is up and the input that could
// change the pages is held back; the progress window's Cancel stops the feeder's batch with the
// pages read so far, and Esc stops a scan as well.
TEST_F(ScanBoard, ScansOnAWorkerAndCancelKeepsThePagesReadSoFar) {
    scanOptions[0].second = QStringLiteral("Automatic Document Feeder");
    Open();
    {
        THeldRead read;
        QTest::mouseClick(board->BntScan, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return read.entered.load() == 1; }, 20000));
        EXPECT_TRUE(read.offThread);
        EXPECT_TRUE(board->ScanBusy());
        while (board->Pages().size() < 2) {
            ASSERT_TRUE(read.Step());
            QApplication::processEvents();
        }
        ASSERT_EQ(board->Pages().size(), 2u);
        // Held at the third page: the window's thread shows the progress and takes the clicks.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return board->ScanProgress() && board->ScanProgress()->isVisible(); }, 20000));
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        board->MView->setCurrentRow(0);
        QTest::mouseClick(board->BntClear, Qt::LeftButton);
        QTest::keyClick(board->MView, Qt::Key_Delete);
        EXPECT_EQ(board->Pages().size(), 2u);
        EXPECT_TRUE(asked.empty());
        auto* cancel = board->ScanProgress()->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !board->ScanBusy(); }, 20000));
    }
    EXPECT_EQ(board->Pages().size(), 2u);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(board->ScanProgress(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(board->BntScan->isEnabled());
    EXPECT_EQ(board->windowTitle(), QStringLiteral("Acquire Images from Scanner  -  2 image(s)"));

    // Esc, whichever control has the focus, stops the scan and leaves the board open.
    {
        THeldRead read;
        QTest::mouseClick(board->BntScan, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return read.entered.load() == 1; }, 20000));
        QTest::keyClick(board->MView, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !board->ScanBusy(); }, 20000));
    }
    EXPECT_TRUE(board->isVisible());
    EXPECT_EQ(board->Pages().size(), 2u);
    // Scanning again reads the whole batch.
    Scan();
    EXPECT_EQ(board->Pages().size(), 12u);
}

// Closing the board mid-scan stops the scan and closes once the worker is back; destroying it
// mid-scan stops and joins the worker.
TEST_F(ScanBoard, ClosingOrDestroyingTheBoardMidScanStopsTheWorker) {
    scanOptions[0].second = QStringLiteral("Automatic Document Feeder");
    THeldRead read;
    Open();
    QTest::mouseClick(board->BntScan, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.entered.load() == 1; }, 20000));
    board->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->isVisible(); }, 20000));
    EXPECT_FALSE(board->ScanBusy());
    EXPECT_TRUE(board->Pages().empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    board.reset();

    read.entered = 0;
    Open();
    QTest::mouseClick(board->BntScan, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.entered.load() == 1; }, 20000));
    board.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Holds the scan's worker inside the hand-over of a page it has read, until the test lets it
// go or the scan is stopped; the page is replaced by a wide gradient above the size that goes
// to a temporary file (red grows to the right, green downwards).
struct THeldHandOver {
    static constexpr int32_t kWidth = 1400, kHeight = 1300;
    std::mutex lock;
    std::condition_variable letGo;
    bool released = false;
    std::atomic<int32_t> entered{0};
    std::atomic<bool> offThread{true};
    THeldHandOver() {
        TScan_Board::PageTestHook = [this](TIEBitmap& page, const std::function<bool()>& stop) {
            if (QThread::currentThread() == qApp->thread())
                offThread = false;
            page.Allocate(kWidth, kHeight, ie24RGB);
            for (int32_t y = 0; y < kHeight; ++y) {
                TRGB* row = page.Row<TRGB>(y);
                for (int32_t x = 0; x < kWidth; ++x)
                    row[x] = {60, uint8_t(y * 255 / (kHeight - 1)),
                              uint8_t(x * 255 / (kWidth - 1))};
            }
            ++entered;
            std::unique_lock l(lock);
            while (!released && !stop())
                letGo.wait_for(l, std::chrono::milliseconds(5));
        };
    }
    ~THeldHandOver() { TScan_Board::PageTestHook = nullptr; }
    void Release() {
        {
            std::lock_guard l(lock);
            released = true;
        }
        letGo.notify_all();
    }
    static QRgb Expected(int32_t x, int32_t y) {
        return qRgb(x * 255 / (kWidth - 1), y * 255 / (kHeight - 1), 60);
    }
};

// The page is made on the scan's worker (its pixels in their temporary file, its strip picture,
// the view's copy) and reaches the strip and the view as it was read, the right way round.
TEST_F(ScanBoard, AScannedPageIsMadeOnTheWorkerAndReachesStripAndView) {
    THeldHandOver held;
    held.Release();
    Open();
    Scan();
    EXPECT_TRUE(held.offThread);
    ASSERT_EQ(board->Pages().size(), 1u);
    TIEBitmap& page = *board->Pages()[0]->Page;
    EXPECT_EQ(page.Location(), ieFile);
    EXPECT_EQ(board->MView->item(0)->text(), QStringLiteral("1400 x 1300"));

    ASSERT_EQ(board->ShownPage(), 0);
    const QImage shown = Rgb(*board->Imago->IEBitmap());
    ASSERT_EQ(shown.size(), QSize(THeldHandOver::kWidth, THeldHandOver::kHeight));
    for (const QPoint at :
         {QPoint(0, 0), QPoint(1399, 0), QPoint(0, 1299), QPoint(1399, 1299), QPoint(700, 200)})
        EXPECT_EQ(shown.pixel(at), THeldHandOver::Expected(at.x(), at.y()))
            << at.x() << "," << at.y();
    EXPECT_EQ(shown, Rgb(page));

    // The strip's picture: 120 x 111 centred in the icon, dark at the top left, red to the
    // right, green downwards.
    const QImage icon = board->MView->item(0)->icon().pixmap(QSize(120, 120)).toImage();
    ASSERT_EQ(icon.size(), QSize(120, 120));
    EXPECT_EQ(qAlpha(icon.pixel(60, 1)), 0);
    auto near = [](QRgb got, QRgb want) {
        return std::abs(qRed(got) - qRed(want)) <= 16 &&
               std::abs(qGreen(got) - qGreen(want)) <= 16 &&
               std::abs(qBlue(got) - qBlue(want)) <= 16 && qAlpha(got) == 255;
    };
    EXPECT_TRUE(near(icon.pixel(0, 5), qRgb(0, 0, 60))) << std::hex << icon.pixel(0, 5);
    EXPECT_TRUE(near(icon.pixel(119, 5), qRgb(255, 0, 60))) << std::hex << icon.pixel(119, 5);
    EXPECT_TRUE(near(icon.pixel(0, 114), qRgb(0, 255, 60))) << std::hex << icon.pixel(0, 114);

    // The view's copy went into the view: turning the page still works on the stored one.
    QTest::mouseClick(board->BntRight, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !board->PagesBusy(); }, 20000));
    const QImage turned = Rgb(*board->Pages()[0]->Page);
    ASSERT_EQ(turned.size(), QSize(THeldHandOver::kHeight, THeldHandOver::kWidth));
    EXPECT_EQ(turned.pixel(0, 0), THeldHandOver::Expected(0, THeldHandOver::kHeight - 1));
    EXPECT_EQ(Rgb(*board->Imago->IEBitmap()), turned);
}

// Closing the board while a page is being handed over keeps that page and asks before the board
// goes; destroying the board then joins the worker and drops the page it was handing over.
TEST_F(ScanBoard, ClosingOrDestroyingTheBoardMidHandOverIsSafe) {
    {
        THeldHandOver held;
        Open();
        QTest::mouseClick(board->BntScan, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.entered.load() == 1; }, 20000));
        board->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !board->isVisible(); }, 20000));
        EXPECT_FALSE(board->ScanBusy());
        EXPECT_EQ(board->Pages().size(), 1u);
        EXPECT_EQ(asked,
                  (std::vector<QString>{QStringLiteral("Exit without saving scanned image(s)?")}));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        board.reset();
    }
    {
        THeldHandOver held;
        Open();
        QTest::mouseClick(board->BntScan, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.entered.load() == 1; }, 20000));
        board.reset();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// Holds the board's loads of a page into the view at their start until released.
struct THeldLoad {
    std::mutex lock;
    std::condition_variable letGo;
    bool released = false;
    std::atomic<int32_t> entered{0};
    std::atomic<bool> offThread{true};
    THeldLoad() {
        TScan_Board::LoadTestHook = [this](const std::function<bool()>& stop) {
            if (QThread::currentThread() == qApp->thread())
                offThread = false;
            ++entered;
            std::unique_lock l(lock);
            while (!released && !stop())
                letGo.wait_for(l, std::chrono::milliseconds(5));
        };
    }
    ~THeldLoad() { TScan_Board::LoadTestHook = nullptr; }
    void Release() {
        {
            std::lock_guard l(lock);
            released = true;
        }
        letGo.notify_all();
    }
};

// Large pages, each with its own marks: the page's number in its top left corner's blue.
struct LargePages : ScanBoard {
    static constexpr int32_t kWidth = 1400, kHeight = 1300;
    static QRgb Expected(int32_t page, int32_t x, int32_t y) {
        return x < 4 && y < 4 ? qRgb(0, 0, 200 + page)
                              : qRgb(x * 255 / (kWidth - 1), y * 255 / (kHeight - 1), 60);
    }
    void AddPages(int32_t count) {
        for (int32_t n = 0; n < count; ++n) {
            TIEBitmap page;
            page.Allocate(kWidth, kHeight, ie24RGB);
            for (int32_t y = 0; y < kHeight; ++y) {
                TRGB* row = page.Row<TRGB>(y);
                for (int32_t x = 0; x < kWidth; ++x) {
                    const QRgb c = Expected(n, x, y);
                    row[x] = {uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c))};
                }
            }
            board->AcquireBitmap(page, 300);
        }
    }
    void ExpectShown(int32_t page, QSize size = QSize(kWidth, kHeight)) {
        const QImage shown = Rgb(*board->Imago->IEBitmap());
        ASSERT_EQ(shown.size(), size);
        for (const QPoint at : {QPoint(0, 0), QPoint(1399, 0), QPoint(0, 1299), QPoint(700, 200)})
            EXPECT_EQ(shown.pixel(at), Expected(page, at.x(), at.y()))
                << page << ": " << at.x() << "," << at.y();
    }
    void ClickPage(int32_t row) {
        const QRect cell = board->MView->visualItemRect(board->MView->item(row));
        QTest::mouseClick(board->MView->viewport(), Qt::LeftButton, {}, cell.center());
    }
    void WaitForLoad() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !board->ViewLoading(); }, 20000));
    }
};

// A click on a page in the strip loads it into the view on a worker; meanwhile only the strip's
// navigation gets through, and the page clicked last is the one shown.
TEST_F(LargePages, AClickedPageIsLoadedOnAWorkerAndTheLastClickWins) {
    Open();
    AddPages(3);
    ASSERT_EQ(board->Pages()[0]->Page->Location(), ieFile);
    THeldLoad held;
    ClickPage(0);
    ASSERT_TRUE(board->ViewLoading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.entered.load() == 1; }, 20000));
    // Neither a key of the page nor a button reaches the board meanwhile; another page does.
    QTest::keyClick(board->MView, Qt::Key_Delete);
    QTest::mouseClick(board->BntClear, Qt::LeftButton);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(board->Pages().size(), 3u);
    ClickPage(1);
    EXPECT_EQ(board->ShownPage(), 1);
    held.Release();
    WaitForLoad();
    EXPECT_TRUE(held.offThread);
    EXPECT_EQ(held.entered.load(), 2); // the first load's copy was dropped, the second made
    ExpectShown(1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // An edited page comes back with its unedited picture as the first undo step.
    SelectByMouse(100, 100, 120, 120);
    QTest::keyClick(board->Imago, Qt::Key_Delete);
    ClickPage(2);
    WaitForLoad();
    ExpectShown(2);
    ClickPage(1);
    WaitForLoad();
    EXPECT_EQ(Rgb(*board->Imago->IEBitmap()).pixel(110, 110), qRgb(255, 255, 255));
    TImagoProc* proc = board->Imago->GetProc();
    ASSERT_EQ(proc->UndoCount(), 1);
    EXPECT_EQ(proc->GetUndoCaption(0), QStringLiteral("OldEditings"));
    QTest::keyClick(board->Imago, Qt::Key_Z, Qt::ControlModifier);
    ExpectShown(1);
    EXPECT_EQ(Rgb(*board->Imago->IEBitmap()).pixel(110, 110), Expected(1, 110, 110));
}

// A large page turns on the page run's worker: the page, its strip picture and the view end the
// right way round, with one undo step.
TEST_F(LargePages, ALargePageTurnsOnAWorkerInViewAndStrip) {
    Open();
    AddPages(2);
    ClickPage(0);
    WaitForLoad();
    QTest::keyClick(board->MView, Qt::Key_L);
    ASSERT_TRUE(board->PagesBusy());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !board->PagesBusy(); }, 20000));
    // Turned left: the old top right corner is the new top left one.
    const QImage page = Rgb(*board->Pages()[0]->Page);
    ASSERT_EQ(page.size(), QSize(kHeight, kWidth));
    EXPECT_EQ(page.pixel(0, 0), Expected(0, kWidth - 1, 0));
    EXPECT_EQ(page.pixel(kHeight - 1, 0), Expected(0, kWidth - 1, kHeight - 1));
    EXPECT_EQ(page.pixel(0, kWidth - 1), Expected(0, 0, 0));
    EXPECT_EQ(Rgb(*board->Imago->IEBitmap()), page);
    EXPECT_EQ(board->MView->item(0)->text(), QStringLiteral("1300 x 1400"));
    // The strip's picture: 111 x 120 centred, red at the top, dark at the bottom left.
    const QImage icon = board->MView->item(0)->icon().pixmap(QSize(120, 120)).toImage();
    EXPECT_EQ(qAlpha(icon.pixel(1, 60)), 0);
    EXPECT_GT(qRed(icon.pixel(10, 2)), 200);
    EXPECT_LT(qRed(icon.pixel(10, 117)), 40);
    EXPECT_LT(qGreen(icon.pixel(10, 117)), 40);
    EXPECT_GT(qGreen(icon.pixel(109, 117)), 200);
    TImagoProc* proc = board->Imago->GetProc();
    ASSERT_EQ(proc->UndoCount(), 1);
    EXPECT_EQ(proc->GetUndoCaption(0), QStringLiteral("Rotate"));
    QTest::mouseClick(board->BntUndo, Qt::LeftButton);
    ExpectShown(0);
    EXPECT_EQ(Rgb(*board->Pages()[0]->Page), Rgb(*board->Imago->IEBitmap()));
}

// Closing the board, or destroying it, while a page loads is safe: the load is dropped.
TEST_F(LargePages, ClosingOrDestroyingTheBoardMidLoadIsSafe) {
    for (const bool destroy : {false, true}) {
        THeldLoad held;
        Open();
        AddPages(2);
        ClickPage(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.entered.load() == 1; }, 20000));
        if (!destroy) {
            QTest::keyClick(board->MView, Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !board->isVisible(); }, 20000));
            EXPECT_FALSE(board->ViewLoading());
        }
        board.reset();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << destroy;
        asked.clear();
    }
}

TEST_F(ScanBoard, PrintGetsEveryPageInStripOrderWithItsResolution) {
    std::vector<std::pair<QSize, double>> printed;
    TScanBoardOpener opener;
    opener.ShowPrintWindow = [&printed](QWidget*, TPrintOpener& print) {
        for (const TPrintItem& item : print.Items)
            printed.emplace_back(item.Picture.Image.size(), item.Picture.DpiX);
    };
    Open(std::move(opener));
    Scan();
    scanOptions[2].second = QStringLiteral("508");
    Scan();
    QTest::keyClick(board.get(), Qt::Key_P, Qt::ControlModifier);
    // The pages are converted on a worker; the print window follows.
    EXPECT_TRUE(printed.empty());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !board->PrintBusy(); }, 20000));
    EXPECT_EQ(printed, (std::vector<std::pair<QSize, double>>{{QSize(20, 30), 254.0},
                                                              {QSize(40, 60), 508.0}}));
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST_F(ScanBoard, CropsToTheSelectionOrMovesItToANewPage) {
    bool drawn = false;
    TScanBoardOpener opener;
    opener.OpenDrawingBoard = [&drawn](QWidget*, TImagoView& view) {
        // The board draws on the page view; a black first pixel stands for the annotation.
        *view.IEBitmap()->GetPixel24Address(0, 0) = TRGB{0, 0, 0};
        return drawn = true;
    };
    Open(std::move(opener));
    Scan();
    const QImage page = Rgb(*board->Pages()[0]->Page);
    EXPECT_FALSE(board->BntNew->isEnabled());
    SelectByMouse(2, 3, 11, 17);
    ASSERT_TRUE(board->BntNew->isEnabled());
    QTest::mouseClick(board->BntNew, Qt::LeftButton);
    ASSERT_EQ(board->Pages().size(), 2u);
    const QRect area(2, 3, 10, 15);
    EXPECT_EQ(Rgb(*board->Pages()[1]->Page), page.copy(area));
    // The area left a white hole on its page, which stays the shown one.
    EXPECT_EQ(board->ShownPage(), 0);
    const QImage holed = Rgb(*board->Imago->IEBitmap());
    EXPECT_EQ(holed.pixel(2, 3), qRgb(255, 255, 255));
    EXPECT_EQ(holed.pixel(11, 17), qRgb(255, 255, 255));
    EXPECT_EQ(holed.pixel(12, 18), page.pixel(12, 18));

    // Crop needs more than 10 x 10 pixels.
    SelectByMouse(1, 1, 10, 10);
    QTest::mouseClick(board->BntCrop, Qt::LeftButton);
    EXPECT_EQ(board->Imago->IEBitmap()->Width(), 20);
    SelectByMouse(4, 5, 15, 24);
    QTest::mouseClick(board->BntCrop, Qt::LeftButton);
    EXPECT_EQ(Rgb(*board->Pages()[0]->Page), holed.copy(QRect(4, 5, 12, 20)));
    EXPECT_EQ(board->MView->item(0)->text(), QStringLiteral("12 x 20"));

    ASSERT_TRUE(board->BntDraw->isVisibleTo(board.get()));
    QTest::mouseClick(board->BntDraw, Qt::LeftButton);
    EXPECT_TRUE(drawn);
    // The drawing is kept in the view until another page is shown.
    EXPECT_TRUE(board->EditPending());
    board->MView->setCurrentRow(1);
    EXPECT_EQ(QColor(Rgb(*board->Pages()[0]->Page).pixel(0, 0)), QColor(Qt::black));
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

// The mean and spread of all samples of a page.
std::pair<double, double> Statistics(TIEBitmap& page) {
    const QImage image = IEBitmapToQImage(page).convertToFormat(QImage::Format_RGB888);
    double sum = 0, squares = 0;
    int64_t n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() * 3; ++x, ++n) {
            const double v = image.constScanLine(y)[x];
            sum += v;
            squares += v * v;
        }
    const double mean = sum / n;
    return {mean, std::sqrt(squares / n - mean * mean)};
}

TEST_F(ScanBoard, ContrastAndGammaAdjustArrivingPages) {
    Open();
    Scan();
    const auto [plainMean, plainSpread] = Statistics(*board->Pages()[0]->Page);
    board->ChkContrast->setChecked(true);
    board->ContrastList->setCurrentIndex(0); // +20
    Scan();
    // Adjusted on a worker, and handed back.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !board->PagesBusy(); }, 20000));
    EXPECT_GT(Statistics(*board->Pages()[1]->Page).second, plainSpread + 1);
    // The view shows the adjusted page, which keeps the page as scanned for its undo.
    {
        TScanObject& adjusted = *board->Pages()[1];
        ASSERT_EQ(board->ShownPage(), 1);
        EXPECT_EQ(Rgb(*board->Imago->IEBitmap()), Rgb(*adjusted.Page));
        ASSERT_NE(adjusted.Unedited, nullptr);
        const QImage scanned = Rgb(*board->Pages()[0]->Page);
        EXPECT_EQ(Rgb(*adjusted.Unedited), scanned);
        QTest::mouseClick(board->BntUndo, Qt::LeftButton);
        EXPECT_EQ(Rgb(*board->Imago->IEBitmap()), scanned);
        QTest::mouseClick(board->BntRedo, Qt::LeftButton);
        EXPECT_EQ(Rgb(*board->Imago->IEBitmap()), Rgb(*adjusted.Page));
    }
    board->ChkContrast->setChecked(false);
    board->ChkGamma->setChecked(true);
    board->GammaList->setCurrentIndex(5); // 0.7, dark
    Scan();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !board->PagesBusy(); }, 20000));
    EXPECT_LT(Statistics(*board->Pages()[2]->Page).first, plainMean - 1);
    // Pages scanned before keep their look.
    EXPECT_EQ(Statistics(*board->Pages()[0]->Page).first, plainMean);
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

// Undo and redo belong to the shown page; a page changed before starts its list with the page as
// scanned, so undoing everything returns to it.
TEST_F(ScanBoard, UndoAndRedoFollowTheShownPage) {
    Open();
    for (int i = 0; i < 3; ++i)
        Scan();
    board->MView->setCurrentRow(0);
    ASSERT_EQ(board->ShownPage(), 0);
    const QImage scanned = Rgb(*board->Pages()[0]->Page);
    EXPECT_FALSE(board->BntUndo->isEnabled());
    SelectByMouse(0, 0, 4, 4);
    QTest::keyClick(board->Imago, Qt::Key_Delete);
    const QImage erased = Rgb(*board->Imago->IEBitmap());
    EXPECT_EQ(erased.pixel(4, 4), qRgb(255, 255, 255));
    EXPECT_TRUE(board->BntUndo->isEnabled());

    board->MView->setCurrentRow(1);
    board->MView->setCurrentRow(0);
    TImagoProc* proc = board->Imago->GetProc();
    ASSERT_EQ(proc->UndoCount(), 1);
    EXPECT_EQ(proc->GetUndoCaption(0), QStringLiteral("OldEditings"));
    EXPECT_EQ(Rgb(*board->Imago->IEBitmap()), erased);
    ASSERT_TRUE(board->Pages()[0]->Unedited);

    QTest::keyClick(board->Imago, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Rgb(*board->Imago->IEBitmap()), scanned);
    EXPECT_EQ(Rgb(*board->Pages()[0]->Page), scanned);
    EXPECT_FALSE(board->Pages()[0]->Unedited);
    EXPECT_FALSE(board->BntUndo->isEnabled());
    ASSERT_TRUE(board->BntRedo->isEnabled());
    QTest::mouseClick(board->BntRedo, Qt::LeftButton);
    EXPECT_EQ(Rgb(*board->Pages()[0]->Page), erased);

    // Rotating the three selected pages turns each; the shown one gets one "Rotate" step.
    const int before = proc->UndoCount();
    QTest::keyClick(board->MView, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(board->MView, Qt::Key_R);
    EXPECT_EQ(Sizes(), (std::vector<QSize>{{30, 20}, {30, 20}, {30, 20}}));
    EXPECT_EQ(proc->UndoCount(), before + 1);
    EXPECT_EQ(proc->GetUndoCaption(0), QStringLiteral("Rotate"));
    EXPECT_EQ(board->Imago->IEBitmap()->Width(), 30);
    QTest::mouseClick(board->BntUndo, Qt::LeftButton);
    EXPECT_EQ(Rgb(*board->Pages()[0]->Page), erased);
}

TEST_F(ScanBoard, ZoomKeysAndButtons) {
    Open();
    Scan();
    TImagoView* view = board->Imago;
    EXPECT_EQ(board->ZoomTxt->text(), QStringLiteral("%1 %").arg(std::lround(view->Zoom())));
    QTest::keyClick(view, Qt::Key_2);
    EXPECT_EQ(view->Zoom(), 200);
    EXPECT_EQ(board->ZoomTxt->text(), QStringLiteral("200 %"));
    EXPECT_EQ(board->ZoomMode(), 1);
    QTest::keyClick(view, Qt::Key_2); // the same again: best fit
    const double fit = view->GetFitZoom();
    EXPECT_EQ(view->Zoom(), fit);
    EXPECT_EQ(board->ZoomMode(), 0);
    QTest::mouseClick(board->Bnt100, Qt::LeftButton);
    EXPECT_EQ(view->Zoom(), 100);
    QTest::mouseClick(board->BntZoomIn, Qt::LeftButton);
    EXPECT_GT(view->Zoom(), 100);
    QTest::keyClick(view, Qt::Key_Minus);
    QTest::keyClick(view, Qt::Key_Minus);
    EXPECT_LT(view->Zoom(), 100);
    // A page narrower than the view is shown at actual size by fit width.
    QTest::mouseClick(board->BntFitWidth, Qt::LeftButton);
    EXPECT_EQ(view->Zoom(), 100);
    EXPECT_EQ(board->ZoomMode(), 2);
    QTest::keyClick(board->MView, Qt::Key_Space);
    EXPECT_EQ(view->Zoom(), fit);
    // The mode is kept for the next opening; a fixed zoom is not.
    QTest::keyClick(view, Qt::Key_3);
    answer = QMessageBox::Ok;
    board->close();
    EXPECT_EQ(settings.ScanZoomMode(), 1);
    Open();
    EXPECT_EQ(board->ZoomMode(), 0);
}

TEST_F(ScanBoard, CutAndCopyPutTheSelectionOnTheClipboard) {
    Open();
    Scan();
    const QImage scanned = Rgb(*board->Pages()[0]->Page);
    SelectByMouse(3, 4, 9, 13);
    QTest::mouseClick(board->BntCopy, Qt::LeftButton);
    TIEBitmap pasted;
    ASSERT_TRUE(PasteFromClipboard(pasted));
    EXPECT_EQ(Rgb(pasted), scanned.copy(QRect(3, 4, 7, 10)));
    // Without a selection the whole page.
    QTest::keyClick(board->Imago, Qt::Key_D, Qt::ControlModifier);
    QTest::keyClick(board->Imago, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(PasteFromClipboard(pasted));
    EXPECT_EQ(Rgb(pasted), scanned);

    SelectByMouse(0, 0, 5, 5);
    QTest::keyClick(board->Imago, Qt::Key_X, Qt::ControlModifier);
    ASSERT_TRUE(PasteFromClipboard(pasted));
    EXPECT_EQ(Rgb(pasted), scanned.copy(QRect(0, 0, 6, 6)));
    EXPECT_EQ(Rgb(*board->Imago->IEBitmap()).pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(board->Imago->GetProc()->GetUndoCaption(0), QStringLiteral("SelCutToClip"));
    EXPECT_TRUE(board->EditPending());
    board->StorePendingEdit();
    EXPECT_EQ(Rgb(*board->Pages()[0]->Page).pixel(5, 5), qRgb(255, 255, 255));
}

TEST_F(ScanBoard, BlurSoftensTheSelectionOnly) {
    for (const auto& [oneBit, dpi, radius] :
         std::vector<std::tuple<bool, double, double>>{{false, 100, 10},
                                                       {false, 150, 15},
                                                       {false, 300, 22},
                                                       {false, 600, 42},
                                                       {false, 2000, 50},
                                                       {true, 100, 4},
                                                       {true, 200, 5},
                                                       {true, 600, 14},
                                                       {true, 1200, 20}})
        EXPECT_EQ(TScan_Board::BlurRadius(oneBit, dpi), radius) << oneBit << " " << dpi;
    Open();
    Scan();
    const QImage scanned = Rgb(*board->Pages()[0]->Page);
    SelectByMouse(0, 0, 9, 29);
    QTest::mouseClick(board->BntBlur, Qt::LeftButton);
    const QImage blurred = Rgb(*board->Imago->IEBitmap());
    EXPECT_NE(blurred.copy(0, 0, 10, 30), scanned.copy(0, 0, 10, 30));
    EXPECT_EQ(blurred.copy(10, 0, 10, 30), scanned.copy(10, 0, 10, 30));
    EXPECT_FALSE(board->Imago->Selected());
    EXPECT_TRUE(board->BntUndo->isEnabled());
}

// The colour window of the program works on the page view: OK changes the page, one undo step.
TEST_F(ScanBoard, ColourWindowAdjustsTheShownPage) {
    int opened = 0;
    TScanBoardOpener opener;
    opener.RunColorWindow = [&opened](TEnhanceColors& w) {
        ++opened;
        w.show();
        ASSERT_TRUE(
            QTest::qWaitFor([&w] { return w.RendersDone() > 0 && !w.RenderPending(); }, 10000));
        w.BSlider()->SetPosition(-40);
        ASSERT_TRUE(
            QTest::qWaitFor([&w] { return w.RendersDone() > 1 && !w.RenderPending(); }, 10000));
        QTest::keyClick(&w, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.isVisible(); }, 10000));
    };
    Open(std::move(opener));
    Scan();
    const auto [plainMean, plainSpread] = Statistics(*board->Pages()[0]->Page);
    QTest::keyClick(board->Imago, Qt::Key_E, Qt::ControlModifier);
    ASSERT_EQ(opened, 1);
    EXPECT_TRUE(board->EditPending());
    EXPECT_EQ(board->Imago->GetProc()->UndoCount(), 1);
    board->StorePendingEdit();
    EXPECT_LT(Statistics(*board->Pages()[0]->Page).first, plainMean - 10);
}

// Deskew from the strip's key straightens the selected page on a worker and can be undone; the
// board takes no input until the page is back.
TEST_F(ScanBoard, DeskewStraightensTheSelectedPages) {
    Open();
    QImage skewed(600, 400, QImage::Format_RGB888);
    skewed.fill(Qt::white);
    {
        QPainter painter(&skewed);
        painter.translate(300, 200);
        painter.rotate(3);
        for (int i = 0; i < 10; ++i)
            painter.fillRect(QRectF(-150, -80 + i * 16, 300, 7), Qt::black);
    }
    TIEBitmap page;
    page.AssignFromVclBitmap(skewed);
    board->AcquireBitmap(page, 100);
    board->MView->setCurrentRow(0);
    QTest::keyClick(board->MView, Qt::Key_W);
    ASSERT_TRUE(board->PagesBusy());
    EXPECT_TRUE(board->PBar->isVisible());
    // Neither a key nor a click nor closing reaches the board meanwhile.
    QTest::keyClick(board->MView, Qt::Key_L);
    QTest::mouseClick(board->BntLeft, Qt::LeftButton);
    board->close();
    EXPECT_TRUE(board->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !board->PagesBusy(); }, 20000));
    EXPECT_EQ(board->Imago->GetProc()->UndoCount(), 1);
    EXPECT_NEAR(DetectSkewAngle(*board->Pages()[0]->Page).Angle, 0, 0.2);
    EXPECT_EQ(board->Imago->GetProc()->GetUndoCaption(0), QStringLiteral("DeSkew"));
    EXPECT_FALSE(board->PBar->isVisible());
    QTest::mouseClick(board->BntUndo, Qt::LeftButton);
    EXPECT_EQ(Rgb(*board->Pages()[0]->Page), Rgb(page));
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

// Declining to replace a multi-page file leaves it alone: the other pages are not written over
// it, and the window stays open for another name.
TEST_F(ScanBoard, DecliningToReplaceAMultiPageFileWritesNothing) {
    Open();
    for (int i = 0; i < 3; ++i)
        Scan();
    QFile old(dir.filePath(QStringLiteral("Scan.pdf")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    bool stillOpen = false;
    fillOptions = [&](TScanOutputOptions& w) {
        Fill(w, sfPdf, dir.path(), QStringLiteral("Scan"), true);
        QTest::mouseClick(w.BntOK, Qt::LeftButton);
        stillOpen = w.isVisible();
    };
    answer = QMessageBox::No;
    Save();
    EXPECT_TRUE(asked.back().endsWith(QStringLiteral("Do you want to replace it?")));
    EXPECT_TRUE(stillOpen);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
    EXPECT_FALSE(board->Pages()[0]->Saved);
}

// A page changed after it was saved is unsaved again: closing asks.
TEST_F(ScanBoard, EditingASavedPageAsksAgainOnClose) {
    Open();
    Scan();
    fillOptions = [&](TScanOutputOptions& w) {
        Fill(w, sfPng, dir.path(), QStringLiteral("Page"));
    };
    Save();
    ASSERT_TRUE(board->Pages()[0]->Saved);
    SelectByMouse(0, 0, 4, 4);
    QTest::keyClick(board->Imago, Qt::Key_Delete);
    asked.clear();
    answer = QMessageBox::Cancel;
    board->close();
    EXPECT_EQ(asked, std::vector<QString>{QStringLiteral("Exit without saving scanned image(s)?")});
    EXPECT_TRUE(board->isVisible());
}

// The right button opens the page menu with the items of the place clicked.
TEST_F(ScanBoard, PageMenuShowsTheItemsOfWhereItOpens) {
    TScanBoardOpener opener;
    opener.OpenDrawingBoard = [](QWidget*, TImagoView&) { return false; };
    Open(std::move(opener));
    Scan();
    auto shown = [this] {
        QStringList names;
        for (QAction* a : board->PopupMenu1->actions())
            if (a->isVisible() && !a->isSeparator())
                names << a->objectName();
        board->PopupMenu1->hide();
        return names;
    };
    TImagoView* view = board->Imago;
    const QPoint inside(view->BitmapToScreenX(2) + 3, view->BitmapToScreenY(2) + 3);
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, inside);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, inside);
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("MenuLeft"), QStringLiteral("MenuRight"),
                                    QStringLiteral("MenuDeskew"), QStringLiteral("MenuDraw")}));
    SelectByMouse(0, 0, 5, 5);
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, inside);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, inside);
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("MenuCrop"), QStringLiteral("MenuErease"),
                                    QStringLiteral("MenuBlur"), QStringLiteral("MenuCreate"),
                                    QStringLiteral("MenuCopy")}));
    const QRect thumb = board->MView->visualItemRect(board->MView->item(0));
    QTest::mousePress(board->MView->viewport(), Qt::RightButton, {}, thumb.center());
    QTest::mouseRelease(board->MView->viewport(), Qt::RightButton, {}, thumb.center());
    EXPECT_EQ(shown(),
              (QStringList{QStringLiteral("MenuLeft"), QStringLiteral("MenuRight"),
                           QStringLiteral("MenuDeskew"), QStringLiteral("MenuSelectAll"),
                           QStringLiteral("MenuDelete"), QStringLiteral("MenuDeleteAll")}));
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

// Black and white pages stay black and white: Group 4 in PDF and TIFF whatever JPEG quality is
// chosen, and the PDF page is as large as the paper.
TEST_F(ScanBoard, BlackAndWhitePagesAreWrittenWithGroup4) {
    scanOptions[1].second = QStringLiteral("Gray");
    scanOptions.emplace_back("depth", QStringLiteral("1"));
    Open();
    Scan();
    ASSERT_EQ(board->Pages()[0]->Page->PixelFormat(), ie1g);
    const QString folder = dir.path() + QLatin1Char('/');
    fillOptions = [&](TScanOutputOptions& w) {
        Fill(w, sfPdf, folder, QStringLiteral("Letter"));
        w.PDFQList->setCurrentIndex(1); // "95"
    };
    Save();
    QFile pdf(dir.filePath(QStringLiteral("Letter.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.contains("CCITTFaxDecode"));
    EXPECT_FALSE(bytes.contains("DCTDecode"));

    fillOptions = [&](TScanOutputOptions& w) {
        Fill(w, sfTiff, folder, QStringLiteral("Letter"));
        w.TIFFQList->setCurrentIndex(2); // "JPEG"
        EXPECT_TRUE(w.JPEGQList2->isVisible());
    };
    Save();
    TIEBitmap read;
    auto io = TImagoIO::CreateForBitmap(&read);
    EXPECT_EQ(io->LoadFromFileTiff(dir.filePath(QStringLiteral("Letter.tif"))), 1);
    EXPECT_EQ(io->IOParams().TIFF_Compression, 4);
    EXPECT_EQ(read.PixelFormat(), ie1g);
}

TEST_F(ScanBoard, TheScannersSettingsWindowSetsAreaAndLevelAndKeepsThemForTheDevice) {
    // The test devices scan solid black (they keep what earlier scans set), at 254 dpi: ten
    // pixels a millimetre.
    {
        TSaneScanner scanner;
        for (const char* device : {"test:0", "test:1"}) {
            ASSERT_TRUE(scanner.Open(QString::fromLatin1(device)));
            ASSERT_TRUE(scanner.SetOption("test-picture", QStringLiteral("Solid black")));
            ASSERT_TRUE(scanner.SetOption("mode", QStringLiteral("Gray")));
            ASSERT_TRUE(scanner.SetOption("depth", QStringLiteral("8")));
            scanner.Close();
        }
    }
    int32_t shown = 0;
    std::function<void(TScannerSettingsWin&)> fill;
    std::vector<int> awake;
    int awakeInWindow = -1;
    TScanBoardOpener extra;
    extra.KeepAwake = [&](int level) { awake.push_back(level); };
    extra.RunScannerSettings = [&](TScannerSettingsWin& w) {
        ++shown;
        awakeInWindow = awake.empty() ? -1 : awake.back();
        w.show();
        if (fill)
            fill(w);
        if (w.isVisible())
            QTest::mouseClick(w.BntScan, Qt::LeftButton);
        return w.result() == QDialog::Accepted;
    };
    Open(extra);
    fill = [](TScannerSettingsWin& w) {
        ASSERT_NE(w.AreaWidth, nullptr);
        ASSERT_NE(w.Brightness, nullptr);
        w.Resolution->setCurrentText(QStringLiteral("254"));
        // A preview of the whole bed, then an area drawn on it with the mouse.
        ASSERT_TRUE(w.BntPreview->isEnabled());
        QTest::mouseClick(w.BntPreview, Qt::LeftButton);
        EXPECT_FALSE(w.PreviewNote->text().contains(QStringLiteral("could not")));
        const QRectF bed = w.Preview->BedRect();
        ASSERT_FALSE(bed.isEmpty());
        const double perMm = bed.width() / 200.0;
        const QPoint from((bed.topLeft() + QPointF(10, 20) * perMm).toPoint());
        const QPoint to((bed.topLeft() + QPointF(50, 80) * perMm).toPoint());
        QTest::mousePress(w.Preview, Qt::LeftButton, {}, from);
        QTest::mouseMove(w.Preview, to);
        QTest::mouseRelease(w.Preview, Qt::LeftButton, {}, to);
        EXPECT_NEAR(w.AreaLeft->value(), 10, 1);
        EXPECT_NEAR(w.AreaWidth->value(), 40, 1);
        // Typed exactly, as a user would after the drag.
        w.AreaWidth->setValue(4);
        w.AreaHeight->setValue(5);
        w.Brightness->setValue(50);
    };
    Scan();
    // Awake while the window was up and the page came in, let sleep again after.
    EXPECT_EQ(awakeInWindow, 1);
    EXPECT_EQ(awake, (std::vector<int>{1, 0}));
    ASSERT_EQ(shown, 1);
    ASSERT_EQ(board->Pages().size(), 1u);
    EXPECT_EQ(Sizes()[0], QSize(40, 50));
    const QImage page = Rgb(*board->Pages()[0]->Page);
    // Black lifted by half the brightness range.
    EXPECT_EQ(qGray(page.pixel(20, 25)), 64);

    // The next scan, and a new board, start from what was chosen for the device.
    fill = [](TScannerSettingsWin& w) {
        EXPECT_DOUBLE_EQ(w.AreaWidth->value(), 4);
        EXPECT_DOUBLE_EQ(w.AreaHeight->value(), 5);
        EXPECT_EQ(w.Brightness->value(), 50);
        w.Brightness->setValue(0);
    };
    Scan();
    ASSERT_EQ(board->Pages().size(), 2u);
    EXPECT_EQ(Sizes()[1], QSize(40, 50));
    EXPECT_EQ(qGray(Rgb(*board->Pages()[1]->Page).pixel(20, 25)), 0);
    answer = QMessageBox::Yes;
    board.reset();
    fill = [](TScannerSettingsWin& w) {
        EXPECT_DOUBLE_EQ(w.AreaWidth->value(), 4);
        EXPECT_EQ(w.Brightness->value(), 0);
        QTest::mouseClick(w.BntCancel, Qt::LeftButton);
    };
    Open(extra);
    Scan();
    EXPECT_EQ(shown, 3);
    EXPECT_TRUE(board->Pages().empty());
}

TEST_F(ScanBoard, ADragInTheStripMovesTheSelectedPagesWhereTheRedMarkerStands) {
    Open();
    for (int i = 0; i < 4; ++i)
        Scan();
    ASSERT_EQ(board->Pages().size(), 4u);
    const std::vector<TScanObject*> pages = board->Pages();
    QListWidget* strip = board->MView;
    QWidget* port = strip->viewport();
    auto centre = [&](int row) { return strip->visualItemRect(strip->item(row)).center(); };
    auto drag = [&](int fromRow, QPoint to, const std::function<void()>& during) {
        const QPoint from = centre(fromRow);
        QTest::mousePress(port, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(port, from + (to - from) * i / 4);
        if (during)
            during();
        QTest::mouseRelease(port, Qt::LeftButton, {}, to);
    };

    // Page 1 alone, dropped past page 3's middle: it goes last; the marker shows on the way.
    strip->clearSelection();
    strip->item(1)->setSelected(true);
    drag(1, centre(3) + QPoint(10, 0), [&] {
        QWidget* marker = board->DropMarker();
        ASSERT_NE(marker, nullptr);
        ASSERT_TRUE(marker->isVisible());
        const QImage shot = port->grab().toImage();
        int red = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                red += shot.pixelColor(x, y) == QColor(Qt::red);
        EXPECT_GT(red, 10);
    });
    EXPECT_EQ(board->Pages(), (std::vector<TScanObject*>{pages[0], pages[2], pages[3], pages[1]}));
    EXPECT_FALSE(board->DropMarker()->isVisible());
    EXPECT_TRUE(strip->item(3)->isSelected());

    // Two pages as a block, in their order, before the first page.
    strip->clearSelection();
    strip->item(2)->setSelected(true);
    strip->item(3)->setSelected(true);
    drag(3, centre(0) - QPoint(10, 0), {});
    EXPECT_EQ(board->Pages(), (std::vector<TScanObject*>{pages[3], pages[1], pages[0], pages[2]}));
    EXPECT_TRUE(strip->item(0)->isSelected());
    EXPECT_TRUE(strip->item(1)->isSelected());
    EXPECT_FALSE(strip->item(2)->isSelected());

    // A move of 20 pixels or less is no drag.
    drag(0, centre(0) + QPoint(15, 0), {});
    EXPECT_EQ(board->Pages(), (std::vector<TScanObject*>{pages[3], pages[1], pages[0], pages[2]}));
}

TEST_F(ScanBoard, AFingerPansTheStrip) {
    Open();
    board->resize(500, board->height());
    for (int i = 0; i < 8; ++i)
        Scan();
    QListWidget* strip = board->MView;
    QScrollBar* bar = strip->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(0);
    const std::vector<TScanObject*> pages = board->Pages();
    static QPointingDevice* finger = QTest::createTouchDevice();
    QWidget* port = strip->viewport();
    QPoint at(port->width() - 20, port->height() / 2);
    QTest::touchEvent(port, finger).press(0, at, port);
    for (int i = 0; i < 10; ++i) {
        at -= QPoint(30, 0);
        QTest::touchEvent(port, finger).move(0, at, port);
    }
    QTest::touchEvent(port, finger).release(0, at, port);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 5000));
    // A finger pans; it reorders nothing.
    EXPECT_EQ(board->Pages(), pages);
}

// The page view takes the theme's view background around the page, in the theme the board opens
// in and after a switch while it is open; the bright theme gives the silver back.
TEST_F(ScanBoard, ThePageViewTakesTheThemesViewBackground) {
    const auto skinOf = [](TControlSkin kind) {
        TSkin skin;
        skin.Kind = kind;
        const bool dark = kind == csDark;
        skin.Text = dark ? QColor(0xE6, 0xE6, 0xE6) : QColor(Qt::black);
        skin.Window = skin.Panel = dark ? QColor(0x30, 0x30, 0x30) : QColor(0xDB, 0xDC, 0xDD);
        skin.Edit = dark ? QColor(0x26, 0x26, 0x26) : QColor(Qt::white);
        skin.ViewBackground = dark ? QColor(0x48, 0x48, 0x48) : QColor(0xDB, 0xDC, 0xDD);
        return skin;
    };
    // The commonest colour of the view's pixels: its background around a small page.
    const auto background = [this] {
        QCoreApplication::processEvents();
        const QImage shot =
            board->Imago->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        std::map<QRgb, int> counts;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                ++counts[shot.pixel(x, y)];
        return QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                          return a.second < b.second;
                      })->first);
    };
    InstallSkinHook();
    SetCurrentSkin(skinOf(csDark));
    Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(board.get()));
    Scan();
    ASSERT_EQ(board->Pages().size(), 1u);
    EXPECT_EQ(background(), QColor(0x48, 0x48, 0x48));
    // The page itself is shown as it is.
    const QImage page =
        IEBitmapToQImage(*board->Pages()[0]->Page).convertToFormat(QImage::Format_RGB32);
    const QImage shown = board->Imago->viewport()->grab().toImage();
    const int half = int(board->Imago->Zoom() / 200);
    const QPoint middle(page.width() / 2, page.height() / 2);
    const QPoint at(board->Imago->BitmapToScreenX(middle.x()) + half,
                    board->Imago->BitmapToScreenY(middle.y()) + half);
    EXPECT_EQ(shown.pixelColor(at * shown.devicePixelRatio()).rgb(), page.pixel(middle));

    SetCurrentSkin(skinOf(csGray));
    ApplySkinToAllWindows();
    EXPECT_EQ(background(), QColor(0xDB, 0xDC, 0xDD));
    SetCurrentSkin(TSkin());
    ApplySkinToAllWindows();
    EXPECT_EQ(background(), QColor(192, 192, 192));
}

TEST(ScannedPageLevels, BrightnessShiftsAndContrastSpreadsFromTheMiddle) {
    struct Case {
        int32_t Brightness, Contrast;
        uint8_t In, Out;
    };
    for (const Case c : {Case{0, 0, 10, 10}, Case{50, 0, 0, 64}, Case{-100, 0, 200, 73},
                         Case{0, 100, 200, 255}, Case{0, -100, 10, 128}, Case{0, 50, 100, 86}}) {
        SCOPED_TRACE(testing::Message() << c.Brightness << " " << c.Contrast << " " << int(c.In));
        TIEBitmap page;
        page.Allocate(1, 1, ie24RGB);
        page.Row<TRGB>(0)[0] = TRGB{c.In, c.In, c.In};
        AdjustScannedPage(page, c.Brightness, c.Contrast);
        EXPECT_EQ(page.Row<TRGB>(0)[0].r, c.Out);
        EXPECT_EQ(page.Row<TRGB>(0)[0].b, c.Out);
    }
}

} // namespace
} // namespace orbipix
