// Qt Multimedia's player behind the music call table.
#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include "platform/music/musiccalls.h"

namespace orbipix::music {
namespace {

struct TPlayer {
    QMediaPlayer* Player = nullptr;
    QAudioOutput* Output = nullptr;
};

bool HasSoundOutput() {
    return !QMediaDevices::audioOutputs().isEmpty();
}

// The FFmpeg back end decodes by itself; the GStreamer one needs a set of system plug-ins and
// fails hard without them. Chosen before the first player exists, unless the user chose.
void* Create(void (*notify)(void* context, int32_t event), void* context) {
    static const bool chosen = [] {
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        return true;
    }();
    (void)chosen;
    auto* p = new TPlayer;
    p->Player = new QMediaPlayer;
    p->Output = new QAudioOutput(p->Player);
    // Without a sound device the player gets no output (the FFmpeg back end would write to a
    // missing device): it then loads and reports files but plays nothing.
    if (!QMediaDevices::defaultAudioOutput().isNull())
        p->Player->setAudioOutput(p->Output);
    QObject::connect(p->Player, &QMediaPlayer::mediaStatusChanged, p->Player,
                     [notify, context](QMediaPlayer::MediaStatus status) {
                         if (status == QMediaPlayer::EndOfMedia)
                             notify(context, meEnded);
                         else if (status == QMediaPlayer::InvalidMedia)
                             notify(context, meFailed);
                     });
    QObject::connect(p->Player, &QMediaPlayer::errorOccurred, p->Player,
                     [notify, context](QMediaPlayer::Error error, const QString&) {
                         if (error != QMediaPlayer::NoError)
                             notify(context, meFailed);
                     });
    return p;
}

TPlayer* P(void* player) {
    return static_cast<TPlayer*>(player);
}

void Destroy(void* player) {
    P(player)->Player->disconnect();
    P(player)->Player->stop();
    delete P(player)->Player;
    delete P(player);
}

void Start(void* player, const QString& path) {
    P(player)->Player->setSource(QUrl::fromLocalFile(path));
    P(player)->Player->play();
}

void Pause(void* player) {
    P(player)->Player->pause();
}

void Resume(void* player) {
    P(player)->Player->play();
}

void Stop(void* player) {
    P(player)->Player->stop();
}

int64_t Duration(void* player) {
    return P(player)->Player->duration();
}

const TMusicCalls kCalls = {
    kMusicCallsVersion, HasSoundOutput, Create, Destroy, Start, Pause, Resume, Stop, Duration};

} // namespace
} // namespace orbipix::music

extern "C" __attribute__((visibility("default"))) const orbipix::music::TMusicCalls*
OrbipixMusicCalls() {
    return &orbipix::music::kCalls;
}
