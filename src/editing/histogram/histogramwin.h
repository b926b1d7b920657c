// The histogram window: the level counts of the viewer's picture for luminosity, the three
// channels together or one of them, drawn as bars, and the number of distinct colours on request.
// Large pictures are counted from a copy reduced to at most 1024 x 768, so the window opens at
// once; the colour count reads the full picture. Size and channel are kept by the opener for the
// next opening while the program runs. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <QDialog>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace orbipix {

class TIEBitmap;
class TImagoView;

enum class THistogramKind { Gray, RGB, Red, Green, Blue };

// The bar chart: one bar per level, as tall as its count against the highest count, on a silver
// ground with the level marks 0, 64, 128, 192 and 255 under it.
class THistogramBox : public QWidget {
    Q_OBJECT
public:
    explicit THistogramBox(QWidget* parent = nullptr);

    // Counted again from the attached picture on every call.
    void SetAttachedBitmap(std::shared_ptr<TIEBitmap> bitmap);
    TIEBitmap* AttachedBitmap() const { return attached_.get(); }
    void SetKind(THistogramKind kind);
    THistogramKind Kind() const { return kind_; }
    // Counts the attached picture for the kind again and repaints.
    void Recount();
    // The counts shown, level by level.
    const std::array<uint64_t, 256>& Counts() const { return counts_; }
    // Where the bars stand: level l is the column Plot().left() + l * Plot().width() / 256.
    QRect Plot() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<TIEBitmap> attached_;
    THistogramKind kind_ = THistogramKind::Gray;
    std::array<uint64_t, 256> counts_{};
};

// What the window keeps between openings while the program runs.
struct THistogramMemory {
    int32_t ClientWidth = 0, ClientHeight = 0; // 0: the default size
    int32_t Channel = 0;
};

// The picture the histogram is counted from: a copy when it is under 1024 x 768, otherwise a
// nearest-pixel reduction into 1024 x 768 keeping the aspect ratio.
std::shared_ptr<TIEBitmap> HistogramSourceOf(TIEBitmap& image);

class THistogramWin : public QDialog {
    Q_OBJECT
public:
    // `view` is the viewer's picture (its colours are counted); `fileName` empty or the shown
    // file's name; `memory` outlives the window.
    THistogramWin(TImagoView* view, const QString& fileName, THistogramMemory* memory,
                  QWidget* owner);

    THistogramBox* HistogramBox1() const { return box_; }
    QComboBox* ComboBox1() const { return combo_; }
    QPushButton* BntNumOfColors() const { return bntColors_; }
    QLabel* LBLOldColors() const { return lblColors_; }
    QPushButton* BntClose() const { return bntClose_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void ComboBox1Change();
    void BntNumOfColorsClick();
    void Remember();

    TImagoView* view_;
    THistogramMemory* memory_;
    bool shown_ = false;
    bool remembered_ = false;
    THistogramBox* box_;
    QComboBox* combo_;
    QPushButton* bntColors_;
    QLabel* lblColors_;
    QPushButton* bntClose_;
};

} // namespace orbipix
