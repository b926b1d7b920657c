#include "platform/music/musicplayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

namespace orbipix {
namespace {

// The FFmpeg back end decodes by itself; the GStreamer one needs a set of system plug-ins and
// fails hard without them. Chosen before the first player exists, unless the user chose.
QMediaPlayer* NewPlayer(QObject* parent) {
    static const bool chosen = [] {
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        return true;
    }();
    (void)chosen;
    return new QMediaPlayer(parent);
}

} // namespace

TQtMusicBackend::TQtMusicBackend(QObject* parent)
    : TMusicBackend(parent), player_(NewPlayer(this)), output_(new QAudioOutput(this)) {
    if (!QMediaDevices::defaultAudioOutput().isNull())
        player_->setAudioOutput(output_);
    connect(player_, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia)
                    emit Ended();
                else if (status == QMediaPlayer::InvalidMedia)
                    emit Failed();
            });
    connect(player_, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString&) {
                if (error != QMediaPlayer::NoError)
                    emit Failed();
            });
}

TQtMusicBackend::~TQtMusicBackend() {
    player_->stop();
}

void TQtMusicBackend::Start(const QString& path) {
    player_->setSource(QUrl::fromLocalFile(path));
    player_->play();
}

void TQtMusicBackend::Pause() {
    player_->pause();
}

void TQtMusicBackend::Resume() {
    player_->play();
}

void TQtMusicBackend::Stop() {
    player_->stop();
}

TMusicPlayer::TMusicPlayer(QObject* parent, TMusicBackend* backend)
    : QObject(parent), backend_(backend ? backend : new TQtMusicBackend) {
    backend_->setParent(this);
    // Queued: the next file is not started from inside the back end's own signal.
    connect(backend_, &TMusicBackend::Ended, this, &TMusicPlayer::EntryEnded, Qt::QueuedConnection);
    connect(backend_, &TMusicBackend::Failed, this, &TMusicPlayer::EntryFailed,
            Qt::QueuedConnection);
}

TMusicPlayer::~TMusicPlayer() {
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
    if (index < 0 || index >= playlist_.size())
        index = 0;
    // Missing files are passed over here; files the decoder refuses when it says so.
    for (int i = index; i < playlist_.size(); ++i)
        if (StartEntry(i))
            return true;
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
    if (state_ != TState::Playing)
        return;
    const int next = index_ + 1;
    if (next >= playlist_.size() && !repeat_) {
        Stop();
        return;
    }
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
