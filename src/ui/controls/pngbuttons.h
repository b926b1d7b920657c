// Buttons that show a picture with alpha (usually a PNG) as their glyph and follow the themes.
// `TPngSpeedButton` is a flat speed button (tool strips, toggle groups) with its own flat look
// (`MySkin`), a push-button or flat-skin look (`NativeSkin` with `DarkSkin`), or the plain look;
// `TPngBitBtn` is a push button with a picture, drawn by the style in the bright theme and with
// flat faces in the gray and dark themes. Pictures are drawn as stored, with no gamma
// correction. User-interface thread only.
#pragma once

#include <cstdint>

#include <QAbstractButton>
#include <QImage>
#include <QPushButton>

namespace orbipix {

enum TPngOption : int32_t { pngBlendOnDisabled = 1, pngGrayscaleOnDisabled = 2 };
using TPngOptions = int32_t;

// The picture of a disabled button: blended to half its alpha and/or turned grey.
QImage DisabledPicture(const QImage& picture, TPngOptions options);

class TPngSpeedButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TPngSpeedButton(QWidget* parent = nullptr);

    QImage PngImage() const { return png_; }
    void SetPngImage(const QImage& image);
    TPngOptions PngOptions() const { return pngOptions_; }
    void SetPngOptions(TPngOptions options);
    bool MySkin() const { return mySkin_; }
    void SetMySkin(bool value);
    bool NativeSkin() const { return nativeSkin_; }
    void SetNativeSkin(bool value);
    int32_t DarkSkin() const { return darkSkin_; }
    void SetDarkSkin(int32_t value);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    // Buttons of one parent with the same group index > 0 form a toggle group; one is down.
    int32_t GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int32_t index);
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool value) { allowAllUp_ = value; }
    bool Down() const { return down_; }
    void SetDown(bool down);
    int32_t Spacing() const { return spacing_; }
    void SetSpacing(int32_t spacing);
    bool Hot() const { return hot_; }
    // Forgets the hover look while the mouse is over the button.
    void DropHot();

    // Room kept for the picture left of the caption: 80 % of its width, rounded.
    int32_t GlyphShare() const;
    // Where the picture and the caption were drawn last (empty: not drawn).
    QRect LastPictureRect() const { return lastPicture_; }
    QRect LastCaptionRect() const { return lastCaption_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void nextCheckState() override;

private:
    // Up 0, disabled 1, pressed 2, down in a group 3.
    int32_t ButtonState() const;
    // onLightFace: the button drew one of its light faces under the caption.
    void PaintCaption(QPainter& painter, bool pushed, bool onLightFace);

    QImage png_;
    TPngOptions pngOptions_ = pngBlendOnDisabled;
    bool mySkin_ = false;
    bool nativeSkin_ = false;
    int32_t darkSkin_ = 0;
    int32_t groupIndex_ = 0;
    bool allowAllUp_ = false;
    bool down_ = false;
    int32_t spacing_ = 4;
    bool hot_ = false;
    QRect lastPicture_;
    QRect lastCaption_;
};

class TPngBitBtn : public QPushButton {
    Q_OBJECT
public:
    explicit TPngBitBtn(QWidget* parent = nullptr);

    QImage PngImage() const { return png_; }
    void SetPngImage(const QImage& image);
    TPngOptions PngOptions() const { return pngOptions_; }
    void SetPngOptions(TPngOptions options);
    int32_t DarkSkin() const { return darkSkin_; }
    void SetDarkSkin(int32_t value);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    int32_t Spacing() const { return spacing_; }
    void SetSpacing(int32_t spacing);
    bool Hot() const { return hot_; }
    QRect LastPictureRect() const { return lastPicture_; }
    QRect LastCaptionRect() const { return lastCaption_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QImage png_;
    TPngOptions pngOptions_ = pngBlendOnDisabled;
    int32_t darkSkin_ = 0;
    int32_t spacing_ = 4;
    bool hot_ = false;
    QRect lastPicture_;
    QRect lastCaption_;
};

} // namespace orbipix
