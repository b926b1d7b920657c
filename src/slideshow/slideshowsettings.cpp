/*
 * Shows the slide show's options and carries them between the controls and the program's settings.
 * The constructor builds the controls, FormShow loads them each time the window is shown, and done
 * has FormClose write them back. Play, Close and Esc all end in done, so each of them keeps the
 * choices; only Play also sets playRequested_. OptionsFromControls turns the present choices into
 * options for a show. The host's functions supply the songs, the music window, the sound check and
 * the pointers, and each may be left unset.
 */
#include "slideshow/slideshowsettings.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>

#include "common/programsettings.h"
#include "platform/music/musicplayer.h"
#include "slideshow/effectlistwindow.h"
#include "slideshow/slideeffects.h"
#include "slideshow/slideshowwindow.h"

namespace orbipix {
namespace {

constexpr int kDefaultDelay = 3;

// A handler's failure skips the rest of that handler and is not reported.
template <typename F>
void Quietly(F&& step) {
    // Whatever the step did before it failed stays done; only what follows the failure is skipped.
    try {
        step();
    } catch (...) {
        // The control keeps its earlier value; the rest of the window still works.
    }
}

QColor ToQColor(TColor c) {
    // Red sits in the lowest byte: 0xFF8040 gives red 64, green 128 and blue 255. Bits above the
    // lower 24 are ignored.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

TColor FromQColor(const QColor& c) {
    // The exact reverse of ToQColor for the three colour bytes; the top byte comes out as 0, and
    // so does any transparency of the colour.
    return TColor(uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16);
}

// Keeps a control's place in the layout while it is hidden, so that the window does not jump.
void KeepPlace(QWidget* w) {
    QSizePolicy p = w->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    w->setSizePolicy(p);
}

} // namespace

QStringList MusicChoiceItems(const QStringList& songs) {
    QStringList items;
    // The two extra rows appear only from two songs up, so the row of a song is its index plus 2
    // then, but 0 when it is the only one. BntMP3Click relies on this.
    if (songs.size() > 1)
        items << QStringLiteral("( All Songs)") << QStringLiteral("( All Songs Randomly)");
    items << songs;
    return items;
}

TSlideColorField::TSlideColorField(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Box);
    // Without this Qt would not paint the palette's window colour that SetColor sets, and the
    // field would not show its colour.
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    // Held in a replaceable function, so the colour can be chosen without opening the standard
    // dialog.
    Choose = [](const QColor& current, QWidget* owner) {
        return QColorDialog::getColor(current, owner, QString());
    };
    SetColor(Qt::black);
}

void TSlideColorField::SetColor(const QColor& color) {
    color_ = color;
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
    update();
}

void TSlideColorField::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !Choose)
        return;
    const QColor chosen = Choose(color_, window());
    // The dialog returns an invalid colour when it is cancelled, and the field then keeps the one
    // it has.
    if (chosen.isValid())
        SetColor(chosen);
}

