// Page controls in the skinned themes: tabs drawn flat with gradients, and captions padded so
// that they read whole at high DPI. User-interface thread only.
#pragma once

#include <QRect>
#include <QString>
#include <QTabBar>
#include <QTabWidget>

class QPainter;

namespace orbipix {

// Draws one tab: an inactive one over a gradient from (230, 230, 230) to (180, 180, 180) (from
// (240, 240, 240) to (190, 190, 190) in the gray skin) on its rectangle extended 2 pixels down,
// an active one from (230, 234, 236) to (245, 245, 245) ((250, 250, 250) in the gray skin). The
// caption, the current page's when useActivePageText is set, else the tab's, starts 4 pixels
// (inactive) or 8 (active) plus textOffset from the left, centred on the height of "H" (2
// pixels lower on an inactive tab), in black; a blank caption draws no text.
void DrawPageControlTab(QPainter& painter, const QTabWidget* pages, int tabIndex, const QRect& rect,
                        bool active, bool useActivePageText, int textOffset);

// The caption padded for the DPI: with force " caption "; else below 144 unchanged; from 144
// (and from 192 when compact) "caption "; from 192 without compact " caption ".
QString PaddedPageCaption(const QString& caption, int dpi, bool compact, bool force);
// Every tab's caption of the page control padded for the screen's DPI.
void PadPageControlCaptions(QTabWidget* pages, bool compact, bool force);

// A tab bar that draws its tabs flat (DrawPageControlTab) while Flat is on.
class TFlatTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit TFlatTabBar(QWidget* parent = nullptr);
    bool Flat() const { return flat_; }
    void SetFlat(bool flat);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool flat_ = false;
};

// A page control with the flat tab bar.
class TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* parent = nullptr);
    TFlatTabBar* FlatTabBar() const { return bar_; }

private:
    TFlatTabBar* bar_;
};

} // namespace orbipix
