/*
 * Steps through a playlist by handing one file at a time to a back end and waiting for its Ended
 * or Failed signal. Both signals arrive queued and lead through EntryEnded back to Play, which
 * looks for the next file that exists. The Qt back end reaches its player through a table of
 * functions from a module loaded on first use, and Notify turns the module's callback into those
 * signals.
 */
#include "platform/music/musicplayer.h"

#include <QFileInfo>

#include "platform/music/musiccalls.h"
#include "platform/sharedlib/sharedlib.h"

namespace orbipix {
namespace {

// The module, loaded when first wanted and kept for the rest of the process; null when it
// cannot be loaded.
const music::TMusicCalls* MusicCalls() {
    // Set once per process, a failed load included: null is kept, the warning is logged once and
    // no later call tries again.
    static const music::TMusicCalls* calls = [] {
        QString problem;
        const auto* loaded = LoadModuleCalls<music::TMusicCalls>(
            QStringLiteral("liborbipix_music_qt.so"), QStringLiteral(ORBIPIX_MODULE_DIR),
            "OrbipixMusicCalls", music::kMusicCallsVersion, problem);
        if (!loaded)
            qWarning("Music cannot be played: %s", qUtf8Printable(problem));
        return loaded;
    }();
    return calls;
}

} // namespace

bool HasSoundOutput() {
    const music::TMusicCalls* calls = MusicCalls();
    return calls && calls->HasSoundOutput();
}

TQtMusicBackend::TQtMusicBackend(QObject* parent) : TMusicBackend(parent) {}

TQtMusicBackend::~TQtMusicBackend() {
    // player_ is set only after calls_ was found non-null, so testing player_ alone is enough
    // before a call through the table, here and in the methods below.
    if (player_)
        calls_->Destroy(player_);
}

void TQtMusicBackend::Notify(void* context, int32_t event) {
    auto* self = static_cast<TQtMusicBackend*>(context);
    if (event == music::meEnded)
        emit self->Ended();
    else
        emit self->Failed();
}

void TQtMusicBackend::Start(const QString& path) {
    if (!player_) {
        calls_ = MusicCalls();
        // player_ stays null on this path, so each later Start comes through here and reports
        // Failed again.
        if (!calls_) {
            // Told after the caller has marked the file as playing, as a player would.
            QMetaObject::invokeMethod(this, &TMusicBackend::Failed, Qt::QueuedConnection);
            return;
        }
        player_ = calls_->Create(&TQtMusicBackend::Notify, this);
    }
    calls_->Start(player_, path);
}

void TQtMusicBackend::Pause() {
    if (player_)
        calls_->Pause(player_);
}

void TQtMusicBackend::Resume() {
    if (player_)
        calls_->Resume(player_);
}

void TQtMusicBackend::Stop() {
    if (player_)
        calls_->Stop(player_);
}

int64_t TQtMusicBackend::Duration() const {
    return player_ ? calls_->Duration(player_) : 0;
}

TMusicPlayer::TMusicPlayer(QObject* parent, TMusicBackend* backend)
    : QObject(parent), backend_(backend ? backend : new TQtMusicBackend) {
    // The parent owns the back end from here on, a passed one as well as the default.
    backend_->setParent(this);
    // Queued: the next file is not started from inside the back end's own signal.
    connect(backend_, &TMusicBackend::Ended, this, &TMusicPlayer::EntryEnded, Qt::QueuedConnection);
    connect(backend_, &TMusicBackend::Failed, this, &TMusicPlayer::EntryFailed,
            Qt::QueuedConnection);
}

TMusicPlayer::~TMusicPlayer() {
    // The back end is a child object, deleted only after this body has run, so it can still be
    // called here.
    backend_->Stop();
}

void TMusicPlayer::SetPlaylist(const QStringList& paths) {
    Stop();
    playlist_ = paths;
    failed_.clear();
    index_ = 0;
}

bool TMusicPlayer::Play(int index) {
    if (index < 0 && state_ == TState::Paused) {
        backend_->Resume();
        SetState(TState::Playing);
        return true;
    }
    // An index outside the list means the first entry: Play(7) on three entries starts at 0. With
    // an empty list neither loop runs and the result is false.
    if (index < 0 || index >= playlist_.size())
        index = 0;
    // Missing files are passed over here; files the decoder refuses when it says so.
    for (int i = index; i < playlist_.size(); ++i)
        if (StartEntry(i))
            return true;
    // Together the two loops try each entry at most once: with five entries and index 3 the order
    // is 3, 4, 0, 1, 2.
    if (repeat_)
        for (int i = 0; i < index; ++i)
            if (StartEntry(i))
                return true;
    Stop();
    return false;
}

bool TMusicPlayer::StartEntry(int index) {
    const QString& path = playlist_[index];
    if (!QFileInfo(path).isFile()) {
        if (!failed_.contains(path))
            failed_ << path;
        return false;
    }
    // Set before the signals below, so that a slot asking for CurrentIndex gets the new entry.
    // When one file follows another the state is already Playing, and CurrentChanged alone tells
    // of the change.
    index_ = index;
    backend_->Start(path);
    SetState(TState::Playing);
    emit CurrentChanged(index_);
    return true;
}

void TMusicPlayer::Pause() {
    if (state_ != TState::Playing)
        return;
    backend_->Pause();
    SetState(TState::Paused);
}

void TMusicPlayer::Stop() {
    backend_->Stop();
    SetState(TState::Stopped);
}

void TMusicPlayer::SetState(TState state) {
    if (state_ == state)
        return;
    state_ = state;
    emit StateChanged(state);
}

void TMusicPlayer::EntryEnded() {
    // A queued signal can still arrive after Stop; it must not start another file then.
    if (state_ != TState::Playing)
        return;
    const int next = index_ + 1;
    if (next >= playlist_.size() && !repeat_) {
        Stop();
        return;
    }
    // The remainder matters only when repeating: after index 2 of three entries, next is 3 and 3 %
    // 3 gives 0.
    Play(next % int(playlist_.size()));
}

void TMusicPlayer::EntryFailed() {
    if (state_ != TState::Playing)
        return;
    const QString path = playlist_.value(index_);
    if (!failed_.contains(path))
        failed_ << path;
    // Every entry refused: stop rather than go round the list for ever.
    if (failed_.size() >= playlist_.size()) {
        Stop();
        return;
    }
    EntryEnded();
}

} // namespace orbipix
