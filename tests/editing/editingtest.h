// Shared pieces of the editing windows' tests: settings at their defaults, a picture whose every
// pixel names its place (so a turned, mirrored or shifted result shows), and an answer to the
// next message box.
#pragma once

#include <cstdint>
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "common/programsettings.h"
#include "common/settingsfile.h"
#include "imaging/container/ieutils.h"
#include "imaging/view/imagoview.h"

namespace orbipix::test {

inline std::unique_ptr<TProgramSettings> DefaultSettings() {
    auto s = std::make_unique<TProgramSettings>(TSettingsEnvironment{});
    s->SetPaperSizeList(GetDefaultPaperSizes());
    return s;
}

inline TRGB PlaceColour(int32_t x, int32_t y) {
    return TRGB{uint8_t(x * 7 + y), uint8_t(y * 3), uint8_t(x * 5)};
}

inline void FillPlaces(TIEBitmap& b, int32_t width, int32_t height) {
    b.Allocate(width, height, ie24RGB);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            b.Row<TRGB>(y)[x] = PlaceColour(x, y);
}

inline bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            const TRGB p = a.Row<TRGB>(y)[x], q = b.Row<TRGB>(y)[x];
            if (p.r != q.r || p.g != q.g || p.b != q.b)
                return false;
        }
    return true;
}

// Presses the button captioned `caption` of the next modal box, noting its text.
inline void AnswerNextBox(const QString& caption, QString* text = nullptr) {
    QTimer::singleShot(0, [caption, text] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return AnswerNextBox(caption, text);
        if (text) {
            QStringList words;
            for (QLabel* l : box->findChildren<QLabel*>())
                words << l->text();
            *text = words.join(QLatin1Char('|'));
        }
        for (QPushButton* b : box->findChildren<QPushButton*>())
            if (b->text().remove(QLatin1Char('&')) == caption)
                return b->click();
    });
}

} // namespace orbipix::test
