/*
 * Turns an icon number into a picture in two lookups: number to theme name, then name to a PNG
 * file on disk. CollectionIcon wraps the name in an icon engine that holds no picture, only the
 * name; file search, scaling and tinting happen again at each request for a pixmap. That is how a
 * button's icon picks up a new text colour without being assigned again. A number or name that
 * leads nowhere ends as an empty string or a null icon, and AssignButtonIcon then leaves the
 * control as it was.
 */
#include "ui/controls/buttonicons.h"

#include <algorithm>
#include <map>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPalette>

#include "ui/controls/skin.h"

namespace orbipix {
namespace {

const char* const kIconThemeFolder = "/usr/share/icons/Adwaita";
// Must stay in ascending order: SymbolicIconFile stops at the first size that is large enough.
constexpr int32_t kIconThemeSizes[] = {16, 24, 32, 48, 64, 96};
// The order decides which picture wins when the same name exists in two folders of one size.
const char* const kIconContexts[] = {"actions", "devices",   "categories", "status", "apps",
                                     "places",  "mimetypes", "emblems",    "ui"};

// The numbers the windows use and the pictures that say the same; numbers without a fitting
// picture are left out (their buttons keep their captions alone).
const std::map<int32_t, const char*>& IconNames() {
    // Built once, on the first call; later calls share it by reference.
    static const std::map<int32_t, const char*> names = {
        {0, "view-grid"},           // thumbnails
        {1, "view-list"},           // list
        {3, "zoom-original"},       // 100 %
        {4, "zoom-fit-best"},       // fit
        {14, "zoom-in"},            //
        {15, "zoom-out"},           //
        {17, "view-fullscreen"},    // full-screen preview
        {18, "go-up"},              //
        {19, "go-down"},            //
        {35, "edit-delete"},        //
        {37, "object-rotate-left"}, //
        {38, "object-rotate-right"},
        {41, "edit-clear"},         // erase
        {42, "document-new"},       // the selection as a new image
        {43, "edit-copy"},          //
        {57, "edit-clear-all"},     // clear
        {62, "view-refresh"},       //
        {66, "document-edit"},      // drawing board
        {69, "window-close"},       //
        {72, "color-select"},       // colours
        {73, "display-brightness"}, // lighting
    };
    return names;
}

// Read at each rendering rather than stored, so the colour is that of the moment. The skin's text
// colour counts only while a skin is on and the colour is valid; otherwise the application palette
// decides.
QColor IconColour() {
    const TSkin& skin = CurrentSkin();
    if (skin.On() && skin.Text.isValid())
        return skin.Text;
    return QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
}

// Draws the symbolic picture tinted in the theme's text colour of the moment it is painted.
class TSymbolicIconEngine : public QIconEngine {
public:
    explicit TSymbolicIconEngine(QString name) : name_(std::move(name)) {}

    // The caller owns the copy. The name is the engine's whole state, so nothing else has to be
    // carried over.
    QIconEngine* clone() const override { return new TSymbolicIconEngine(name_); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        // Renders at the device's pixel density, so that the picture stays sharp on a scaled
        // screen; without a device the ratio is 1.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap picture = scaledPixmap(rect.size(), mode, state, ratio);
        painter->drawPixmap(rect, picture);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Both paint and pixmap end here. The result is a transparent square with the tinted picture
    // centred in it; if the file is missing or does not load, the square stays empty.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // The shorter side counts: 24 x 16 at scale 2 gives 32 pixels. At least 1, because a
        // pixmap without size is null and cannot be painted on.
        const int32_t side = std::max(1, int32_t(std::min(size.width(), size.height()) * scale));
        QPixmap out(side, side);
        out.fill(Qt::transparent);
        const QString file = SymbolicIconFile(name_, side);
        QImage source;
        if (!file.isEmpty() && source.load(file)) {
            QImage tinted = source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QPainter tint(&tinted);
            // SourceIn keeps the alpha of the picture and replaces its colour, so only the shape
            // in the file matters. This needs the conversion to a format with alpha above.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(tinted.rect(), IconColour());
            tint.end();
            QPainter painter(&out);
            // Disabled buttons show the picture faded.
            if (mode == QIcon::Disabled)
                painter.setOpacity(0.35);
            // A picture that is not square was scaled to fit, so it is narrower or lower than the
            // square and is centred here.
            painter.drawImage((side - tinted.width()) / 2, (side - tinted.height()) / 2, tinted);
        }
        out.setDevicePixelRatio(scale);
        return out;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }

    // Tests for a file on disk, not for a name.
    bool isNull() override { return SymbolicIconFile(name_, 16).isEmpty(); }

private:
    QString name_;
};

} // namespace

QString CollectionIconName(int32_t index) {
    const auto& names = IconNames();
    const auto it = names.find(index);
    return it == names.end() ? QString() : QString::fromLatin1(it->second);
}

QString SymbolicIconFile(const QString& name, int32_t size) {
    if (name.isEmpty())
        return {};
    QString file;
    // A hit in a larger size replaces the one from a smaller size. With 16 and 24 present, a
    // wanted size of 20 passes 16 and returns 24; a wanted size of 200 goes through the whole list
    // and keeps the largest hit.
    for (const int32_t s : kIconThemeSizes) {
        for (const char* context : kIconContexts) {
            const QString candidate = QStringLiteral("%1/%2x%2/%3/%4-symbolic.symbolic.png")
                                          .arg(QString::fromLatin1(kIconThemeFolder))
                                          .arg(s)
                                          .arg(QString::fromLatin1(context), name);
            if (QFileInfo::exists(candidate)) {
                file = candidate;
                break;
            }
        }
        if (!file.isEmpty() && s >= size)
            break;
    }
    return file;
}

QIcon CollectionIcon(int32_t index) {
    const QString name = CollectionIconName(index);
    // With 16, the smallest size, the search ends at the first size that has the picture, so this
    // asks whether there is one at all.
    if (name.isEmpty() || SymbolicIconFile(name, 16).isEmpty())
        return {};
    // QIcon takes ownership of the engine.
    return QIcon(new TSymbolicIconEngine(name));
}

void AssignButtonIcon(QWidget* control, int32_t index) {
    if (!control)
        return;
    const QIcon icon = CollectionIcon(index);
    if (icon.isNull())
        return;
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setIcon(icon);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        // A label gets a finished pixmap as high as its text line. Unlike a button's icon it keeps
        // the colour it had at this call, so a new colour needs another call.
        const int side = label->fontMetrics().height();
        label->setPixmap(icon.pixmap(QSize(side, side), label->devicePixelRatioF()));
    }
}

} // namespace orbipix