TSlideShowSettings::TSlideShowSettings(TProgramSettings& settings, TSlideShowSettingsHost host,
                                       QWidget* parent)
    : QDialog(parent), settings_(settings), host_(std::move(host)) {
    setObjectName(QStringLiteral("SlideShowSettings"));
    setWindowTitle(QStringLiteral("Slide Show Options"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto* grid = new QGridLayout(this);
    grid->setColumnStretch(3, 1);

    auto* colorLabel = new QLabel(QStringLiteral("Background Color:"), this);
    grid->addWidget(colorLabel, 0, 0);
    color_ = new TSlideColorField(this);
    color_->setObjectName(QStringLiteral("ColorSelector"));
    color_->setFixedSize(60, 22);
    grid->addWidget(color_, 0, 1);

    autoPlay_ = Check("AutoPlay", QStringLiteral("Auto Play"));
    grid->addWidget(autoPlay_, 1, 0);
    seconds_ = new QSpinBox(this);
    seconds_->setObjectName(QStringLiteral("BrightEdit"));
    // FormShow tests the stored delay against the same limits, so the two ranges must change
    // together.
    seconds_->setRange(1, 60);
    seconds_->setValue(kDefaultDelay);
    KeepPlace(seconds_);
    grid->addWidget(seconds_, 1, 1);
    secondsLabel_ = new QLabel(QStringLiteral("Seconds"), this);
    secondsLabel_->setObjectName(QStringLiteral("LBLSeconds"));
    KeepPlace(secondsLabel_);
    grid->addWidget(secondsLabel_, 1, 2);

    randomPlay_ = Check("RandomPlay", QStringLiteral("Random"));
    grid->addWidget(randomPlay_, 2, 0);
    useRepeat_ = Check("UseRepeat", QStringLiteral("Loop"));
    grid->addWidget(useRepeat_, 2, 1, 1, 2);
    useStretch_ = Check("UseStretch", QStringLiteral("Stretch Small Images"));
    grid->addWidget(useStretch_, 3, 0);
    cropToFit_ = Check("CropToFit", QStringLiteral("Crop to Fit Full Screen"));
    KeepPlace(cropToFit_);
    grid->addWidget(cropToFit_, 3, 1, 1, 3);
    useSmooth_ = Check("UseSmooth", QStringLiteral("Smooth Rendering"));
    grid->addWidget(useSmooth_, 4, 0);
    useSN_ = Check("UseSN", QStringLiteral("Show File Index"));
    grid->addWidget(useSN_, 5, 0);
    useText_ = Check("UseText", QStringLiteral("Show Date Time Photo Taken"));
    grid->addWidget(useText_, 5, 1, 1, 3);

    auto* effectsRow = new QHBoxLayout();
    useEffects_ =
        Check("UseEffects", QStringLiteral("Use Transitional Effects   -   ( 156 effects )"));
    effectsRow->addWidget(useEffects_);
    bntEffects_ = new QPushButton(QStringLiteral("..."), this);
    bntEffects_->setObjectName(QStringLiteral("BntEffects"));
    bntEffects_->setToolTip(QStringLiteral("Select Transitional Effects"));
    // Buttons in a dialog are auto-default in Qt and become the default one when focused; with
    // this off on the others, Play stays the default.
    bntEffects_->setAutoDefault(false);
    bntEffects_->setFixedWidth(32);
    KeepPlace(bntEffects_);
    effectsRow->addWidget(bntEffects_);
    effectsRow->addStretch(1);
    grid->addLayout(effectsRow, 6, 0, 1, 4);

    auto* musicRow = new QHBoxLayout();
    chkMP3_ = Check("ChkMP3", QStringLiteral("Music"));
    musicRow->addWidget(chkMP3_);
    mp3List_ = new QComboBox(this);
    mp3List_->setObjectName(QStringLiteral("MP3List"));
    mp3List_->setMinimumWidth(240);
    KeepPlace(mp3List_);
    musicRow->addWidget(mp3List_, 1);
    bntMP3_ = new QPushButton(QStringLiteral("..."), this);
    bntMP3_->setObjectName(QStringLiteral("BntMP3"));
    bntMP3_->setToolTip(QStringLiteral("Select Slideshow Music"));
    bntMP3_->setAutoDefault(false);
    bntMP3_->setFixedWidth(32);
    KeepPlace(bntMP3_);
    musicRow->addWidget(bntMP3_);
    grid->addLayout(musicRow, 7, 0, 1, 4);
    grid->setRowStretch(8, 1);

    auto* buttons = new QHBoxLayout();
    auto* reset = new QPushButton(QStringLiteral("Reset"), this);
    reset->setObjectName(QStringLiteral("BntReset"));
    reset->setAutoDefault(false);
    buttons->addWidget(reset);
    buttons->addStretch(1);
    bntPlay_ = new QPushButton(QStringLiteral("Play"), this);
    bntPlay_->setObjectName(QStringLiteral("BntPlay"));
    bntPlay_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    QFont bold = bntPlay_->font();
    bold.setBold(true);
    bntPlay_->setFont(bold);
    bntPlay_->setDefault(true);
    buttons->addWidget(bntPlay_);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("BntCancel"));
    close->setAutoDefault(false);
    buttons->addWidget(close);
    grid->addLayout(buttons, 9, 0, 1, 4);

    // The form's own state before any settings are read.
    for (QCheckBox* on : {useRepeat_, useStretch_, useSmooth_, useEffects_, useText_})
        on->setChecked(true);
    // The boxes are not connected yet, so the checks set above have hidden or shown nothing; this
    // call brings the controls into line with them.
    UpdateVisibility();

    // Only these four boxes decide whether other controls are shown.
    for (QCheckBox* box : {autoPlay_, useStretch_, useEffects_, chkMP3_})
        connect(box, &QCheckBox::toggled, this, [this] { UpdateVisibility(); });
    connect(bntEffects_, &QPushButton::clicked, this, [this] { BntEffectsClick(); });
    connect(bntMP3_, &QPushButton::clicked, this, [this] { BntMP3Click(); });
    connect(reset, &QPushButton::clicked, this, [this] { BntResetClick(); });
    connect(bntPlay_, &QPushButton::clicked, this, [this] { BntPlayClick(); });
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
    // Enter plays and Esc closes wherever the focus is.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

QCheckBox* TSlideShowSettings::Check(const char* name, const QString& caption) {
    auto* box = new QCheckBox(caption, this);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

void TSlideShowSettings::UpdateVisibility() {
    // Hiding a control does not clear it: the seconds are still stored by FormClose while Auto
    // Play is off.
    seconds_->setVisible(autoPlay_->isChecked());
    secondsLabel_->setVisible(autoPlay_->isChecked());
    cropToFit_->setVisible(useStretch_->isChecked());
    bntEffects_->setVisible(useEffects_->isChecked());
    mp3List_->setVisible(chkMP3_->isChecked());
    bntMP3_->setVisible(chkMP3_->isChecked());
}

void TSlideShowSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Loading the settings again then would throw away choices not yet stored.
    if (!event->spontaneous())
        FormShow();
}

void TSlideShowSettings::FormShow() {
    // The window object can be shown again, so the marks of the last closing are cleared; a
    // closing_ left set would keep done from storing anything.
    playRequested_ = false;
    closing_ = false;
    Quietly([&] {
        const double scale = logicalDpiX() / 96.0;
        // The design size is for 96 dots per inch and is rounded to whole pixels: at 120 the scale
        // is 1.25, which gives 575 x 424.
        const QSize wanted(int(460 * scale + 0.5), int(339 * scale + 0.5));
        // Larger fonts than the design's get the room they need.
        setFixedSize(wanted.expandedTo(sizeHint()));
        // The window is centred on the screen that shows its parent, or on the primary screen when
        // there is no parent.
        const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
        const QScreen* screen =
            over && over->screen() ? over->screen() : QGuiApplication::primaryScreen();
        if (screen)
            move(screen->availableGeometry().center() - rect().center());
    });
    TProgramSettings& s = settings_;
    // Set to 0 here and again in FormClose, whatever was stored before.
    s.SetSS_SlideSize(0);
    Quietly([&] { color_->SetColor(ToQColor(s.SS_BColor())); });
    autoPlay_->setChecked(s.SS_AutoPlay());
    const int32_t delay = s.SS_DelayTime();
    // A stored delay out of range becomes 3 seconds. The spin box alone would clamp it instead,
    // making 60 out of 90.
    seconds_->setValue(delay >= 1 && delay <= 60 ? delay : kDefaultDelay);
    randomPlay_->setChecked(s.SS_RandomPlay());
    useStretch_->setChecked(s.SS_Stretch());
    cropToFit_->setChecked(s.SS_CropToFit());
    useSmooth_->setChecked(s.SS_Smooth());
    useEffects_->setChecked(s.SS_UseEffects());
    UpdateEffectsCaption();
    useText_->setChecked(s.SS_UseText());
    useSN_->setChecked(s.SS_UseSN());
    chkMP3_->setChecked(s.SS_UseMP3());
    useRepeat_->setChecked(s.SS_UseRepeat());
    Quietly([&] {
        const bool sound =
            host_.HasSoundOutput ? host_.HasSoundOutput() : orbipix::HasSoundOutput();
        // Unchecking matters as well as hiding the box, because UpdateVisibility shows the song
        // list and its button by the check alone.
        if (!sound) {
            chkMP3_->setChecked(false);
            chkMP3_->setEnabled(false);
            chkMP3_->hide();
        }
    });
    Quietly([&] {
        FillMusicList();
        // The stored number is a row of the list, with the two rows for all songs counted in. If
        // it no longer fits, the first row that FillMusicList chose stays selected.
        const int32_t chosen = s.SS_Mp3FileNO();
        if (chosen >= 0 && chosen < mp3List_->count())
            mp3List_->setCurrentIndex(chosen);
    });
    // The boxes signal only when their state changes, so visibility is settled once more for the
    // loaded values.
    UpdateVisibility();
}

void TSlideShowSettings::UpdateEffectsCaption() {
    // The count is of the effects ticked in the effect list, not of all there are.
    std::vector<int32_t> numbers = ParseEffectList(settings_.SS_EffectList());
    // std::unique removes only neighbouring duplicates, so the numbers have to be sorted first: 5,
    // 2, 5 becomes 2, 5, 5 and counts as 2 effects.
    std::sort(numbers.begin(), numbers.end());
    const auto count = std::unique(numbers.begin(), numbers.end()) - numbers.begin();
    useEffects_->setText(
        QStringLiteral("Use Transitional Effects   -   ( %1 %2 )")
            .arg(count)
            .arg(count == 1 ? QStringLiteral("effect") : QStringLiteral("effects")));
}

void TSlideShowSettings::FillMusicList() {
    mp3List_->clear();
    mp3List_->addItems(MusicChoiceItems(host_.MusicList ? host_.MusicList() : QStringList()));
    // Row -1 means no selection, and FormClose stores that number when there are no songs.
    mp3List_->setCurrentIndex(mp3List_->count() > 0 ? 0 : -1);
}

void TSlideShowSettings::done(int result) {
    // Stores the choices once for each showing, even if done is called again while the window
    // closes.
    if (!closing_) {
        closing_ = true;
        FormClose();
    }
    QDialog::done(result);
}

void TSlideShowSettings::FormClose() {
    TProgramSettings& s = settings_;
    // All setters share one step, so if one fails the settings after it keep their old values
    // while those before it are already changed.
    Quietly([&] {
        s.SetSS_SlideSize(0);
        s.SetSS_BColor(FromQColor(color_->Color()));
        s.SetSS_AutoPlay(autoPlay_->isChecked());
        s.SetSS_DelayTime(seconds_->value());
        s.SetSS_RandomPlay(randomPlay_->isChecked());
        s.SetSS_UseEffects(useEffects_->isChecked());
        s.SetSS_Stretch(useStretch_->isChecked());
        s.SetSS_CropToFit(cropToFit_->isChecked());
        s.SetSS_Smooth(useSmooth_->isChecked());
        s.SetSS_UseText(useText_->isChecked());
        s.SetSS_UseSN(useSN_->isChecked());
        s.SetSS_UseRepeat(useRepeat_->isChecked());
        s.SetSS_UseMP3(chkMP3_->isChecked());
        s.SetSS_Mp3FileNO(mp3List_->currentIndex());
    });
}

void TSlideShowSettings::BntPlayClick() {
    // Set before accept, so that a handler of the dialog's finished signal already finds it.
    playRequested_ = true;
    accept();
}

void TSlideShowSettings::BntResetClick() {
    // Only the controls change here; the settings follow when the window closes. The ticked
    // effects and the selected song are left as they are.
    color_->SetColor(Qt::black);
    autoPlay_->setChecked(true);
    useStretch_->setChecked(true);
    cropToFit_->setChecked(false);
    useText_->setChecked(true);
    useSN_->setChecked(false);
    seconds_->setValue(kDefaultDelay);
    randomPlay_->setChecked(false);
    useEffects_->setChecked(true);
    useSmooth_->setChecked(true);
    useRepeat_->setChecked(false);
    chkMP3_->setChecked(false);
}

void TSlideShowSettings::BntEffectsClick() {
    Quietly([&] {
        // The list is opened with show, so this method returns at once and the work to do
        // afterwards hangs on the finished signal. The window deletes itself when closed.
        auto* list = new TForEffectList(settings_, this);
        list->setAttribute(Qt::WA_DeleteOnClose);
        list->setWindowModality(Qt::ApplicationModal);
        // The effect list's preview may replace the program's pointers.
        connect(list, &QDialog::finished, this, [this] {
            if (host_.RestorePointers)
                host_.RestorePointers();
            // The user may have ticked other effects, so the count is taken from the settings
            // again.
            UpdateEffectsCaption();
        });
        list->show();
    });
}

void TSlideShowSettings::BntMP3Click() {
    if (!host_.ShowMusicSettings)
        return;
    // Kept from before the music window opens, since the answer is judged by whether the songs
    // differ from these.
    const QStringList before = host_.MusicList ? host_.MusicList() : QStringList();
    const int hadItems = mp3List_->count();
    const int selected = mp3List_->currentIndex();
    // The answer may come after this window is gone; the guarded pointer is then null and the
    // callback does nothing.
    QPointer<TSlideShowSettings> self(this);
    Quietly([&] {
        host_.ShowMusicSettings(this, [self, before, hadItems, selected](bool ok, int song) {
            if (!self)
                return;
            Quietly([&] {
                const QStringList now =
                    self->host_.MusicList ? self->host_.MusicList() : QStringList();
                const bool changed = now != before;
                QComboBox* list = self->mp3List_;
                if (changed) {
                    self->FillMusicList();
                    // Refilling selects the first row, so the earlier row number is put back if it
                    // still exists. It is the position that is kept, and another song may stand
                    // there now.
                    if (hadItems > 0 && selected >= 0 && selected < list->count())
                        list->setCurrentIndex(selected);
                }
                // A cancelled music window can still have changed the songs, which is why the list
                // is refilled before this test and only the new selection is skipped.
                if (!ok)
                    return;
                // The cases run from the most special down. A list that was empty starts at its
                // first row; a list of one song has no extra rows, so that song is row 0;
                // otherwise song 3 of five is row 5 of seven. A changed list without a usable song
                // number falls back to the first row.
                if (hadItems == 0 && list->count() > 0)
                    list->setCurrentIndex(0);
                else if (song >= 0 && list->count() < 2)
                    list->setCurrentIndex(list->count() > 0 ? 0 : -1);
                else if (song >= 0 && song + 2 < list->count())
                    list->setCurrentIndex(song + 2);
                else if (changed && list->count() > 0)
                    list->setCurrentIndex(0);
            });
        });
    });
}

bool TSlideShowSettings::eventFilter(QObject* watched, QEvent* event) {
    // Each child has this filter, so the keys are caught before the focused control sees them:
    // Enter plays even with the focus on Close or Reset.
    if (event->type() == QEvent::KeyPress && isActiveWindow()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const auto* combo = qobject_cast<QComboBox*>(watched);
        // While the song list is dropped down, Enter and Esc belong to it, to pick a song or to
        // fold it up.
        const bool popupOpen = combo && combo->view() && combo->view()->isVisible();
        if (!popupOpen && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            BntPlayClick();
            // Swallows the key, so that neither the focused control nor the dialog's own key
            // handling acts on it as well.
            return true;
        }
        if (!popupOpen && key == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

TSlideShowOptions TSlideShowSettings::OptionsFromControls(const QStringList& songPaths) const {
    // The stored settings fill in everything first and the controls then replace the fields below.
    // For the other fields, changes made in the window count only once FormClose has stored them.
    TSlideShowOptions o = SlideShowOptionsFromSettings(settings_, songPaths);
    o.Color = FromQColor(color_->Color());
    o.AutoPlay = autoPlay_->isChecked();
    // The show's delay is in milliseconds: 3 seconds becomes 3000, and 0 goes with Auto Play off.
    o.SlideDelay = o.AutoPlay ? seconds_->value() * 1000 : 0;
    o.RandomOrder = randomPlay_->isChecked();
    o.PlayEffects = useEffects_->isChecked();
    o.LoopShow = useRepeat_->isChecked();
    return o;
}

} // namespace orbipix
