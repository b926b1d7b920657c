// "Slide Show Options": the window between the slide-show command and the show. It shows the
// slide-show settings, lets the user change them, opens the effect list and the music page of
// the program's settings window, stores every choice whenever it closes (Play, Close, Esc or
// the close box) and tells whether the user pressed Play.
#pragma once

#include <functional>

#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace orbipix {

class TProgramSettings;
struct TSlideShowOptions;

// What the window reaches outside itself.
struct TSlideShowSettingsHost {
    // The names of the main window's songs, in list order.
    std::function<QStringList()> MusicList;
    // Opens the program's settings window on its music page, modal over `owner` and on its
    // monitor; `closed` runs when it closes: ok when closed with OK, selectedSong the row
    // selected in its song list (-1 for none). Null: the music button does nothing.
    std::function<void(QWidget* owner, std::function<void(bool ok, int selectedSong)> closed)>
        ShowMusicSettings;
    // False on a machine without a sound output: music cannot be chosen. Null: the system's
    // default output decides.
    std::function<bool()> HasSoundOutput;
    // Registers the program's own pointers again after the effect list's preview replaced some.
    // Null: nothing to restore.
    std::function<void()> RestorePointers;
};

// The items of the music drop-down list for these songs: with two or more the two "all songs"
// items come first.
QStringList MusicChoiceItems(const QStringList& songs);

// The colour field: clicking it asks for a colour starting from its own.
class TSlideColorField : public QFrame {
    Q_OBJECT
public:
    explicit TSlideColorField(QWidget* parent);
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    // Replaces the colour dialog (tests); returns an invalid colour when the user cancels.
    std::function<QColor(const QColor& current, QWidget* owner)> Choose;

protected:
    void mousePressEvent(class QMouseEvent* event) override;

private:
    QColor color_;
};

class TSlideShowSettings : public QDialog {
    Q_OBJECT
public:
    TSlideShowSettings(TProgramSettings& settings, TSlideShowSettingsHost host,
                       QWidget* parent = nullptr);

    // Set by Play; cleared whenever the window is shown.
    bool PlayRequested() const { return playRequested_; }
    // The show's options as the controls give them now (the caller reads them after Play).
    TSlideShowOptions OptionsFromControls(const QStringList& songPaths) const;

    // A control by its name ("AutoPlay", "BrightEdit", "MP3List", ...).
    template <typename T>
    T* Control(const char* name) const {
        return findChild<T*>(QString::fromLatin1(name));
    }

    void BntPlayClick();
    void BntResetClick();
    void BntEffectsClick();
    void BntMP3Click();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCheckBox* Check(const char* name, const QString& caption);
    void FormShow();
    void FormClose();
    void FillMusicList();
    void UpdateVisibility();
    void UpdateEffectsCaption();

    TProgramSettings& settings_;
    TSlideShowSettingsHost host_;
    TSlideColorField* color_ = nullptr;
    QCheckBox *autoPlay_ = nullptr, *randomPlay_ = nullptr, *useRepeat_ = nullptr,
              *useStretch_ = nullptr, *cropToFit_ = nullptr, *useSmooth_ = nullptr,
              *useSN_ = nullptr, *useText_ = nullptr, *useEffects_ = nullptr, *chkMP3_ = nullptr;
    QSpinBox* seconds_ = nullptr;
    QLabel* secondsLabel_ = nullptr;
    QComboBox* mp3List_ = nullptr;
    QPushButton *bntEffects_ = nullptr, *bntMP3_ = nullptr, *bntPlay_ = nullptr;
    bool playRequested_ = false;
    bool closing_ = false;
};

} // namespace orbipix
