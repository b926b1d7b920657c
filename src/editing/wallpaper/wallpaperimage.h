// The picture written for the desktop: the shown picture reduced or scaled for the screen, or the
// part of it the Cover preview shows cut and scaled to the screen, and the file it goes to.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace orbipix {

// Unscaled when it fits the screen, else reduced to fit (centred and tiled wallpapers).
QImage WallpaperCentered(const QImage& picture, QSize screen);
// Unscaled when it has exactly the screen's size, else scaled up or down to fit.
QImage WallpaperFitted(const QImage& picture, QSize screen);
// The screen-sized cut of the picture shown at zoom (screen pixels per picture pixel) with its
// visible part starting at the fractions vertical and horizontal of the picture.
QImage WallpaperCropped(const QImage& picture, QSize screen, double zoom, double vertical,
                        double horizontal);

// The local settings folder when it is set, else the settings folder, + "QNLuminaWallPaper.png".
QString WallpaperFileName(const QString& settingsFolder, const QString& localSettingsFolder);
// Writes the picture as PNG, replacing the file only once the new one is whole.
bool WriteWallpaperFile(const QImage& picture, const QString& path, QString* error);

} // namespace orbipix
