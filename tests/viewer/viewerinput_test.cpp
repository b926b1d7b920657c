// The viewer frame driven by synthetic keys, wheel turns and mouse events, checked against the
// state they leave: zoom, position, the shown file, the settings they write, the commands they
// ask for and the programs they start.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "app/commandtable.h"
#include "app/mform.h"
#include "common/programsettings.h"
#include "common/widefiles.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/view/imagoview.h"
#include "modalanswerer.h"
#include "platform/shell/externalprograms.h"
#include "platform/shell/shelloperations.h"
#include "ui/fileoperation/uifileoperation.h"
#include "viewer/imageviewer.h"
#include "viewer/viewercursors.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

using Settings = std::function<void(TProgramSettings&)>;

// One call of the program starter, recorded in place of a real process, so that a test can compare
// the program and its argument list.
struct Launch {
    QString program;
    QStringList arguments;
};

// Puts recorders between the viewer and the desktop: commands asked for, programs started and
// files shown in the file manager land in lists that a test compares after sending its events. The
// events are built by hand and sent straight to the view, so no real pointer or keyboard is
// involved.
class ViewerInput : public test::ViewerFrameTest {
public:
    // The cases of a table reach the window through the fixture.
    using ViewerFrameTest::form_;
    using ViewerFrameTest::Name;
    using ViewerFrameTest::pics_;
    using ViewerFrameTest::viewer_;

    // The base fixture comes first, since it sets root_ and pics_, which the lines below use. A
    // fatal failure there ends this set-up too.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ViewerFrameTest::SetUp());
        QDir(root_.path()).mkpath(QStringLiteral("tools"));
        // Larger than the offscreen window: opened fitted, below 100 %.
        ASSERT_TRUE(test::WriteSolidBmp(pics_ + QStringLiteral("a.bmp"), 2000, 1500, Qt::red));
        // Together with a.bmp this gives three pictures in name order. Tests count on a being the
        // first, b the middle with a neighbour on both sides, and c the last.
        ASSERT_TRUE(test::WriteSolidBmp(pics_ + QStringLiteral("b.bmp"), 2000, 1500, Qt::green));
        ASSERT_TRUE(test::WriteSolidBmp(pics_ + QStringLiteral("c.bmp"), 2000, 1500, Qt::blue));
        // The recorder answers true, so the viewer takes the program as started. The starter it
        // replaces is kept for TearDown.
        oldStarter_ = SetProgramStarter([this](const QString& p, const QStringList& a) {
            launches_.push_back({p, a});
            return true;
        });
        // Works like the starter above: the URIs are kept and the call is reported as a success,
        // so the viewer has no reason to try another way of showing the folder.
        oldShowItems_ = SetShowItemsCall([this](const QStringList& uris) {
            shownItems_ += uris;
            return true;
        });
    }
    // The base closes the window first, while the recorders are still in place. The old hooks go
    // back after that, because both lambdas hold this fixture's address and must not outlive it.
    void TearDown() override {
        ViewerFrameTest::TearDown();
        SetProgramStarter(oldStarter_);
        SetShowItemsCall(oldShowItems_);
    }

    // Opens a new window for a test or for one case of a table; it hides the base's Start, which
    // takes the path first. An empty path stands for a.bmp. The old window goes before the lists
    // are cleared, so nothing it does while closing ends up in the new case's records.
    void Start(const Settings& settings = {}, const QString& path = {}) {
        form_.reset();
        commands_.clear();
        launches_.clear();
        shownItems_.clear();
        ASSERT_NO_FATAL_FAILURE(ViewerFrameTest::Start(
            path.isEmpty() ? pics_ + QStringLiteral("a.bmp") : path, settings));
        // Connected after the base's Start, since viewer_ points to a new frame each time.
        // Commands asked for while the window was opening are therefore not in commands_.
        QObject::connect(viewer_, &TFImageViewer::CommandRequested,
                         [this](TViewerCommand c) { commands_.push_back(c); });
        // These tests look at what the frame asks for; the context menu would wait for a choice.
        form_->Commands().SetHandler(TViewerCommand::PopupMenu, {});
        // Nor do the copy, move and rename windows, nor the adjustment windows.
        for (TViewerCommand c :
             {TViewerCommand::CopyToFolder, TViewerCommand::MoveToFolder, TViewerCommand::Rename,
              TViewerCommand::Histogram, TViewerCommand::ColourAdjust,
              TViewerCommand::LightingAdjust, TViewerCommand::SharpenBlur})
            form_->Commands().SetHandler(c, {});
    }
    // A program file the external-program list keeps (entries of missing programs are
    // dropped).
    QString Tool(const char* name) {
        const QString path = Path("tools") + QLatin1Char('/') + QString::fromUtf8(name);
        QFile f(path);
        // Opening for writing creates an empty file. That is enough here, as the file has to exist
        // but the recorder keeps it from being run.
        f.open(QIODevice::WriteOnly);
        return path;
    }
    // Fills the program list with tool0, tool1 and so on, making a file for each. Only the second
    // entry has parameters: a count of 3 gives tool0 and tool2 without them and tool1 with "--view
    // (filename)".
    void Programs(TProgramSettings& s, int count) {
        TExProgramList list;
        for (int i = 0; i < count; ++i) {
            TExProgram p;
            p.Name = QStringLiteral("tool%1").arg(i);
            p.ProgramPath = Tool(QStringLiteral("tool%1").arg(i).toUtf8().constData());
            // "(filename)" marks the place of the shown file. KeysStartExternalPrograms... expects
            // two arguments from it, "--view" and the path, while an entry without parameters gets
            // the path alone.
            p.Parameters = i == 1 ? QByteArray("--view (filename)") : QByteArray();
            list.push_back(p);
        }
        s.SetExPrograms2StringText(ExProgramsToStringText(list));
    }

    TImagoView& View() { return *viewer_->Imago(); }
    QWidget* Port() { return View().viewport(); }
    double Zoom() { return View().Zoom(); }
    double Fit() { return viewer_->BestFitZoom(); }
    // A page step is handed back by its decode: the helpers wait for it.
    void PageIn() {
        // A fatal failure in here leaves just this helper: the test is marked as failed after ten
        // seconds, but Key and Wheel return to it as usual.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !viewer_->IsPageLoadPending(); }, 10000));
    }
    // Presses and releases the key on the view, then waits for a page that the key may have asked
    // for, so that the caller can check the result on its next line.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(&View(), Qt::Key(key), mods);
        PageIn();
    }
    // Sends one wheel event to the viewport. Qt counts 120 for a notch, so -120 is one notch
    // towards the user and -60 half of one. The pixel delta is left empty, as from a plain wheel
    // mouse.
    void Wheel(QPoint at, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWheelEvent e(QPointF(at), QPointF(Port()->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Port(), &e);
        PageIn();
    }
    // Here button is the one that caused the event and buttons are those held after it. A press
    // thus names the button in both, a release has it in the first alone, and a drag has it in the
    // second alone.
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(type, QPointF(at), QPointF(Port()->mapToGlobal(at)), button, buttons, mods);
        QApplication::sendEvent(Port(), &e);
    }
    // A press and a release at the same point. As both are built by hand, two clicks in a row do
    // not turn into a double click; a test that wants one sends MouseButtonDblClick itself.
    void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        Mouse(QEvent::MouseButtonPress, at, button, button, mods);
        Mouse(QEvent::MouseButtonRelease, at, button, Qt::NoButton, mods);
    }
    // Passes no modifiers. A drag with Ctrl held has to call Mouse directly.
    void Move(QPoint at, Qt::MouseButtons buttons = Qt::NoButton) {
        Mouse(QEvent::MouseMove, at, Qt::NoButton, buttons);
    }
    // Counts how often a command was asked for since the last Start, which empties the list.
    int Count(TViewerCommand c) const {
        return int(std::count(commands_.begin(), commands_.end(), c));
    }

    // Commands in the order the viewer asked for them, whether or not a handler was set to act on
    // them.
    std::vector<TViewerCommand> commands_;
    std::vector<Launch> launches_;
    QStringList shownItems_;
    // The hooks that were in place before SetUp, returned by the two setter calls and put back by
    // TearDown.
    TProgramStarter oldStarter_;
    TShowItemsCall oldShowItems_;
};

// ---- keys ----

