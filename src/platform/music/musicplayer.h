// Plays a list of music files one after the other: the slide show's music. A file that cannot
// be played is passed over; the end of the list stops, or starts again from the first file
// when the list repeats. The sound itself comes from a back end (Qt Multimedia's player unless
// replaced), which is loaded with the first file played. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>

namespace orbipix {

namespace music {
struct TMusicCalls;
}

// Whether the system has a device to play sound on (loads the music back end).
bool HasSoundOutput();

// Plays one file at a time and says when it ended or could not be played.
class TMusicBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void Start(const QString& path) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Stop() = 0;

signals:
    void Ended();
    void Failed();
};

// Qt Multimedia's player, from the module that holds it. A file started when the module cannot
// be loaded fails.
class TQtMusicBackend : public TMusicBackend {
    Q_OBJECT
public:
    explicit TQtMusicBackend(QObject* parent = nullptr);
    ~TQtMusicBackend() override;
    void Start(const QString& path) override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    // Of the file started, in milliseconds; 0 until known.
    int64_t Duration() const;

private:
    static void Notify(void* context, int32_t event);

    const music::TMusicCalls* calls_ = nullptr;
    void* player_ = nullptr; // made with the first file
};

class TMusicPlayer : public QObject {
    Q_OBJECT
public:
    enum class TState { Stopped, Playing, Paused };

    // backend: null for Qt Multimedia's; the player takes it.
    explicit TMusicPlayer(QObject* parent = nullptr, TMusicBackend* backend = nullptr);
    ~TMusicPlayer() override;

    // Replaces the list; stops what was playing.
    void SetPlaylist(const QStringList& paths);
    const QStringList& Playlist() const { return playlist_; }
    void SetRepeat(bool on) { repeat_ = on; }
    // Starts at the given entry (-1: the first, or goes on after a pause); false when no entry
    // can be played.
    bool Play(int index = -1);
    void Pause();
    void Stop();
    TState State() const { return state_; }
    // The entry playing or paused; -1 when stopped.
    int CurrentIndex() const { return state_ == TState::Stopped ? -1 : index_; }
    // The files that could not be played since the list was set.
    const QStringList& Failed() const { return failed_; }
    TMusicBackend* Backend() const { return backend_; }

signals:
    void StateChanged(orbipix::TMusicPlayer::TState state);
    void CurrentChanged(int index);

private:
    void SetState(TState state);
    bool StartEntry(int index);
    void EntryEnded();
    void EntryFailed();

    TMusicBackend* backend_ = nullptr;
    QStringList playlist_;
    QStringList failed_;
    int index_ = 0;
    bool repeat_ = false;
    TState state_ = TState::Stopped;
};

} // namespace orbipix
