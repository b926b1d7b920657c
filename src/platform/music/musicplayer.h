// Plays a list of music files one after the other through Qt Multimedia: the slide show's
// music. A file that cannot be played is skipped; the end of the list stops, or starts again
// from the first file when the list repeats. User-interface thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QAudioOutput;
class QMediaPlayer;

namespace orbipix {

class TMusicPlayer : public QObject {
    Q_OBJECT
public:
    enum class TState { Stopped, Playing, Paused };

    explicit TMusicPlayer(QObject* parent = nullptr);
    ~TMusicPlayer() override;

    // Replaces the list; stops what was playing.
    void SetPlaylist(const QStringList& paths);
    const QStringList& Playlist() const { return playlist_; }
    void SetRepeat(bool on) { repeat_ = on; }
    // Starts at the given entry (or goes on after a pause); false when no entry can be played.
    bool Play(int index = -1);
    void Pause();
    void Stop();
    TState State() const { return state_; }
    // The entry playing or paused; -1 when stopped.
    int CurrentIndex() const { return state_ == TState::Stopped ? -1 : index_; }
    // The files that could not be played since the list was set.
    const QStringList& Failed() const { return failed_; }

signals:
    void StateChanged(orbipix::TMusicPlayer::TState state);
    void CurrentChanged(int index);

private:
    void SetState(TState state);
    bool StartEntry(int index);
    void EntryEnded();
    void EntryFailed();

    QMediaPlayer* player_ = nullptr;
    QAudioOutput* output_ = nullptr;
    QStringList playlist_;
    QStringList failed_;
    int index_ = 0;
    bool repeat_ = false;
    TState state_ = TState::Stopped;
};

} // namespace orbipix
