/*
 * Turns the shown picture into the image a desktop style needs and stores it as a PNG. The
 * wallpaper functions work on their arguments alone and share no state, so a worker thread can
 * call them. A null picture never comes back as a usable image, and WriteWallpaperFile then
 * refuses it.
 */
#include "editing/wallpaper/wallpaperimage.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace orbipix {
namespace {

// Cross products compare the aspect ratios without division, in 64 bits so that large sides cannot
// overflow. 4000 x 1000 on 1920 x 1080 gives 1,920,000 < 4,320,000, so the width binds and the
// result is 1920 x 480.
QImage ScaledToFit(const QImage& picture, QSize screen) {
    const qint64 w = picture.width(), h = picture.height();
    if (h * screen.width() < w * screen.height())
        return picture.scaledToWidth(screen.width(), Qt::SmoothTransformation);
    return picture.scaledToHeight(screen.height(), Qt::SmoothTransformation);
}

} // namespace

QImage WallpaperCentered(const QImage& picture, QSize screen) {
    if (picture.isNull() || screen.isEmpty())
        return picture;
    if (picture.width() <= screen.width() && picture.height() <= screen.height())
        return picture;
    return ScaledToFit(picture, screen);
}

QImage WallpaperFitted(const QImage& picture, QSize screen) {
    if (picture.isNull() || screen.isEmpty() || picture.size() == screen)
        return picture;
    return ScaledToFit(picture, screen);
}

QImage WallpaperCropped(const QImage& picture, QSize screen, double zoom, double vertical,
                        double horizontal) {
    if (picture.isNull() || screen.isEmpty() || !(zoom > 0))
        return {};
    const double W = picture.width(), H = picture.height();
    const double sw = screen.width(), sh = screen.height();
    // The second limit keeps the cut from running past the right edge: W = 4000, zoom 0.5 and a
    // 1920 screen allow at most (2000 - 1920) / 0.5 = 160.
    const int left = int(
        std::max(0.0, std::min(std::floor(W * horizontal), std::floor((W * zoom - sw) / zoom))));
    const int top =
        int(std::max(0.0, std::min(std::floor(H * vertical), std::floor((H * zoom - sh) / zoom))));
    const QRect cut = QRect(left, top, int(std::ceil(sw / zoom)), int(std::ceil(sh / zoom)))
                          .intersected(picture.rect());
    if (cut.isEmpty())
        return {};
    QImage part = picture.copy(cut);
    part = part.scaledToWidth(std::max(1, int(std::ceil(zoom * part.width()))),
                              Qt::SmoothTransformation);
    // Rounding up can leave the part slightly larger than the screen, so the surplus is trimmed.
    if (part.width() > screen.width() || part.height() > screen.height())
        part = part.copy(0, 0, std::min(part.width(), screen.width()),
                         std::min(part.height(), screen.height()));
    return part;
}

QString WallpaperFileName(const QString& settingsFolder, const QString& localSettingsFolder) {
    const QString folder =
        localSettingsFolder.trimmed().isEmpty() ? settingsFolder : localSettingsFolder;
    return QDir(folder).filePath(QStringLiteral("QNLuminaWallPaper.png"));
}

bool WriteWallpaperFile(const QImage& picture, const QString& path, QString* error) {
    if (picture.isNull()) {
        if (error)
            *error = QStringLiteral("There is no picture to write.");
        return false;
    }
    // A folder that cannot be made shows up as the failed open below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QImageWriter writer(&file, "png");
    if (!writer.write(picture)) {
        // Nothing is committed, so an existing file keeps its old content.
        file.cancelWriting();
        if (error)
            *error = writer.errorString();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace orbipix