TEST_F(ViewerInput, KeyMapTable) {
    using Keys = std::vector<std::pair<int, Qt::KeyboardModifiers>>;
    const Qt::KeyboardModifiers none = Qt::NoModifier, alt = Qt::AltModifier,
                                shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier,
                                pad = Qt::KeypadModifier;
    // The settings are applied before the window shows, the keys are pressed in order, and check
    // looks at the result. A check may press further keys itself when it needs a value from in
    // between.
    struct Case {
        const char* name;
        Settings settings;
        Keys keys;
        std::function<void(ViewerInput&)> check;
    };
    const std::vector<Case> cases = {
        {"1 zooms to 100, again back to the fit",
         {},
         {{Qt::Key_1, none}},
         [](ViewerInput& t) { EXPECT_DOUBLE_EQ(t.Zoom(), 100); }},
        {"1 twice",
         {},
         {{Qt::Key_1, none}, {Qt::Key_1, none}},
         [](ViewerInput& t) { EXPECT_NEAR(t.Zoom(), t.Fit(), 0.01); }},
        {"numeric 3",
         {},
         {{Qt::Key_3, pad}},
         [](ViewerInput& t) { EXPECT_DOUBLE_EQ(t.Zoom(), 300); }},
        {"0 fits",
         {},
         {{Qt::Key_2, none}, {Qt::Key_0, none}},
         [](ViewerInput& t) { EXPECT_NEAR(t.Zoom(), t.Fit(), 0.01); }},
        {"B, Shift+8 and numeric * fit",
         {},
         {{Qt::Key_4, none},
          {Qt::Key_B, none},
          {Qt::Key_5, none},
          {Qt::Key_Asterisk, shift},
          {Qt::Key_6, none},
          {Qt::Key_Asterisk, pad}},
         [](ViewerInput& t) { EXPECT_NEAR(t.Zoom(), t.Fit(), 0.01); }},
        {"+ and = zoom in, - out",
         {},
         {{Qt::Key_Plus, none}, {Qt::Key_Equal, none}},
         [](ViewerInput& t) { EXPECT_GT(t.Zoom(), t.Fit() + 1); }},
        {"- from 100 % lands on the fit the scroll bars do not narrow",
         {},
         {{Qt::Key_1, none}},
         [](ViewerInput& t) {
             // Steps down from 100 % until the zoom is within 0.01 of the fit. The limit of 20
             // steps ends the loop if the zoom gets stuck, and the comparison below then reports
             // it.
             for (int i = 0; i < 20 && t.Zoom() > t.Fit() + 0.01; ++i)
                 t.Key(Qt::Key_Minus);
             EXPECT_NEAR(t.Zoom(), t.Fit(), 0.0001);
             // For a picture larger than the window the two fits agree. They differ for a small
             // one, where FitZoom goes above 100 % although the picture opens at 100 %.
             EXPECT_EQ(t.Fit(), t.viewer_->FitZoom());
             EXPECT_EQ(t.View().GetViewWidth(), t.View().width()) << "no scroll bars";
             EXPECT_EQ(t.View().GetViewHeight(), t.View().height()) << "no scroll bars";
         }},
        {"- below the fit",
         {},
         {{Qt::Key_Minus, none}},
         [](ViewerInput& t) { EXPECT_LT(t.Zoom(), t.Fit() - 1); }},
        {"A shows the actual size, again the fit",
         {},
         {{Qt::Key_A, none}},
         [](ViewerInput& t) { EXPECT_DOUBLE_EQ(t.Zoom(), 100); }},
        {"A twice",
         {},
         {{Qt::Key_A, none}, {Qt::Key_A, none}},
         [](ViewerInput& t) { EXPECT_NEAR(t.Zoom(), t.Fit(), 0.01); }},
        {"slash is 100 %",
         {},
         {{Qt::Key_Slash, none}, {Qt::Key_Slash, none}},
         [](ViewerInput& t) { EXPECT_DOUBLE_EQ(t.Zoom(), 100); }},
        {"Right steps a fitted picture",
         {},
         {{Qt::Key_Right, none}},
         [](ViewerInput& t) { EXPECT_EQ(t.Name(), QStringLiteral("b.bmp")); }},
        {"Right scrolls a zoomed picture",
         {},
         {{Qt::Key_1, none}},
         [](ViewerInput& t) {
             // Read after the zoom and before the key, so the check measures the distance moved
             // and does not depend on where the 100 % view starts.
             const int x = t.View().ViewX();
             t.Key(Qt::Key_Right);
             EXPECT_EQ(t.Name(), QStringLiteral("a.bmp"));
             EXPECT_EQ(t.View().ViewX(), x + t.viewer_->ScrollStepPixels());
         }},
        {"Alt+Right steps a zoomed picture",
         {},
         {{Qt::Key_1, none}, {Qt::Key_Right, alt}},
         [](ViewerInput& t) { EXPECT_EQ(t.Name(), QStringLiteral("b.bmp")); }},
        {"Right with Scroll Only scrolls a fitted picture",
         [](TProgramSettings& s) { s.SetArrowKeysFunc(2); },
         {{Qt::Key_1, none}, {Qt::Key_Right, none}},
         [](ViewerInput& t) { EXPECT_EQ(t.Name(), QStringLiteral("a.bmp")); }},
        {"Shift+Right to the right edge, Ctrl+Left back by a step",
         {},
         {{Qt::Key_1, none}, {Qt::Key_Right, shift}, {Qt::Key_Left, ctrl}},
         [](ViewerInput& t) {
             // GetViewLimits gives the furthest view position. Shift+Right went there, and
             // Ctrl+Left came back by one scroll step, hence the limit less one step.
             int mx = 0, my = 0;
             t.View().GetViewLimits(mx, my);
             EXPECT_EQ(t.View().ViewX(), mx - t.viewer_->ScrollStepPixels());
         }},
        {"End, Home, PageUp, PageDown and Backspace step",
         {},
         {{Qt::Key_End, none},
          {Qt::Key_PageUp, none},
          {Qt::Key_Backspace, none},
          {Qt::Key_PageDown, none}},
         [](ViewerInput& t) { EXPECT_EQ(t.Name(), QStringLiteral("b.bmp")); }},
        {"PageDown scrolls a page with PgupdnForScroll, Alt steps",
         [](TProgramSettings& s) { s.SetPgupdnForScroll(true); },
         {{Qt::Key_1, none}},
         [](ViewerInput& t) {
             // A page is four fifths of the view's height, cut off at the lower limit: with a view
             // 600 pixels high, the position grows by 480 unless less than that is left.
             const int y = t.View().ViewY();
             t.Key(Qt::Key_PageDown);
             EXPECT_EQ(t.Name(), QStringLiteral("a.bmp"));
             int mx = 0, my = 0;
             t.View().GetViewLimits(mx, my);
             EXPECT_EQ(t.View().ViewY(), std::min(my, y + t.View().height() * 4 / 5));
             // Without this line, a view with no room below would pass the check above, since the
             // smaller value would then be y itself.
             EXPECT_GT(t.View().ViewY(), y);
             // With PgupdnForScroll on, End scrolls sideways where it otherwise steps to another
             // picture. The shift to the right shows that the picture is still larger than the
             // view before Alt is tried.
             t.Key(Qt::Key_End, Qt::NoModifier); // right edge
             EXPECT_GT(t.View().ViewX(), 0);
             t.Key(Qt::Key_PageDown, Qt::AltModifier);
             EXPECT_EQ(t.Name(), QStringLiteral("b.bmp"));
         }},
        {"Up on a reduced picture: 100 % at the top, then it scrolls",
         {},
         {{Qt::Key_Up, none}},
         [](ViewerInput& t) {
             // The first Up left the fit for 100 %. Two Downs and one Up from the top then leave
             // the view one scroll step down, which shows that the later Up scrolled and did not
             // zoom again.
             EXPECT_DOUBLE_EQ(t.Zoom(), 100);
             EXPECT_EQ(t.View().ViewY(), 0);
             t.Key(Qt::Key_Down, Qt::NoModifier);
             t.Key(Qt::Key_Down, Qt::NoModifier);
             t.Key(Qt::Key_Up, Qt::NoModifier);
             EXPECT_DOUBLE_EQ(t.Zoom(), 100);
             EXPECT_EQ(t.View().ViewY(), t.viewer_->ScrollStepPixels());
         }},
        {"Down never zooms to 100 %",
         {},
         {{Qt::Key_Down, none}},
         [](ViewerInput& t) { EXPECT_NEAR(t.Zoom(), t.Fit(), 0.01); }},
        {"Next / Previous arrows: Up zooms in, Down out, Ctrl+Down scrolls",
         [](TProgramSettings& s) { s.SetArrowKeysFunc(1); },
         {{Qt::Key_Up, none}, {Qt::Key_Up, none}, {Qt::Key_Up, none}, {Qt::Key_Down, none}},
         [](ViewerInput& t) {
             // Three steps in and one out leave the zoom above the fit. Plain Down is taken by the
             // zoom with this setting, so scrolling needs Ctrl.
             EXPECT_GT(t.Zoom(), t.Fit() + 1);
             const int y = t.View().ViewY();
             t.Key(Qt::Key_Down, Qt::ControlModifier);
             EXPECT_EQ(t.View().ViewY(), y + t.viewer_->ScrollStepPixels());
             // The picture is larger than the view here, a state in which Right scrolls under the
             // default setting. With this one it goes to the next picture.
             t.Key(Qt::Key_Right, Qt::NoModifier); // always steps
             EXPECT_EQ(t.Name(), QStringLiteral("b.bmp"));
         }},
        {"Shift+3 picks the scroll step",
         {},
         {{Qt::Key_3, shift}, {Qt::Key_1, none}},
         [](ViewerInput& t) {
             // The setting counts from 0 and the digits from 1, so Shift+3 stores 2. That choice
             // moves the view by 8 pixels for one press of Down.
             EXPECT_TRUE(t.form_->Settings()->UseScrolllStep());
             EXPECT_EQ(t.form_->Settings()->ScrollStep(), 2);
             const int y = t.View().ViewY();
             t.Key(Qt::Key_Down);
             EXPECT_EQ(t.View().ViewY(), y + 8);
         }},
        {"Alt+2 with one program picks the zoom rule",
         [](TProgramSettings&) {},
         {{Qt::Key_2, alt}},
         [](ViewerInput& t) {
             // Again the digit less one is stored: Alt+2 gives multiplier 1. The empty launch list
             // shows that the key was not taken as a call of the second program.
             EXPECT_TRUE(t.form_->Settings()->UseNewZoom());
             EXPECT_EQ(t.form_->Settings()->ZoomMultiplier(), 1);
             EXPECT_TRUE(t.launches_.empty());
         }},
        {"Space fits first, then steps",
         {},
         {{Qt::Key_1, none}, {Qt::Key_Space, none}},
         [](ViewerInput& t) {
             // The first Space undid the 100 % zoom and stayed on a.bmp. Once the picture is
             // fitted, the next Space moves on to b.bmp.
             EXPECT_NEAR(t.Zoom(), t.Fit(), 0.01);
             EXPECT_EQ(t.Name(), QStringLiteral("a.bmp"));
             t.Key(Qt::Key_Space, Qt::NoModifier);
             EXPECT_EQ(t.Name(), QStringLiteral("b.bmp"));
         }},
        {"commands of other windows",
         {},
         {{Qt::Key_H, ctrl},
          {Qt::Key_I, none},
          {Qt::Key_I, alt},
          {Qt::Key_M, ctrl | shift},
          {Qt::Key_Comma, ctrl | shift},
          {Qt::Key_X, none},
          {Qt::Key_E, ctrl},
          {Qt::Key_T, ctrl},
          {Qt::Key_C, none},
          {Qt::Key_M, none},
          {Qt::Key_N, none},
          {Qt::Key_I, ctrl},
          {Qt::Key_D, none},
          {Qt::Key_S, none},
          {Qt::Key_S, ctrl},
          {Qt::Key_U, ctrl},
          {Qt::Key_P, ctrl},
          {Qt::Key_W, ctrl},
          {Qt::Key_Z, ctrl},
          {Qt::Key_Y, ctrl},
          {Qt::Key_F1, none},
          {Qt::Key_F2, none},
          {Qt::Key_R, ctrl}},
         [](ViewerInput& t) {
             const std::vector<TViewerCommand> expected = {TViewerCommand::Histogram,
                                                           TViewerCommand::ImageProperties,
                                                           TViewerCommand::FileProperties,
                                                           TViewerCommand::GpsWebMap,
                                                           TViewerCommand::LosslessRotateLeft,
                                                           TViewerCommand::CropBoard,
                                                           TViewerCommand::ColourAdjust,
                                                           TViewerCommand::LightingAdjust,
                                                           TViewerCommand::CopyToFolder,
                                                           TViewerCommand::MoveToFolder,
                                                           TViewerCommand::Negative,
                                                           TViewerCommand::Negative,
                                                           TViewerCommand::DrawingBoard,
                                                           TViewerCommand::SlideShow,
                                                           TViewerCommand::SaveAs,
                                                           TViewerCommand::SharpenBlur,
                                                           TViewerCommand::Print,
                                                           TViewerCommand::Wallpaper,
                                                           TViewerCommand::Undo,
                                                           TViewerCommand::Redo,
                                                           TViewerCommand::Help,
                                                           TViewerCommand::Rename,
                                                           TViewerCommand::ResizeWindow};
             EXPECT_EQ(t.commands_, expected);
         }},
        {"locked mode: edits, tools and settings keys do nothing, zoom works",
         [](TProgramSettings& s) { s.SetExPrograms2StringText(QString()); },
         {{Qt::Key_3, shift},
          {Qt::Key_C, none},
          {Qt::Key_M, none},
          {Qt::Key_N, none},
          {Qt::Key_I, ctrl},
          {Qt::Key_D, none},
          {Qt::Key_W, none},
          {Qt::Key_F2, none},
          {Qt::Key_2, alt},
          {Qt::Key_Delete, none},
          {Qt::Key_E, none},
          {Qt::Key_2, none}},
         [](ViewerInput& t) {
             // Every key but the last must leave no trace: no command, no changed scroll or zoom
             // setting, no folder shown by W, no file removed by Delete. The final 2 gives 200 %,
             // which proves that the keys did reach the view.
             EXPECT_TRUE(t.commands_.empty());
             EXPECT_FALSE(t.form_->Settings()->UseScrolllStep());
             EXPECT_FALSE(t.form_->Settings()->UseNewZoom());
             EXPECT_TRUE(t.shownItems_.isEmpty());
             EXPECT_TRUE(IsExistingFile(t.pics_ + QStringLiteral("a.bmp")));
             EXPECT_DOUBLE_EQ(t.Zoom(), 200);
         }},
    };
    // Each case gets a window of its own, so zoom, position and shown file do not carry over from
    // the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.settings);
        // The map is checked by the commands asked for; their windows would wait for a user.
        form_->Commands().SetHandler(TViewerCommand::SaveAs, {});
        // Handlers belong to the form's command table, so they are emptied again after each Start.
        // The viewer still signals the command, and it is still recorded.
        form_->Commands().SetHandler(TViewerCommand::SlideShow, {});
        // Locked mode depends on the case's name: rfind with position 0 matches at the very
        // beginning or not at all. Renaming that case would run it unlocked. The flag is set after
        // Start, on the new form.
        if (std::string(c.name).rfind("locked", 0) == 0)
            form_->IsLockedMode = true;
        // These keys come before check, so the values a check reads first are already those after
        // the last of them.
        for (const auto& [key, mods] : c.keys)
            Key(key, mods);
        c.check(*this);
    }
}

