// TIEView: the base of the picture controls (the image view and the thumbnail grid). It carries
// the background colour, the border, the resolution of the shown image and the list of change
// listeners through which attached components learn that the view's image object was replaced
// or that the view is going away. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <list>

#include <QAbstractScrollArea>
#include <QColor>

#include "common/widgets/wideforms.h"
#include "imaging/container/iedefs.h"

class QImage;

namespace orbipix {

class TIEBitmap;
class TIEView;

// A control's border: the first two styles of a window's (bsNone, bsSingle), one enumeration so
// that windows and views share the names.
using TBorderStyle = TFormBorderStyle;

// System colours as TColor values (0x80000000 + the index), resolved by IEColorToRGB.
constexpr TColor clBtnFace = 0x8000000Fu;

// flag 0: the view's image object changed; 1: the view is being destroyed.
using TIEChangeCallback = std::function<void(void* data, TIEView* view, int32_t flag)>;
using TNotifyEvent = std::function<void(void* Sender)>;

struct TIEChangeListener {
    TIEChangeCallback Callback;
    void* Data = nullptr;
};

// Window edge widths that the border and the margins of fitting are measured in.
constexpr int32_t SM_CXEDGE = 2, SM_CYEDGE = 2, SM_CXBORDER = 1, SM_CYBORDER = 1;

class TIEView : public QAbstractScrollArea {
    Q_OBJECT
    // The background as a colour, for code that knows views only as widgets (the theme walk
    // gives image and thumbnail views the theme's view background through it).
    Q_PROPERTY(QColor viewBackground READ ViewBackgroundColour WRITE SetViewBackgroundColour)
public:
    explicit TIEView(QWidget* parent = nullptr);
    ~TIEView() override;
    TIEView(const TIEView&) = delete;
    TIEView& operator=(const TIEView&) = delete;

    // The handle stays valid until RemoveChangeListener or the view's destruction.
    TIEChangeListener* AddChangeListener(TIEChangeCallback callback, void* data);
    // An unknown or null handle is ignored.
    void RemoveChangeListener(TIEChangeListener* handle);
    // Every listener, in registration order, with flag 0.
    virtual void NotifyChangeListeners();

    TColor Background() const { return background_; }
    virtual void SetBackground(TColor colour) { background_ = colour; }
    QColor ViewBackgroundColour() const;
    void SetViewBackgroundColour(const QColor& colour);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle value);
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool value);

    int32_t DpiX() { return dpiX_; }
    int32_t DpiY() { return dpiY_; }
    // 0 keeps the value.
    virtual void SetDpiX(int32_t value);
    virtual void SetDpiY(int32_t value);
    void SetDpi(int32_t x, int32_t y);

    virtual QImage* GetBitmap() { return nullptr; }
    virtual TIEBitmap* GetIEBitmap() { return nullptr; }
    virtual TIEBitmap* GetAlphaChannel() = 0;
    virtual bool HasAlphaChannel() = 0;
    virtual void FlattenAlpha(bool blend) = 0;
    virtual void LockUpdate() = 0;
    virtual int32_t UnlockUpdate() = 0;
    virtual int32_t UnlockUpdateNoPaint() = 0;
    virtual void ImageChange() {}

    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Tells the listeners that the view goes away; the derived view calls it while it is whole.
    void NotifyDestruction();

private:
    void ApplyFrame();

    std::list<TIEChangeListener> listeners_;
    bool destructionNotified_ = false;
    TColor background_ = clBtnFace;
    TBorderStyle borderStyle_ = bsSingle;
    bool ctl3D_ = true;
    int32_t dpiX_ = 96;
    int32_t dpiY_ = 96;
};

// The colour of a TColor (system colours resolved).
QColor IEToQColor(TColor colour);

} // namespace orbipix
