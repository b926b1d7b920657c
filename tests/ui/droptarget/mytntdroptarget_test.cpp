// The drop target by the events a drag sends its widget: the effect chosen from the source's
// offer, the target's types and the keys held; the refusal of data without files; the files a
// drop hands over; the picture beside the pointer; scrolling near the edges; one binding per
// widget.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "ui/droptarget/mytntdroptarget.h"

namespace orbipix {
namespace {

using namespace Qt::Literals::StringLiterals;

// With every action offered by the source, the outcome depends only on what the target takes and
// which keys are held.
constexpr Qt::DropActions kAll = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// The caller owns the returned data; the tests hold it in a unique_ptr, because the events only
// borrow the pointer. An entry containing "://" is parsed as a URL and anything else becomes a
// file URL, so one list can mix web and local items. The named files need not exist.
QMimeData* Files(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << (p.contains(u"://"_s) ? QUrl(p) : QUrl::fromLocalFile(p));
    data->setUrls(urls);
    return data;
}

// What a drag over the widget ends in: the action of the drop (IgnoreAction when refused).
Qt::DropAction DropOn(QWidget* widget, const QMimeData* data, Qt::DropActions offered,
                      Qt::KeyboardModifiers keys, QPoint at = QPoint(40, 40)) {
    // A widget that doesn't accept the enter gets no moves and no drop, so the sequence ends here
    // with IgnoreAction. sendEvent delivers before it returns, which is why the answer can be read
    // from the event on the next line.
    QDragEnterEvent enter(at, offered, data, Qt::LeftButton, keys);
    QApplication::sendEvent(widget, &enter);
    if (!enter.isAccepted())
        return Qt::IgnoreAction;
    // The answer to the move isn't examined; the result of the whole drag is read from the drop
    // below.
    QDragMoveEvent move(at, offered, data, Qt::LeftButton, keys);
    QApplication::sendEvent(widget, &move);
    QDropEvent drop(QPointF(at), offered, data, Qt::LeftButton, keys);
    QApplication::sendEvent(widget, &drop);
    // An event that wasn't accepted may still carry an action, so acceptance is checked first and
    // a refusal always reads as IgnoreAction.
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

// Each row runs a complete drag. The effect must be both taken by the target and offered by the
// source; the keys only choose among what is left. With {dtMove} against an offer of copy alone
// nothing is left, and the drag is refused.
TEST(DropTarget, TheEffectFollowsTheOfferTheTypesAndTheKeys) {
    struct Case {
        const char* name;
        TDragTypes types;
        Qt::DropActions offered;
        Qt::KeyboardModifiers keys;
        Qt::DropAction expected;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier,
                                ctrl = Qt::ControlModifier,
                                shiftCtrl = Qt::ShiftModifier | Qt::ControlModifier;
    // Shift asks for a move and Shift+Ctrl for a link. A request that can't be met falls back to
    // copy: Shift over a copy-and-link offer gives copy, and so does Shift+Ctrl when the target
    // doesn't take links. With no key held, copy comes before move, and move is chosen only when
    // copy isn't taken.
    const Case cases[] = {
        {"copy and move taken, no key: copy", {dtCopy, dtMove}, kAll, none, Qt::CopyAction},
        {"Shift: move", {dtCopy, dtMove}, kAll, shift, Qt::MoveAction},
        {"Shift+Ctrl without link taken: copy", {dtCopy, dtMove}, kAll, shiftCtrl, Qt::CopyAction},
        {"Shift+Ctrl: link", {dtCopy, dtMove, dtLink}, kAll, shiftCtrl, Qt::LinkAction},
        {"Ctrl alone is no move", {dtCopy, dtMove, dtLink}, kAll, ctrl, Qt::CopyAction},
        {"Shift over a source offering no move: copy",
         {dtCopy, dtMove, dtLink},
         Qt::CopyAction | Qt::LinkAction,
         shift,
         Qt::CopyAction},
        {"move only taken, no key: move",
         {dtMove},
         Qt::CopyAction | Qt::MoveAction,
         none,
         Qt::MoveAction},
        {"move only taken, copy only offered: refused",
         {dtMove},
         Qt::CopyAction,
         none,
         Qt::IgnoreAction},
        {"nothing taken: refused", {}, kAll, none, Qt::IgnoreAction},
    };
    QWidget widget;
    widget.resize(200, 150);
    // Declared after the widget, so it is destroyed first and never outlives the widget it is
    // bound to.
    TTntDropFileTarget target;
    target.Register(&widget);
    std::unique_ptr<QMimeData> data(Files({u"/tmp/picture.png"_s}));
    for (const Case& c : cases) {
        // The types change while the target stays registered, so they have to be read during the
        // drag and not captured by Register.
        target.Dragtypes = c.types;
        EXPECT_EQ(DropOn(&widget, data.get(), c.offered, c.keys), c.expected) << c.name;
    }
}

TEST(DropTarget, TheEventsSeeTheEffectAndMayChangeIt) {
    QWidget widget;
    widget.resize(200, 150);
    TTntDropFileTarget target;
    target.Dragtypes = {dtCopy, dtMove};
    target.Register(&widget);
    std::unique_ptr<QMimeData> data(Files({u"/tmp/a.png"_s, u"/tmp/b.png"_s}));
    QStringList dropped;
    QPoint dropPoint;
    // Starts at a value that is no drop effect, so a handler that never ran can't pass the check
    // for a move.
    int32_t dropEffect = -1;
    // The file list is read inside the handler because it holds only for the length of the drop;
    // after DropOn returns, GetLongFiles is empty again.
    target.OnDrop = [&](QObject* sender, Qt::KeyboardModifiers, QPoint p, int32_t& effect) {
        EXPECT_EQ(sender, &target);
        dropped = target.GetLongFiles();
        dropPoint = p;
        dropEffect = effect;
    };
    // The point differs from the default of DropOn, which shows that the handler receives the
    // event's own position in the widget.
    EXPECT_EQ(DropOn(&widget, data.get(), kAll, Qt::ShiftModifier, QPoint(31, 17)), Qt::MoveAction);
    EXPECT_EQ(dropped, (QStringList{u"/tmp/a.png"_s, u"/tmp/b.png"_s}));
    EXPECT_EQ(dropPoint, QPoint(31, 17));
    EXPECT_EQ(dropEffect, DROPEFFECT_MOVE);
    EXPECT_TRUE(target.GetLongFiles().isEmpty()) << "the list is the drop's only";

    // A handler has the last word over the keys, and a refused drop hands nothing over.
    target.OnDragOver = [](QObject*, Qt::KeyboardModifiers, QPoint, int32_t& effect) {
        effect = DROPEFFECT_NONE;
    };
    // This handler gets the set of possible effects, not the chosen one: the offer of copy, move
    // and link cut down to the copy and move the target takes. Answering with copy alone then
    // overrides the Shift key, so the drop below ends as a copy.
    target.OnGetDropEffect = [](QObject*, Qt::KeyboardModifiers, QPoint, int32_t& effect) {
        EXPECT_EQ(effect, DROPEFFECT_COPY | DROPEFFECT_MOVE) << "link is not taken";
        effect = DROPEFFECT_COPY;
    };
    QDragMoveEvent move(QPoint(40, 40), kAll, data.get(), Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(&widget, &move);
    EXPECT_FALSE(move.isAccepted());
    target.OnDragOver = nullptr;
    // Emptied so that the two files counted below can only come from the next drop.
    dropped.clear();
    EXPECT_EQ(DropOn(&widget, data.get(), kAll, Qt::ShiftModifier), Qt::CopyAction);
    EXPECT_EQ(dropped.size(), 2);
    target.OnGetDropEffect = [](QObject*, Qt::KeyboardModifiers, QPoint, int32_t& effect) {
        effect = DROPEFFECT_NONE;
    };
    dropped.clear();
    // With the effect set reduced to none the drag is refused, and OnDrop doesn't run, so the
    // cleared list stays empty.
    EXPECT_EQ(DropOn(&widget, data.get(), kAll, Qt::NoModifier), Qt::IgnoreAction);
    EXPECT_TRUE(dropped.isEmpty());
}

TEST(DropTarget, DataWithoutLocalFilesIsRefusedAtTheDoor) {
    QWidget widget;
    widget.resize(200, 150);
    TTntDropFileTarget target;
    target.Dragtypes = {dtCopy};
    target.Register(&widget);
    int entered = 0;
    // Counts calls to OnEnter: data without local files must be turned away before the program's
    // handler hears of the drag.
    target.OnEnter = [&](QObject*, Qt::KeyboardModifiers, QPoint, int32_t&) { ++entered; };
    QMimeData text;
    // A path given as plain text is not a file; only URLs count.
    text.setText(u"/tmp/picture.png"_s);
    // This data does hold a URL, but not a local one, so having URLs isn't enough for acceptance.
    std::unique_ptr<QMimeData> web(Files({u"https://example.invalid/a.png"_s}));
    for (const QMimeData* data :
         {static_cast<const QMimeData*>(&text), static_cast<const QMimeData*>(web.get())}) {
        QDragEnterEvent enter(QPoint(10, 10), kAll, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &enter);
        EXPECT_FALSE(enter.isAccepted());
    }
    EXPECT_EQ(entered, 0);
    // Mixed items: only the local files come through.
    std::unique_ptr<QMimeData> mixed(Files({u"https://example.invalid/a.png"_s, u"/tmp/b.png"_s}));
    // Filtering is a static function of the data and needs neither a registered target nor a drag.
    EXPECT_EQ(TTntDropFileTarget::LocalFiles(mixed.get()), QStringList{u"/tmp/b.png"_s});
}

TEST(DropTarget, RegisteringTwiceBindsOnceAndUnregisterLetsGo) {
    QWidget widget, other;
    widget.resize(200, 150);
    other.resize(200, 150);
    TTntDropFileTarget target;
    target.Dragtypes = {dtCopy};
    int drops = 0;
    target.OnDrop = [&](QObject*, Qt::KeyboardModifiers, QPoint, int32_t&) { ++drops; };
    std::unique_ptr<QMimeData> data(Files({u"/tmp/a.png"_s}));
    target.Register(&widget);
    // A second binding to the same widget would run OnDrop twice for one drop, which the count
    // below would show as 2.
    target.Register(&widget);
    EXPECT_TRUE(widget.acceptDrops());
    EXPECT_EQ(DropOn(&widget, data.get(), kAll, Qt::NoModifier), Qt::CopyAction);
    EXPECT_EQ(drops, 1) << "one binding, one drop";
    // Bound elsewhere, the first widget no longer takes drops.
    target.Register(&other);
    // Registering with another widget releases the first, including its acceptDrops flag, so the
    // caller needs no Unregister in between.
    EXPECT_FALSE(widget.acceptDrops());
    EXPECT_EQ(DropOn(&widget, data.get(), kAll, Qt::NoModifier), Qt::IgnoreAction);
    EXPECT_EQ(DropOn(&other, data.get(), kAll, Qt::NoModifier), Qt::CopyAction);
    // Only the drop on the second widget added to the count; the one on the released widget was
    // refused at its enter.
    EXPECT_EQ(drops, 2);
    target.Unregister();
    EXPECT_FALSE(other.acceptDrops());
    EXPECT_EQ(target.Control(), nullptr);
}

// Over a list that scrolls, the drag shows its picture beside the pointer and scrolls a line per
// tick near an edge (the ticks are driven here, not waited for); in the middle it stops.
TEST(DropTarget, ThePictureFollowsThePointerAndTheEdgesScroll) {
    QScrollArea area;
    area.resize(200, 150);
    auto* content = new QWidget;
    // Larger than the area in both directions, so both scroll bars have a range to move in.
    content->setFixedSize(600, 900);
    area.setWidget(content);
    area.show();
    // Visibility and viewport size are checked below, and both are settled only once the window is
    // really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    TTntDropFileTarget target;
    target.Dragtypes = {dtCopy};
    target.Register(&area);
    // The area is what gets registered, but the drag events go to its viewport, which is also the
    // parent of the picture. The points below are therefore viewport coordinates.
    QWidget* client = area.viewport();
    std::unique_ptr<QMimeData> data(Files({u"/tmp/a.png"_s, u"/tmp/b.png"_s}));
    QScrollBar* v = area.verticalScrollBar();
    QScrollBar* h = area.horizontalScrollBar();
    // Starting away from zero leaves room for scrolling up and left as well as down and right.
    v->setValue(100);
    h->setValue(100);

    QDragEnterEvent enter(QPoint(80, 60), kAll, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(client, &enter);
    ASSERT_TRUE(enter.isAccepted());
    ASSERT_NE(target.DragImage(), nullptr);
    EXPECT_TRUE(target.DragImage()->isVisible());
    EXPECT_EQ(target.DragImage()->parentWidget(), client);
    // The distance from pointer to picture is measured instead of assumed; later moves must keep
    // the same distance, whatever its size.
    const QPoint offset = target.DragImage()->pos() - QPoint(80, 60);
    EXPECT_GT(offset.x(), 0) << "the picture never hides the drop point";
    EXPECT_GT(offset.y(), 0);
    EXPECT_FALSE(target.AutoScrollTimer.isActive());

    auto moveTo = [&](QPoint p) {
        QDragMoveEvent move(p, kAll, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(client, &move);
        return move.isAccepted();
    };
    ASSERT_TRUE(moveTo(QPoint(90, 70)));
    EXPECT_EQ(target.DragImage()->pos(), QPoint(90, 70) + offset);
    EXPECT_FALSE(target.AutoScrollTimer.isActive());

    // dv and dh are directions counted in single steps: -1 is up or left, +1 is down or right, and
    // a corner scrolls both bars.
    struct Edge {
        const char* name;
        QPoint at;
        int dv, dh;
    };
    const int w = client->width(), ht = client->height();
    const Edge edges[] = {
        {"top", {90, 5}, -1, 0},
        {"bottom", {90, ht - 5}, +1, 0},
        {"left", {5, 70}, 0, -1},
        {"right", {w - 5, 70}, 0, +1},
        {"bottom right", {w - 3, ht - 3}, +1, +1},
    };
    for (const Edge& e : edges) {
        ASSERT_TRUE(moveTo(e.at)) << e.name;
        EXPECT_TRUE(target.AutoScrollTimer.isActive()) << e.name;
        // Read after the move and before the tick, so the difference is the work of this one tick
        // and earlier rows don't matter.
        const int v0 = v->value(), h0 = h->value();
        target.AutoScrollTimerTimer();
        EXPECT_EQ(v->value() - v0, e.dv * v->singleStep()) << e.name;
        EXPECT_EQ(h->value() - h0, e.dh * h->singleStep()) << e.name;
        EXPECT_TRUE(target.DragImage()->isVisible()) << e.name;
    }
    // Returning to the middle must stop the timer that the edge cases left running.
    ASSERT_TRUE(moveTo(QPoint(90, 70)));
    EXPECT_FALSE(target.AutoScrollTimer.isActive());

    // A drag that leaves without dropping has to hide the picture and end the scrolling too.
    QDragLeaveEvent leave;
    QApplication::sendEvent(client, &leave);
    EXPECT_FALSE(target.DragImage()->isVisible());
    EXPECT_FALSE(target.AutoScrollTimer.isActive());

    // Switched off, no picture comes.
    target.ShowImage = false;
    QDragEnterEvent again(QPoint(80, 60), kAll, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(client, &again);
    EXPECT_FALSE(target.DragImage()->isVisible());
}

} // namespace
} // namespace orbipix