// L and R turn the shown picture a quarter, H and V mirror it: the view shows the picture so
// turned (each result is how some EXIF orientation shows the original), fitted, with its size in
// the status line, and each turn can be undone.
TEST_F(ViewerInput, TurnsAndMirrorsShowTheTurnedPicture) {
    // Unequal sides, so that a quarter turn shows in the size: 1200 x 800 becomes 800 x 1200.
    const QSize stored(1200, 800);
    ASSERT_TRUE(test::BlockPicture(stored.width(), stored.height())
                    .save(pics_ + QStringLiteral("blocks.bmp"), "BMP"));
    Start({}, pics_ + QStringLiteral("blocks.bmp"));
    // The steps add up, each working on the result of the one before. A pixel at (x, y) goes to
    // (y, 1199 - x) by L, to (y, x) by V, to (799 - y, x) by H and to (1199 - x, 799 - y) by the
    // last turn. These are orientations 8, 5, 6 and 3, so the order of the rows matters.
    const struct {
        const char* name;
        int key;
        int looksLike; // the EXIF orientation that shows the original this way
    } steps[] = {{"L turns left", Qt::Key_L, 8},
                 {"then V mirrors top to bottom", Qt::Key_V, 5},
                 {"then H mirrors left to right", Qt::Key_H, 6},
                 {"then . turns right", Qt::Key_Period, 3}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        Key(step.key);
        QImage shot;
        View().GrabViewImage(shot);
        // The comparison goes from the stored picture straight to what the view shows, so an error
        // in an early step cannot be hidden by a later one.
        EXPECT_EQ(test::CompareShownBlocks(shot, stored, step.looksLike), QString());
        // Orientations 5 to 8 swap width and height. The first three steps therefore expect 800 x
        // 1200, and the last, a half turn in all, 1200 x 800 again.
        const QSize shown = step.looksLike >= 5 ? stored.transposed() : stored;
        EXPECT_EQ(viewer_->CurrentImageInfo().Width, shown.width());
        EXPECT_EQ(viewer_->CurrentImageInfo().Height, shown.height());
        EXPECT_TRUE(viewer_->StatusTexts().Panels[0].startsWith(
            QStringLiteral("%1 x %2 ").arg(shown.width()).arg(shown.height())));
        EXPECT_NEAR(Zoom(), Fit(), 0.01);
        EXPECT_GE(View().GetProc()->UndoCount(), 1);
    }
}

