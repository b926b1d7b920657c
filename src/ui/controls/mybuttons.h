// Check box, radio button and push button that follow the program's three themes. The check box
// and radio button paint their own caption in the control's font colour on its background
// colour (the style's caption colours do not suit the gray and dark themes); the push button,
// with `DarkSkin` 1 (gray) or 2 (dark), is a flat rectangle with hover, pressed, default and
// disabled looks. User-interface thread only.
#pragma once

#include <cstdint>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

namespace orbipix {

// The left edge of a check box's or radio button's caption at the given screen DPI.
int32_t CheckCaptionLeft(int32_t dpi);
// Text colour of a disabled check box or radio button caption.
QColor DisabledCheckCaptionColor();

// `Caption` is the button text (kept for the accessible name and the mnemonic); the style draws
// only the box or circle and the focus cue.
class TMyCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TMyCheckBox(QWidget* parent = nullptr);
    explicit TMyCheckBox(const QString& caption, QWidget* parent = nullptr);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

class TMyRadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit TMyRadioButton(QWidget* parent = nullptr);
    explicit TMyRadioButton(const QString& caption, QWidget* parent = nullptr);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

class TMyButton : public QPushButton {
    Q_OBJECT
public:
    explicit TMyButton(QWidget* parent = nullptr);
    explicit TMyButton(const QString& caption, QWidget* parent = nullptr);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    // 0: the style draws the button; 1: gray-theme face; 2: dark-theme face.
    int32_t DarkSkin() const { return darkSkin_; }
    void SetDarkSkin(int32_t value);
    bool Hot() const { return hot_; }
    // The look the face has now (meaningful while `DarkSkin` > 0).
    int32_t FaceState() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int32_t darkSkin_ = 0;
    bool hot_ = false;
};

} // namespace orbipix
