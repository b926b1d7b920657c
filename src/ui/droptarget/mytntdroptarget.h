// A drop target bound to one widget. It answers a drag over the widget with an effect chosen from
// what the source offers, what the target takes (Dragtypes) and the keys held (Shift moves,
// Shift+Ctrl links), shows a small picture of what is dragged beside the pointer, scrolls the
// widget while the pointer is near its edges, and tells its owner through events; what a drop
// does is the owner's. TTntDropFileTarget takes the local files of a drag. The target is a
// QObject that watches the widget's events (a scroll area's viewport, where they arrive), never
// owns the widget, and forgets it when it goes. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include <QLabel>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QPixmap;
class QScrollBar;

namespace orbipix {

enum TDragType : uint8_t { dtCopy, dtMove, dtLink };

class TDragTypes {
public:
    constexpr TDragTypes() = default;
    constexpr TDragTypes(std::initializer_list<TDragType> types) {
        for (TDragType t : types)
            bits_ |= uint8_t(1u << t);
    }
    constexpr bool Has(TDragType t) const { return (bits_ & (1u << t)) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }

private:
    uint8_t bits_ = 0;
};

// The drop-effect bits an event reads and may change.
constexpr int32_t DROPEFFECT_NONE = 0;
constexpr int32_t DROPEFFECT_COPY = 1;
constexpr int32_t DROPEFFECT_MOVE = 2;
constexpr int32_t DROPEFFECT_LINK = 4;
constexpr int32_t DROPEFFECT_SCROLL = int32_t(0x80000000u);

// Sender, keys held, the pointer in the widget's client coordinates, and the effect to answer.
using TDropTargetEvent = std::function<void(QObject* sender, Qt::KeyboardModifiers shift,
                                            QPoint point, int32_t& effect)>;

class TTntDropTarget : public QObject {
    Q_OBJECT
public:
    explicit TTntDropTarget(QObject* owner = nullptr);
    ~TTntDropTarget() override;

    // Binds the target to the widget (nothing when it is bound already), undoing the binding
    // before; null only unbinds.
    void Register(QWidget* control);
    void Unregister();
    QWidget* Control() const { return control_; }
    // The data of the drag whose event is being handled (null outside the events).
    const QMimeData* Data() const { return data_; }

    TDragTypes Dragtypes;
    // Read the data as the drag enters, not only at the drop.
    bool GetDataOnEnter = false;
    // Show a picture of what is dragged beside the pointer.
    bool ShowImage = true;

    TDropTargetEvent OnEnter;
    TDropTargetEvent OnDragOver;
    std::function<void(QObject* sender)> OnLeave;
    TDropTargetEvent OnDrop;
    // Replaces the default choice of the effect (given the effect the source offers and the
    // target takes).
    TDropTargetEvent OnGetDropEffect;

    // The effect of a drag offering `effect` with the keys `shift` held.
    virtual int32_t GetDropEffect(Qt::KeyboardModifiers shift, QPoint point, int32_t effect);

    // The picture beside the pointer while a drag is over the widget (null or hidden otherwise).
    QLabel* DragImage() const { return image_; }
    // Every 100 ms while the pointer is near an edge of a widget that scrolls: one line towards
    // that edge.
    QTimer AutoScrollTimer;
    void AutoScrollTimerTimer();

protected:
    // Reads the data's payload; false when it holds nothing this target takes.
    virtual bool GetData(const QMimeData* data) = 0;
    virtual void ClearData() = 0;
    // Whether the data offers what this target takes.
    virtual bool HasData(const QMimeData* data) const = 0;
    // What the picture beside the pointer shows of the data.
    virtual QPixmap DragPixmap(const QMimeData* data) const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* Client() const;
    void Unbind();
    QScrollBar* Bar(Qt::Orientation orientation) const;
    bool Scrolls() const;
    bool NearEdge(QPoint point) const;
    void DragEnter(QDropEvent* event);
    void DragOver(QDragMoveEvent* event);
    void DragLeave();
    void Drop(QDropEvent* event);
    void MoveImage(QPoint point);
    void HideImage();
    void Answer(QDropEvent* event, int32_t effect);

    QPointer<QWidget> control_;
    QPointer<QWidget> client_;
    bool controlAcceptedDrops_ = false;
    bool inDrag_ = false;
    bool scrolls_ = false;
    const QMimeData* data_ = nullptr;
    QPoint lastPoint_;
    QPointer<QLabel> image_;
};

// Takes the local files of a drag, in the order the source gives them.
class TTntDropFileTarget : public TTntDropTarget {
    Q_OBJECT
public:
    using TTntDropTarget::TTntDropTarget;

    // The dropped paths (already in their long form here).
    const QStringList& GetLongFiles() const { return files_; }
    const QStringList& Files() const { return files_; }

    // The local files of a drag's data, in order; other items are left out.
    static QStringList LocalFiles(const QMimeData* data);

protected:
    bool GetData(const QMimeData* data) override;
    void ClearData() override { files_.clear(); }
    bool HasData(const QMimeData* data) const override;
    QPixmap DragPixmap(const QMimeData* data) const override;

private:
    QStringList files_;
};

} // namespace orbipix