// The number of programs in the list decides what Alt with a digit means. The test runs the same
// key with one program and with three, and compares both the recorded launches and the zoom
// setting.
TEST_F(ViewerInput, KeysStartExternalProgramsAndShowTheFolder) {
    // One program: E runs it on the shown file; Alt+digits pick the zoom rule instead.
    Start([this](TProgramSettings& s) { Programs(s, 1); });
    const QString shown = pics_ + QStringLiteral("a.bmp");
    Key(Qt::Key_E);
    ASSERT_EQ(launches_.size(), 1u);
    EXPECT_EQ(launches_[0].program, Path("tools") + QStringLiteral("/tool0"));
    EXPECT_EQ(launches_[0].arguments, QStringList{shown});
    Key(Qt::Key_1, Qt::AltModifier);
    // Still the one launch from E: with a single program in the list, Alt+1 does not start it.
    EXPECT_EQ(launches_.size(), 1u);

    // Three programs: Alt+1 runs the first, Alt+2 the second with its parameters, Alt+4 none.
    Start([this](TProgramSettings& s) { Programs(s, 3); });
    Key(Qt::Key_1, Qt::AltModifier);
    Key(Qt::Key_2, Qt::AltModifier);
    Key(Qt::Key_4, Qt::AltModifier);
    // Three keys but two launches, since Alt+4 has no fourth program to run. Start emptied the
    // list, so the counts begin at zero again.
    ASSERT_EQ(launches_.size(), 2u);
    EXPECT_EQ(launches_[0].arguments, QStringList{shown});
    EXPECT_EQ(launches_[1].program, Path("tools") + QStringLiteral("/tool1"));
    EXPECT_EQ(launches_[1].arguments, (QStringList{QStringLiteral("--view"), shown}));
    // With several programs Alt and a digit leave the zoom rule alone, even for the digit that
    // found no program.
    EXPECT_FALSE(form_->Settings()->UseNewZoom());

    // W: the file manager is asked to show the file.
    Key(Qt::Key_W);
    // The URI is that of the picture itself and not of its folder, which lets a file manager
    // select the file.
    EXPECT_EQ(shownItems_, QStringList{QUrl::fromLocalFile(shown).toString()});
}

// W when no file manager answers and the folder's opener fails: the user is told.
TEST_F(ViewerInput, OpenContainingFolderSaysSoWhenNothingShowsTheFolder) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // The first of two ways to show the folder is made to fail. This replaces the recorder, whose
    // answer of true would count as success.
    SetShowItemsCall([](const QStringList&) { return false; });
    // Takes the recording starter out as well. It would answer true for the opener below and hide
    // the failure that this test is about.
    SetProgramStarter({});
    const QString oldOpener = FolderOpenerProgram();
    // The standard command "false" ends at once with a failure code, so the folder's opener is
    // started but does not succeed.
    FolderOpenerProgram() = QStringLiteral("false");
    test::TModalAnswerer answerer;
    Key(Qt::Key_W);
    // The message may come some time after the key, so the event loop runs until the answerer has
    // seen a text, for twenty seconds at the longest.
    const bool told = QTest::qWaitFor([&] { return !answerer.texts.isEmpty(); }, 20000);
    // Put back before the assertion, which leaves the function when it fails. TearDown restores
    // the two hooks but knows nothing of this program name.
    FolderOpenerProgram() = oldOpener;
    ASSERT_TRUE(told);
    EXPECT_TRUE(answerer.texts[0].contains(QStringLiteral("a.bmp")))
        << answerer.texts[0].toStdString();
    EXPECT_TRUE(answerer.texts[0].contains(
        QStringLiteral("No file manager could show the folder that holds it.")));
}

// The shell's question is replaced by a recorder whose answer the test changes as it goes: first a
// refusal, then a key combination that must not ask, then a consent. The list after the delete is
// checked by its counter.
TEST_F(ViewerInput, DeleteAsksAndShowsTheNextImage) {
    std::vector<QString> asked;
    bool answer = false;
    TShellQuestions questions;
    // Holds answer by reference, so setting it to true further down changes what the next question
    // returns without installing a new set.
    questions.ConfirmDelete = [&](QWidget*, const QString& path, bool) {
        asked.push_back(path);
        return answer;
    };
    const TShellQuestions old = SetShellQuestions(questions);
    // Mode 2: a permanent delete after the shell's question.
    Start([](TProgramSettings& s) { s.SetSingleFileDeletion(2); }, pics_ + QStringLiteral("b.bmp"));
    // The question is answered with no: it was asked once, the file is still there, and the view
    // stays on it.
    Key(Qt::Key_Delete);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(IsExistingFile(pics_ + QStringLiteral("b.bmp")));
    EXPECT_EQ(Name(), QStringLiteral("b.bmp"));
    // Delete with Ctrl and Shift held raises no question, so the count stays at 1.
    Key(Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(asked.size(), 1u);
    answer = true;
    // The deleted entry leaves the list; the folder is not read again for it (a file added
    // meanwhile waits for the next listing).
    ASSERT_TRUE(test::WriteSolidBmp(pics_ + QStringLiteral("d.bmp"), 20, 15, Qt::white));
    Key(Qt::Key_Delete);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_FALSE(IsExistingFile(pics_ + QStringLiteral("b.bmp")));
    EXPECT_EQ(Name(), QStringLiteral("c.bmp"));
    // Three files less b.bmp make two, with c.bmp as the second. Had the folder been read again,
    // d.bmp would count too and the text would end in 3.
    EXPECT_EQ(viewer_->StatusTexts().FileId, QStringLiteral("2 / 2"));
    EXPECT_FALSE(viewer_->IsFolderListPending());
    // The lambda refers to local variables of this test, so the former questions must be back
    // before they go out of scope.
    SetShellQuestions(old);
}

// Checks both ends of the blend: an opaque pixel keeps its colour, a fully transparent one becomes
// white whatever colour it stores.
TEST_F(ViewerInput, CtrlCCopiesThePictureBlendedOnWhite) {
    QImage argb(40, 30, QImage::Format_ARGB32);
    // Blue with alpha 0. Copying the colour without its alpha would give blue on the clipboard,
    // which the last check would notice.
    argb.fill(QColor(0, 0, 255, 0));
    // Columns 0 to 19 become opaque red and 20 to 39 stay transparent, so x = 5 and x = 30 below
    // fall one in each half.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x)
            argb.setPixelColor(x, y, QColor(255, 0, 0, 255));
    ASSERT_TRUE(argb.save(pics_ + QStringLiteral("alpha.png")));
    Start({}, pics_ + QStringLiteral("alpha.png"));
    // Emptied first, so that a picture left from elsewhere cannot pass for the copy.
    QApplication::clipboard()->clear();
    Key(Qt::Key_C, Qt::ControlModifier);
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(40, 30));
    EXPECT_EQ(copied.pixelColor(5, 5), QColor(255, 0, 0));
    EXPECT_EQ(copied.pixelColor(30, 5), QColor(255, 255, 255));
}

// ---- wheel ----

