// "Transitional Effects Selection": the user ticks the effects slide shows may use and picks
// their duration; a small view previews the highlighted effect on two sample pictures that
// alternate. OK stores both in the settings.
#pragma once

#include <QDialog>
#include <QImage>
#include <QTimer>

class QComboBox;
class QListWidget;

namespace orbipix {

class TImagoView;
class TProgramSettings;

// The check list's caption of effect number n (1..156): "n:Name".
QString EffectItemCaption(int32_t number);
// How long the preview plays an effect with the duration list's item (0..4).
int32_t PreviewDurationMs(int32_t transitionType, int32_t durationItem);
// The folder of the two sample photographs for a program in programFolder: "samples" beside
// it, else "../share/orbipix/samples" (installed); empty when neither holds them.
QString EffectSampleFolder(const QString& programFolder);

class TForEffectList : public QDialog {
    Q_OBJECT
public:
    TForEffectList(TProgramSettings& settings, QWidget* parent = nullptr);

    QListWidget* EList() const { return list_; }
    QComboBox* TransitionalTime() const { return duration_; }
    TImagoView* PicShow() const { return preview_; }
    // The transition the preview plays for the highlighted item (0: none highlighted).
    int32_t PreviewEffect() const;
    // The sample shown now (1 or 2).
    int Phase() const { return phase_; }
    // Sample photograph 1 or 2 as the preview shows it (at the screen's DPI).
    const QImage& Sample(int which) const { return samples_[which == 2 ? 1 : 0]; }
    // Where the sample photographs are read from; empty: EffectSampleFolder of the program.
    static QString SampleFolder;

    void CheckAll(bool on);
    void CheckDefault();
    void Store();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LoadChecks();
    void LoadSamples();
    void ShowSample(bool withTransition);
    void Tick();

    TProgramSettings& settings_;
    QListWidget* list_ = nullptr;
    QComboBox* duration_ = nullptr;
    TImagoView* preview_ = nullptr;
    QImage samples_[2];
    QTimer timer_;
    int phase_ = 1;
    bool busy_ = false;
};

} // namespace orbipix
