#include "platform/music/musicplayer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

namespace orbipix {

TMusicPlayer::TMusicPlayer(QObject* parent)
    : QObject(parent), player_(new QMediaPlayer(this)), output_(new QAudioOutput(this)) {
    player_->setAudioOutput(output_);
    connect(player_, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia)
                    EntryEnded();
                else if (status == QMediaPlayer::InvalidMedia)
                    EntryFailed();
            });
    connect(player_, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString&) {
                if (error != QMediaPlayer::NoError)
                    EntryFailed();
            });
}

TMusicPlayer::~TMusicPlayer() {
    player_->stop();
}

void TMusicPlayer::SetPlaylist(const QStringList& paths) {
    Stop();
    playlist_ = paths;
    failed_.clear();
    index_ = 0;
}

bool TMusicPlayer::Play(int index) {
    if (index < 0 && state_ == TState::Paused) {
        player_->play();
        SetState(TState::Playing);
        return true;
    }
    if (index < 0)
        index = state_ == TState::Stopped ? 0 : index_;
    // Missing files are passed over here; files the decoder refuses are passed over when it
    // says so.
    for (int tries = 0; tries < playlist_.size(); ++tries) {
        const int i = (index + tries) % int(playlist_.size());
        if (i < index && !repeat_)
            break;
        if (StartEntry(i))
            return true;
    }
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
    player_->setSource(QUrl::fromLocalFile(path));
    player_->play();
    SetState(TState::Playing);
    emit CurrentChanged(index_);
    return true;
}

void TMusicPlayer::Pause() {
    if (state_ != TState::Playing)
        return;
    player_->pause();
    SetState(TState::Paused);
}

void TMusicPlayer::Stop() {
    player_->stop();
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
    // Not from inside the player's own signal.
    QTimer::singleShot(0, this, [this, next] {
        if (state_ == TState::Playing && !Play(next % int(playlist_.size())))
            Stop();
    });
}

void TMusicPlayer::EntryFailed() {
    if (state_ != TState::Playing)
        return;
    const QString path = playlist_.value(index_);
    if (!failed_.contains(path))
        failed_ << path;
    // Every entry refused: stop rather than circle.
    if (failed_.size() >= playlist_.size()) {
        Stop();
        return;
    }
    EntryEnded();
}

} // namespace orbipix