TEST_F(ViewerInput, WheelStepsZoomsOrScrollsAsSet) {
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // What one wheel event should do: which file is shown after it, which way the zoom went, and
    // how many pixels the view moved down.
    struct Case {
        const char* name;
        int function;
        Qt::KeyboardModifiers mods;
        int delta;
        const char* file;
        int zoomChange; // -1 out, 0 none, 1 in
        int scrolled;   // pixels down
    };
    // The half notch has to stay the last row, because the code after the loop goes on with its
    // window. In the row above the first picture, a step back leaves a.bmp shown and does not go
    // round to the last file.
    const Case cases[] = {
        {"scroll function", 0, none, -120, "a.bmp", 0, 100},
        {"scroll function, Alt steps", 0, Qt::AltModifier, -120, "b.bmp", 0, 0},
        {"step function", 1, none, -120, "b.bmp", 0, 0},
        {"step function up at the first", 1, none, 120, "a.bmp", 0, 0},
        {"step function, Alt scrolls", 1, Qt::AltModifier, -120, "a.bmp", 0, 100},
        {"zoom function", 2, none, -120, "a.bmp", -1, 0},
        {"zoom function up", 2, none, 120, "a.bmp", 1, 0},
        {"zoom function, Alt scrolls", 2, Qt::AltModifier, -120, "a.bmp", 0, 100},
        {"Ctrl zooms with any function", 0, Qt::ControlModifier, 120, "a.bmp", 1, 0},
        {"Ctrl zooms out", 1, Qt::ControlModifier, -120, "a.bmp", -1, 0},
        {"Shift steps pages or images", 0, Qt::ShiftModifier, -120, "b.bmp", 0, 0},
        {"half notches add up", 1, none, -60, "a.bmp", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start([&](TProgramSettings& s) { s.SetMouseWheelFunction(c.function); });
        // Scrolling needs room: show the picture at 100 % for the scrolling cases.
        if (c.scrolled != 0)
            Key(Qt::Key_1);
        // Zoom and position are taken just before the wheel turns, after the key that may have set
        // 100 %, so the checks below see the wheel's effect alone.
        const double zoom = Zoom();
        const int y = View().ViewY();
        const QPoint middle(Port()->width() / 2, Port()->height() / 2);
        Wheel(middle, c.delta, c.mods);
        EXPECT_EQ(Name(), QString::fromUtf8(c.file));
        // Half a percentage point keeps a mere rounding difference from counting as a zoom step.
        if (c.zoomChange > 0) {
            EXPECT_GT(Zoom(), zoom + 0.5);
        } else if (c.zoomChange < 0) {
            EXPECT_LT(Zoom(), zoom - 0.5);
        } else if (Name() == QStringLiteral("a.bmp")) {
            // Compared only while a.bmp is still shown; after a step the zoom belongs to another
            // picture.
            EXPECT_DOUBLE_EQ(Zoom(), zoom);
        }
        // A zoom moves the view about its anchor once the picture outgrows the window: only a
        // case that does not zoom is checked for how far the wheel scrolled.
        if (Name() == QStringLiteral("a.bmp") && c.zoomChange == 0) {
            // One notch moves the view by 100 pixels. For the cases that neither scroll nor step,
            // this asks for no movement at all.
            EXPECT_EQ(View().ViewY() - y, c.scrolled);
        }
    }
    // The second half notch completes the step.
    Wheel(QPoint(10, 10), -60);
    // The last case sent -60 and changed nothing; this second -60 makes a full notch of -120. The
    // pointer was elsewhere in the meantime, which does not matter for the sum.
    EXPECT_EQ(Name(), QStringLiteral("b.bmp"));
}

// Compares the picture's pixel under the pointer before and after each notch, twice in and twice
// out, with zooming about the centre switched off.
TEST_F(ViewerInput, WheelZoomKeepsThePointUnderThePointer) {
    Start([](TProgramSettings& s) {
        s.SetMouseZoomAtCenter(false);
        s.SetMouseWheelFunction(2);
    });
    Key(Qt::Key_1);
    // Away from the picture's corner, so that the view has room to move both ways when the zoom
    // changes. At an edge the position would be cut off and the point would slip.
    View().SetViewXY(300, 200);
    // Deliberately off the middle: at the centre, a zoom about the centre would give the same
    // result and the setting would go untested.
    const QPoint at(Port()->width() / 3, Port()->height() / 4);
    for (const int delta : {120, 120, -120, -120}) {
        // Read again for each notch, so the rounding of one step is not carried into the next. One
        // pixel of difference is allowed.
        const int bx = View().ScreenToBitmapX(at.x()), by = View().ScreenToBitmapY(at.y());
        const double before = Zoom();
        Wheel(at, delta);
        // If the zoom stood still the point would trivially stay where it was, so a notch without
        // effect ends the test.
        ASSERT_NE(Zoom(), before);
        EXPECT_NEAR(View().ScreenToBitmapX(at.x()), bx, 1) << Zoom();
        EXPECT_NEAR(View().ScreenToBitmapY(at.y()), by, 1) << Zoom();
    }
}

// Follows one zoom from the keys through the viewer's text to the label in the status bar, with
// step sizes from the newer rule.
TEST_F(ViewerInput, ZoomStepsFollowTheRuleAndTheZoomBoxFollows) {
    // Two steps per doubling from 100 %: 141.42 %, then 200 %.
    Start([](TProgramSettings& s) {
        s.SetUseNewZoom(true);
        s.SetZoomMultiplier(6);
    });
    QSignalSpy zoomText(viewer_, &TFImageViewer::ZoomTextChanged);
    Key(Qt::Key_1);
    EXPECT_EQ(viewer_->ZoomText(), QStringLiteral("100%"));
    Key(Qt::Key_Plus);
    // 100 times the square root of 2, half of a doubling. The text shows it without decimals, as
    // 141%, while the zoom itself keeps them.
    EXPECT_NEAR(Zoom(), 141.4214, 0.001);
    EXPECT_EQ(viewer_->ZoomText(), QStringLiteral("141%"));
    Key(Qt::Key_Plus);
    EXPECT_NEAR(Zoom(), 200, 0.001);
    // One change for each of 100, 141 and 200 %. More are accepted, as the viewer may announce the
    // text on other occasions.
    EXPECT_GE(zoomText.count(), 3);
    auto* box = form_->statusBar()->findChild<QLabel*>(QStringLiteral("ZoomBox"));
    ASSERT_NE(box, nullptr);
    // The label is looked up by its object name in the form's status bar, which shows that the
    // viewer's text got through to the window.
    EXPECT_EQ(box->text(), QStringLiteral("200%"));
    // The status line follows Next.
    Key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(viewer_->StatusTexts().FileId, QStringLiteral("2 / 3"));
    EXPECT_TRUE(viewer_->StatusTexts().Panels[0].startsWith(QStringLiteral("2000 x 1500")));
}

// ---- mouse ----

TEST_F(ViewerInput, ClickZonesStepBetweenImages) {
    // One click on the middle picture per case; the file shown afterwards tells whether it stepped
    // back, forward or not at all.
    struct Case {
        const char* name;
        int function;
        Qt::MouseButton button;
        bool leftHalf;
        const char* expected;
    };
    // Start on b: back gives a, forward c.
    const Case cases[] = {
        {"halves: left half back", 2, Qt::LeftButton, true, "a.bmp"},
        {"halves: right half forward", 2, Qt::LeftButton, false, "c.bmp"},
        {"left click for next", 3, Qt::LeftButton, true, "c.bmp"},
        {"left click for next, right back", 3, Qt::RightButton, false, "a.bmp"},
        {"right click for next", 4, Qt::RightButton, true, "c.bmp"},
        {"right click for next, left back", 4, Qt::LeftButton, false, "a.bmp"},
        {"magnifier: no step", 0, Qt::LeftButton, false, "b.bmp"},
        {"no action: no step", 5, Qt::LeftButton, false, "b.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start([&](TProgramSettings& s) { s.SetMouseClick2Function(c.function); },
              pics_ + QStringLiteral("b.bmp"));
        const int w = Port()->width();
        // Tests the border between the halves itself: in a view 800 wide, x = 399 is the last
        // pixel of the left half and x = 400 the first of the right. A y of 20 keeps the click
        // near the top, away from the bottom strip.
        Click(QPoint(c.leftHalf ? w / 2 - 1 : w / 2, 20), c.button);
        EXPECT_EQ(Name(), QString::fromUtf8(c.expected));
    }
    // The bottom strip steps with the magnifier function; just above it does not.
    Start(
        [](TProgramSettings& s) {
            s.SetMouseClick2Function(0);
            s.SetBottomForNextPrev(true);
        },
        pics_ + QStringLiteral("b.bmp"));
    // The strip begins one pixel below h - strip. With a height of 600 and a strip of 40, a click
    // at 560 does nothing and one at 561 steps. Its x of 10 lies in the left half, hence back to
    // a.bmp.
    const int h = Port()->height(), strip = viewer_->BottomStripHeight();
    Click(QPoint(10, h - strip));
    EXPECT_EQ(Name(), QStringLiteral("b.bmp"));
    Click(QPoint(10, h - strip + 1));
    EXPECT_EQ(Name(), QStringLiteral("a.bmp"));
    // On a zoomed picture the halves press only pans; a still release steps.
    Start([](TProgramSettings& s) { s.SetMouseClick2Function(2); },
          pics_ + QStringLiteral("b.bmp"));
    // At 100 % the picture is larger than the view, so a press may be the start of a drag and the
    // step has to wait for the release.
    Key(Qt::Key_1);
    const QPoint right(Port()->width() - 20, 20);
    Mouse(QEvent::MouseButtonPress, right, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(Name(), QStringLiteral("b.bmp"));
    // Two pixels of movement still count as holding still, so this ends as a click in the right
    // half and goes on to c.bmp.
    Mouse(QEvent::MouseButtonRelease, right + QPoint(2, 2), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(Name(), QStringLiteral("c.bmp"));
}

// Walks one window through the pointer's states in turn: the plain view, the bottom strip,
// panning, zoom mode with Shift and the zoom rectangle with Ctrl. Each part leaves the state the
// next one starts from, so the order matters.
TEST_F(ViewerInput, DragPansAndCursorsFollowTheRules) {
    Start(
        [](TProgramSettings& s) {
            s.SetMouseClick2Function(0);
            s.SetBottomForNextPrev(true);
        },
        pics_ + QStringLiteral("b.bmp"));
    const QPoint middle(Port()->width() / 2, Port()->height() / 2);
    Move(middle);
    EXPECT_EQ(viewer_->ViewCursor(), crMyManifier);
    // Bottom strip: the arrow of its half, available both ways.
    const int h = Port()->height();
    Move(QPoint(5, h - 5));
    EXPECT_EQ(viewer_->ViewCursor(), crMyLeftArrowC);
    Move(QPoint(Port()->width() - 5, h - 5));
    EXPECT_EQ(viewer_->ViewCursor(), crMyRightArrowC);
    // Larger than the view: the open hand, closed while panning.
    Key(Qt::Key_1);
    // Leaves room to pan in each direction; at the corner a drag could be cut off and the
    // positions below would not match.
    View().SetViewXY(200, 200);
    Move(middle);
    EXPECT_EQ(viewer_->ViewCursor(), crMyOpenHand);
    Mouse(QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(viewer_->ViewCursor(), crMyCloseHand);
    // The picture follows the hand: a drag 50 to the left and 30 up raises the view position by
    // the same amounts, from 200, 200 to 250, 230.
    Move(middle - QPoint(50, 30), Qt::LeftButton);
    EXPECT_EQ(View().ViewX(), 250);
    EXPECT_EQ(View().ViewY(), 230);
    Mouse(QEvent::MouseButtonRelease, middle - QPoint(50, 30), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(viewer_->ViewCursor(), crMyOpenHand);
    // The button was released after a real movement, so the drag does not count as a click and the
    // picture stays.
    EXPECT_EQ(Name(), QStringLiteral("b.bmp"));

    // Shift: zoom mode with the zoom glass, a click zooms in; releasing Shift ends it.
    QTest::keyPress(&View(), Qt::Key_Shift, Qt::ShiftModifier);
    // The mode comes from the key event sent to the view. It has to be released by a key event as
    // well, since leaving the modifier off a later mouse event is not what ends it here.
    EXPECT_EQ(viewer_->PointerMode(), TPointerMode::Zoom);
    EXPECT_EQ(viewer_->ViewCursor(), crMyZoom);
    const double zoom = Zoom();
    Click(middle, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_GT(Zoom(), zoom);
    QTest::keyRelease(&View(), Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(viewer_->PointerMode(), TPointerMode::None);

    // Ctrl: the cross; a dragged rectangle fills the view.
    QTest::keyPress(&View(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(viewer_->ViewCursor(), crMyCross);
    EXPECT_EQ(viewer_->PointerMode(), TPointerMode::SelectZoom);
    const double before = Zoom();
    // Sent through Mouse because Ctrl has to be set on the press, the move and the release. The
    // rectangle runs from (10, 10) to (60, 40), so 50 x 30 pixels are to fill the view, which
    // calls for more than twice the zoom.
    Mouse(QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton,
          Qt::ControlModifier);
    Mouse(QEvent::MouseMove, QPoint(60, 40), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    Mouse(QEvent::MouseButtonRelease, QPoint(60, 40), Qt::LeftButton, Qt::NoButton,
          Qt::ControlModifier);
    EXPECT_GT(Zoom(), before * 2);
    QTest::keyRelease(&View(), Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(viewer_->PointerMode(), TPointerMode::None);
}

// On the first picture the left arrow has the form for no neighbour and the right one the form for
// an available neighbour.
TEST_F(ViewerInput, HalvesFunctionShowsArrowsThatTellWhetherAnImageFollows) {
    Start([](TProgramSettings& s) { s.SetMouseClick2Function(2); });
    Move(QPoint(5, 20));
    EXPECT_EQ(viewer_->ViewCursor(), crMyLeftArrowB); // the first image
    Move(QPoint(Port()->width() - 5, 20));
    EXPECT_EQ(viewer_->ViewCursor(), crMyRightArrowC);
    // A step under a still pointer: the arrow follows from where the pointer last was.
    Move(QPoint(5, 20));
    // No mouse event follows this key. The shown picture is now b.bmp, which has one before it, so
    // the left arrow must change by itself.
    Key(Qt::Key_Right);
    EXPECT_EQ(viewer_->ViewCursor(), crMyLeftArrowC);
    // A double click on an arrow zone does not ask for full screen.
    Mouse(QEvent::MouseButtonDblClick, QPoint(Port()->width() - 5, 20), Qt::LeftButton,
          Qt::LeftButton);
    // On an arrow zone, two quick clicks are two steps, so a double click there must not switch
    // the window's mode.
    EXPECT_EQ(Count(TViewerCommand::ToggleFullScreen), 0);
}

// Counts the commands and does not look at the window, as the viewer merely asks for the switch.
TEST_F(ViewerInput, DoubleAndMiddleClicksToggleFullScreen) {
    Start([](TProgramSettings& s) { s.SetMouseClick2Function(0); });
    const QPoint middle(Port()->width() / 2, Port()->height() / 2);
    Mouse(QEvent::MouseButtonDblClick, middle, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(Count(TViewerCommand::ToggleFullScreen), 1);
    // Two quick middle clicks toggle once.
    Click(middle, Qt::MiddleButton);
    Click(middle, Qt::MiddleButton);
    // One from the double click above and one from the pair of middle clicks. A toggle for each
    // click would make it 3 and bring the window back to where it was.
    EXPECT_EQ(Count(TViewerCommand::ToggleFullScreen), 2);
    // The right button asks for the menu.
    Click(middle, Qt::RightButton);
    EXPECT_EQ(Count(TViewerCommand::PopupMenu), 1);
    // Previous / Next by halves: no toggle.
    Start([](TProgramSettings& s) { s.SetMouseClick2Function(2); },
          pics_ + QStringLiteral("b.bmp"));
    // At 100 % a press starts panning instead of stepping, yet the double click must still ask for
    // nothing. Start emptied the commands, so the count begins at zero.
    Key(Qt::Key_1);
    Mouse(QEvent::MouseButtonDblClick, middle, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(Count(TViewerCommand::ToggleFullScreen), 0);
}

// ---- back-buffer overlay ----

int RedPixels(const QImage& image, const QRect& area) {
    // Counts the clearly red pixels of an area, which is how the tests below find text drawn over
    // a picture of another colour.
    int n = 0;
    // The area is cut to the image, so a label larger than the view does not read outside it. If
    // nothing is left, neither loop runs and the count is 0.
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The condition adds 1 or 0. The limits leave room for softened letter edges: (201,
            // 59, 59) still counts, (200, 0, 0) does not.
            n += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    return n;
}

// The pages are plain grey, so any red in the view comes from the overlay text. Its place is
// checked on opening, after scrolling and after a change of page.
TEST_F(ViewerInput, PageOverlayIsDrawnInTheBackBufferAndSurvivesScrolling) {
    ASSERT_TRUE(test::WriteMultiPageTiff(pics_ + QStringLiteral("pages.tif"), 1600, 1200,
                                         {Qt::gray, Qt::gray, Qt::gray}));
    Start([](TProgramSettings& s) { s.SetDisplayFilenameInFull(true); },
          pics_ + QStringLiteral("pages.tif"));
    QImage shown;
    View().GrabViewImage(shown);
    ASSERT_FALSE(shown.isNull());
    const QRect label(9, 5, 90, 16);
    EXPECT_GT(RedPixels(shown, label), 20) << "the page text";
    // Nothing red below row 40: the text is at the top and nowhere else. The same check after
    // scrolling would find a copy of the text that had been moved along with the picture.
    EXPECT_EQ(RedPixels(shown, QRect(0, 40, shown.width(), shown.height() - 40)), 0);
    // The window shows what the back buffer holds, text included: one copy, no flicker.
    EXPECT_EQ(RedPixels(View().BackBuffer(), label), RedPixels(shown, label));

    // Scrolling moves the picture, not the text.
    Key(Qt::Key_1);
    // The picture is larger than the view now, so Right scrolls it; the loop below moves it down
    // in the same way. Several small moves give leftovers of the text more chances to show.
    for (int i = 0; i < 3; ++i)
        Key(Qt::Key_Right);
    for (int i = 0; i < 3; ++i)
        Key(Qt::Key_Down, Qt::ControlModifier);
    View().GrabViewImage(shown);
    EXPECT_GT(RedPixels(shown, label), 20);
    EXPECT_EQ(RedPixels(shown, QRect(0, 40, shown.width(), shown.height() - 40)), 0);

    // The next page says so.
    Key(Qt::Key_PageDown);
    // Pages are counted from 0, so 1 is the second page.
    EXPECT_EQ(View().GetIO()->IOParams().TIFF_ImageIndex, 1);
    View().GrabViewImage(shown);
    EXPECT_GT(RedPixels(shown, label), 20);

    // Switched off: no text.
    form_->Settings()->SetDisplayFilenameInFull(false);
    // Draws the view anew after the setting was changed directly on the settings object, so that
    // the next grab shows the result.
    View().Update();
    View().GrabViewImage(shown);
    EXPECT_EQ(RedPixels(shown, label), 0);
}

// Draws the same view twice, with the full-screen flag on and off, while the setting for the name
// stays on. The text must depend on both.
TEST_F(ViewerInput, FullScreenOverlayShowsNameAndZoom) {
    Start([](TProgramSettings& s) {
        s.SetDisplayFilenameInFull(true);
        s.SetFilenameInFullColor(0x0000FF); // red as the settings keep colours
        s.SetFilenameInFullTransparent(true);
    });
    // Just the flag is changed, without going through the full-screen command; Update then draws
    // the view again under the new state.
    form_->IsFullScreen = true;
    View().Update();
    QImage shown;
    View().GrabViewImage(shown);
    EXPECT_GT(RedPixels(shown, QRect(4, 2, shown.width() - 10, 16)), 40);
    form_->IsFullScreen = false;
    View().Update();
    View().GrabViewImage(shown);
    EXPECT_EQ(RedPixels(shown, QRect(4, 2, shown.width() - 10, 16)), 0);
}

// ---- zoom commands ----

TEST_F(ViewerInput, ZoomCommandsRefitAndToggle) {
    Start();
    // The step list around a fit of 37.5 %: 40 lies too close to it and is left out.
    EXPECT_DOUBLE_EQ(viewer_->NextZoomInStep(37.5, 30), 37.5);
    // The fit itself is one of the steps. From 30 the zoom rises to 37.5, from there to 50, and
    // from 50 it falls back to 37.5.
    EXPECT_DOUBLE_EQ(viewer_->NextZoomInStep(37.5, 37.5), 50);
    EXPECT_DOUBLE_EQ(viewer_->NextZoomOutStep(37.5, 50), 37.5);

    // After a fit a resize refits; after another zoom it does not.
    const double fit = Zoom();
    form_->resize(form_->width() + 200, form_->height() + 150);
    // The resize is handled through events, so the test waits until the zoom has grown by more
    // than one point before comparing it with the new fit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(Zoom() > fit + 1); }, 5000));
    EXPECT_NEAR(Zoom(), viewer_->BestFitZoom(), 0.01);
    // A zoom of 200 % chosen by key ends the fitted state, so the window may now change without
    // changing the zoom.
    Key(Qt::Key_2);
    const int wideView = View().width();
    form_->resize(form_->width() - 200, form_->height() - 150);
    ASSERT_TRUE(QTest::qWaitFor([&] { return View().width() < wideView; }, 5000));
    // The view is already narrower here. Running the remaining events gives a refit that was still
    // on its way the chance to happen, and the check below would catch it.
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(Zoom(), 200);

    // Actual size from the menu does not toggle back; key A does.
    Key(Qt::Key_0);
    viewer_->ShowActualSize(false, true);
    EXPECT_DOUBLE_EQ(Zoom(), 100);
    viewer_->ShowActualSize(false, true);
    EXPECT_DOUBLE_EQ(Zoom(), 100);
    Key(Qt::Key_A);
    EXPECT_NEAR(Zoom(), viewer_->BestFitZoom(), 0.01);

    // Fit width: the view's width less a scroll bar and a margin.
    viewer_->FitWidth();
    // The scroll bar's width is held between 0 and 50. With a bar of 16 and a view of 816 pixels,
    // 816 - 16 - 4 = 796 pixels for a picture 2000 wide give 39.8 %.
    const int s = std::min(50, std::max(0, form_->VScrollWidth));
    EXPECT_NEAR(Zoom(), (View().GetViewWidth() - s - 4) / 2000.0 * 100, 0.0001);
}

// The toggle has two pairs of states: a small picture goes between 100 % and an enlarged view, a
// large one between the fit and 100 %.
TEST_F(ViewerInput, ClickZoomEnlargesASmallPictureAndGoesBack) {
    ASSERT_TRUE(test::WriteSolidBmp(pics_ + QStringLiteral("small.bmp"), 100, 80, Qt::yellow));
    Start({}, pics_ + QStringLiteral("small.bmp"));
    EXPECT_DOUBLE_EQ(Zoom(), 100); // fits: shown at its size
    const double fit = viewer_->FitZoom();
    // Needed for the small case to mean anything: the window must have room to show the picture
    // above its own size.
    ASSERT_GT(fit, 100);
    viewer_->ToggleZoomAt(true, 10, 10);
    // At least a doubling: a fit of 150 % gives 200 %, while a fit of 500 % is used as it is.
    EXPECT_NEAR(Zoom(), std::max(fit, 200.0), 0.0001);
    viewer_->ToggleZoomAt(true, 10, 10);
    EXPECT_DOUBLE_EQ(Zoom(), 100);
    // Large pictures toggle between 100 % and the fit.
    Start();
    viewer_->ToggleZoomAt(true, 10, 10);
    EXPECT_DOUBLE_EQ(Zoom(), 100);
    viewer_->ToggleZoomAt(true, 10, 10);
    EXPECT_NEAR(Zoom(), viewer_->BestFitZoom(), 0.01);
}

// Checks that the switch changes the setting and the view's filter together, then the pause of the
// filter while sizing, and last the panel shown over the view.
TEST_F(ViewerInput, SmoothSwitchAndProcessingPanel) {
    Start([](TProgramSettings& s) { s.SetSmoothView2(true); });
    viewer_->chkSmoothClick(false);
    EXPECT_FALSE(form_->Settings()->SmoothView2());
    EXPECT_EQ(View().ZoomFilter(), rfNone);
    viewer_->chkSmoothClick(true);
    // Were the viewer's filter rfNone, the comparison below and the wait for its return after
    // sizing would prove nothing, so the test stops here.
    ASSERT_NE(GetViewerResampleFilter(), rfNone);
    EXPECT_EQ(View().ZoomFilter(), GetViewerResampleFilter());
    // Sizing the window draws without the filter, which comes back a moment later.
    form_->resize(form_->width() + 50, form_->height() + 40);
    // Two waits in a row, as the order counts: first the filter goes, then it comes back without
    // further input.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (View().ZoomFilter()) == (rfNone); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (View().ZoomFilter()) == (GetViewerResampleFilter()); }, 5000));

    viewer_->ShowProcessingPanel(true, QStringLiteral("Loading Image ..."));
    QLabel* panel = viewer_->ProcessingPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->text(), QStringLiteral("Loading Image ..."));
    // As a child of the view, the panel has coordinates relative to it, which is what the centring
    // check on the next line relies on.
    EXPECT_EQ(panel->parentWidget(), &View());
    EXPECT_EQ(panel->x(), (View().width() - panel->width()) / 2);
    viewer_->ShowProcessingPanel(false);
    EXPECT_FALSE(panel->isVisible());
    // Hiding also moves the panel back to the corner, so a later showing does not begin at the old
    // place.
    EXPECT_EQ(panel->pos(), QPoint(0, 0));
}

// Follows the pointer through a step in full screen, the moves that bring it back, and a step in
// the window, where it must stay visible.
TEST_F(ViewerInput, FullScreenHidesThePointerAfterAStepUntilTenMoves) {
    Start([](TProgramSettings& s) { s.SetAutoHideMouseCursorInFullScreen(true); });
    form_->IsFullScreen = true;
    form_->activateWindow();
    // Activation is up to the window system and comes through events, so the key waits until the
    // window really is the active one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(form_->isActiveWindow()); }, 5000));
    Key(Qt::Key_Right);
    EXPECT_EQ(Name(), QStringLiteral("b.bmp"));
    EXPECT_EQ(viewer_->ViewCursor(), crNone);
    // Nine moves, each to a new position, are still too few; the tenth, to x = 120, brings the
    // pointer back.
    for (int i = 0; i < 9; ++i)
        Move(QPoint(100 + i, 100));
    EXPECT_EQ(viewer_->ViewCursor(), crNone);
    Move(QPoint(120, 100));
    EXPECT_EQ(viewer_->ViewCursor(), crMyManifier);
    // Windowed, a step leaves the pointer alone.
    form_->IsFullScreen = false;
    Key(Qt::Key_Right);
    EXPECT_EQ(viewer_->ViewCursor(), crMyManifier);
}

// Puts the view into the state by hand, so the test needs neither an HEIC file nor a system
// without the decoder.
TEST_F(ViewerInput, HeicWithoutDecoderShowsTheNoticeOnBlack) {
    Start();
    // What the loader leaves for an HEIC file it could not decode: type 39 and a 1 x 1 image.
    View().GetIO()->IOParams().FileType = ioHEIF;
    // The pixel count is part of the sign: a decoded picture of the same type would not be 1 x 1.
    // ImageChange and Update then bring the changed bitmap to the screen.
    View().IEBitmap()->Allocate(1, 1, ie24RGB);
    View().ImageChange();
    View().Update();
    QImage shown;
    View().GrabViewImage(shown);
    ASSERT_FALSE(shown.isNull());
    const int h = shown.height();
    EXPECT_EQ(shown.pixelColor(2, 2), QColor(Qt::black));
    // The red text lies in a band of 80 rows about the middle and the upper fifth stays free of
    // it. In a view 600 high these are rows 260 to 339 and 0 to 119.
    EXPECT_GT(RedPixels(shown, QRect(0, h / 2 - 40, shown.width(), 80)), 50);
    EXPECT_EQ(RedPixels(shown, QRect(0, 0, shown.width(), h / 5)), 0);
}

// With an empty program list, E has nothing to run: it shows one box and then asks for the
// settings page.
TEST_F(ViewerInput, EWithoutProgramsTellsAndOpensTheSettingsPage) {
    Start([](TProgramSettings& s) { s.SetExPrograms2StringText(QString()); });
    int boxes = 0;
    // Answer the information box as soon as it shows.
    QTimer closer;
    // The box runs its own event loop and holds up the key press until it is closed. The timer
    // fires inside that loop, so it must be running before the key is sent.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ++boxes;
            box->close();
        }
    });
    closer.start(20);
    Key(Qt::Key_E);
    closer.stop();
    // Exactly one box: a second message would have been closed by the timer as well, but counted.
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(Count(TViewerCommand::ExternalProgramSettings), 1);
    EXPECT_TRUE(launches_.empty());
}

// The file name bz.tif sorts between b.bmp and c.bmp, so both neighbours are single pictures and
// each step shows whether a page or a file was changed.
TEST_F(ViewerInput, MultiPageFilesStepByPageUnlessAltIsHeld) {
    ASSERT_TRUE(test::WriteMultiPageTiff(pics_ + QStringLiteral("bz.tif"), 60, 40,
                                         {Qt::red, Qt::green, Qt::blue}));
    // The index of the page shown, counted from 0: 2 is the last of the three pages. It is read
    // anew at each call, after the key's own wait for the page.
    const auto page = [this] { return View().GetIO()->IOParams().TIFF_ImageIndex; };
    Start({}, pics_ + QStringLiteral("c.bmp"));
    // Left onto the multi-page file opens its last page, Alt+Left its first.
    Key(Qt::Key_Left);
    EXPECT_EQ(Name(), QStringLiteral("bz.tif"));
    // Coming from the file behind it, a plain Left goes on backwards through the pages: it enters
    // at page index 2, and the next Left gives 1.
    EXPECT_EQ(page(), 2);
    Key(Qt::Key_Left);
    EXPECT_EQ(page(), 1);
    Key(Qt::Key_Right, Qt::AltModifier); // whole images
    EXPECT_EQ(Name(), QStringLiteral("c.bmp"));
    Key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Name(), QStringLiteral("bz.tif"));
    // Alt moves by whole files. It left from page 1 straight to c.bmp, and on the way back it
    // opens the file at its beginning.
    EXPECT_EQ(page(), 0);
    // Shift and the wheel step pages.
    const QPoint middle(Port()->width() / 2, Port()->height() / 2);
    Wheel(middle, -120, Qt::ShiftModifier);
    EXPECT_EQ(page(), 1);
    // PageDown with PgupdnForScroll: Alt steps a page, not the whole file.
    form_->Settings()->SetPgupdnForScroll(true);
    Key(Qt::Key_PageDown, Qt::AltModifier);
    EXPECT_EQ(Name(), QStringLiteral("bz.tif"));
    // With the setting on, Alt+PageDown goes from page index 1 to 2 inside the same file. With it
    // off, the same key leaves the file.
    EXPECT_EQ(page(), 2);
    form_->Settings()->SetPgupdnForScroll(false);
    Key(Qt::Key_PageDown, Qt::AltModifier);
    EXPECT_EQ(Name(), QStringLiteral("c.bmp"));
}

// The loupe's flag is set directly, without opening a loupe. The test then looks at which keys and
// wheel turns still have an effect.
TEST_F(ViewerInput, WithTheLoupeShownOnlySteppingActs) {
    Start();
    viewer_->MagnifierShown = true;
    const double fit = Zoom();
    // Without the loupe these keys would end at 100 %, since A comes last, so an unchanged fit
    // shows that none of them was taken.
    for (const int key : {int(Qt::Key_2), int(Qt::Key_Plus), int(Qt::Key_Minus), int(Qt::Key_A)})
        Key(key);
    EXPECT_DOUBLE_EQ(Zoom(), fit);
    Key(Qt::Key_Right); // fits: steps
    EXPECT_EQ(Name(), QStringLiteral("b.bmp"));
    // The flag is off for a moment because the zoom keys are ignored while it is set, and the next
    // check needs a picture larger than the view.
    viewer_->MagnifierShown = false;
    Key(Qt::Key_1);
    viewer_->MagnifierShown = true;
    Key(Qt::Key_Right); // larger than the view: nothing
    EXPECT_EQ(Name(), QStringLiteral("b.bmp"));
    // Unlike the arrow key, PageDown steps even though the picture is larger than the view.
    Key(Qt::Key_PageDown);
    EXPECT_EQ(Name(), QStringLiteral("c.bmp"));
    // The wheel steps whatever its setting says.
    Wheel(QPoint(20, 20), 120);
    // One notch up goes back from c.bmp to b.bmp, although the picture is zoomed and no wheel
    // function was chosen here.
    EXPECT_EQ(Name(), QStringLiteral("b.bmp"));
}

// The program's own pointers are read when first shown, each with its picture and hot spot; a
// cursor registered later under a number replaces one not made yet.
TEST(ViewerCursors, OwnPointersAreMadeOnFirstUse) {
    // Has to come before the first IECursor call, as it makes the program's own pointers known.
    LoadCustomCursors();
    const QCursor hand = IECursor(crMyOpenHand);
    EXPECT_FALSE(hand.pixmap().isNull());
    // The hot spot is the point of the picture that does the pointing: the centre for the hand, a
    // place near the right edge for the right arrow, and one at the lower left for the free hand.
    EXPECT_EQ(hand.hotSpot(), QPoint(16, 16));
    EXPECT_EQ(IECursor(crMyRightArrowC).hotSpot(), QPoint(28, 16));
    EXPECT_EQ(IECursor(crMyFreeHand).hotSpot(), QPoint(2, 29));
    EXPECT_EQ(IECursor(crNone).shape(), Qt::BlankCursor);
    // The cross has not been asked for so far in this test, so the registered pointer takes its
    // place before a picture for it is made.
    IERegisterCursor(crMyCross, QCursor(Qt::PointingHandCursor));
    EXPECT_EQ(IECursor(crMyCross).shape(), Qt::PointingHandCursor);
    LoadCustomCursors();
    // A pointer made from a standard shape has no pixmap. Finding one here shows that the second
    // load replaced the registered hand by the program's own cross.
    EXPECT_FALSE(IECursor(crMyCross).pixmap().isNull());
}

} // namespace
} // namespace orbipix
