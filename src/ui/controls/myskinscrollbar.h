// Dark scroll bars for list-like controls in the dark theme. Attaching a scroll area gives its
// two scroll bars a painted dark look (`TWScrollbar`) and fills the corner between them; the
// bars stay Qt's own, so every scrolling behaviour is unchanged. `TSkinScrollBarList` keeps the
// attachments, one per control, and drops an attachment when its control is destroyed.
// User-interface thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QPointer>
#include <QProxyStyle>

class QAbstractScrollArea;
class QScrollBar;
class QWidget;

namespace orbipix {

// Colours of the dark bars.
struct TSkinScrollBarColors {
    static QColor Background() { return QColor(23, 23, 23); }
    static QColor Hot() { return QColor(164, 164, 164); }
    static QColor Pressed() { return QColor(196, 196, 196); }
    static QColor Thumb() { return QColor(96, 96, 96); }
    static QColor Glyph() { return QColor(196, 196, 196); }
    static QColor ActiveGlyph() { return QColor(0, 0, 0); }
    static QColor DisabledGlyph() { return QColor(96, 96, 96); }
    static QColor Corner() { return QColor(32, 32, 32); }
};

// The look of a skinned bar: arrow boxes at both ends, the thumb between them.
class TWScrollbar : public QProxyStyle {
    Q_OBJECT
public:
    TWScrollbar();

    // Arrow box length along the bar (the bar's thickness, halved on a bar shorter than two).
    static int ArrowSize(int thickness, int length);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     const QPoint& pos,
                                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr, QStyleHintReturn* ret = nullptr) const override;
};

// One covered control: its bars wear the skin until the attachment goes.
class TSkinScrollBar {
public:
    TSkinScrollBar(QAbstractScrollArea* control, TWScrollbar* style,
                   std::function<void(QWidget*)> onHover);
    ~TSkinScrollBar();
    TSkinScrollBar(const TSkinScrollBar&) = delete;
    TSkinScrollBar& operator=(const TSkinScrollBar&) = delete;
    // The control is being destroyed: nothing of it is touched any more.
    void Forget() { control_ = nullptr; }

private:
    class THoverFilter;
    QAbstractScrollArea* control_;
    QPointer<QWidget> corner_;
    QPointer<QWidget> previousCorner_;
    QPointer<QObject> filter_;
};

class TSkinScrollBarList {
public:
    TSkinScrollBarList();
    ~TSkinScrollBarList();

    // Attaches each control given (null ones skipped); a control attached already stays as it
    // is. onHover runs with the control when the mouse moves over one of its bars.
    void AttachControls(std::initializer_list<QAbstractScrollArea*> controls,
                        std::function<void(QWidget*)> onHover = {});
    void AttachControl(QAbstractScrollArea* control, std::function<void(QWidget*)> onHover = {});
    void DetachControls(std::initializer_list<QAbstractScrollArea*> controls);
    void DetachControl(QAbstractScrollArea* control);
    bool Attached(const QAbstractScrollArea* control) const;
    size_t Count() const { return attachments_.size(); }

private:
    std::unique_ptr<TWScrollbar> style_;
    std::map<const QAbstractScrollArea*, std::unique_ptr<TSkinScrollBar>> attachments_;
    std::map<const QAbstractScrollArea*, QMetaObject::Connection> destroyedConnections_;
};

} // namespace orbipix
