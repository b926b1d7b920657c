// The call table between the music player and the module that holds Qt Multimedia (module/):
// Qt Multimedia and the sound libraries under it are loaded when music is first wanted instead
// of at every program start.
#pragma once

#include <cstdint>

#include <QString>

namespace orbipix::music {

// Raised whenever a call's meaning changes, so that a stale module left in the build folder is
// refused instead of called.
constexpr int32_t kMusicCallsVersion = 1;

enum TMusicEvent : int32_t { meEnded = 0, meFailed = 1 };

// All calls on the user-interface thread; notify comes on it too.
struct TMusicCalls {
    int32_t Version;
    bool (*HasSoundOutput)();
    void* (*Create)(void (*notify)(void* context, int32_t event), void* context);
    // Stops the player and frees it; notify is not called again.
    void (*Destroy)(void* player);
    void (*Start)(void* player, const QString& path);
    void (*Pause)(void* player);
    void (*Resume)(void* player);
    void (*Stop)(void* player);
    // Of the file started, in milliseconds; 0 until known.
    int64_t (*Duration)(void* player);
};

} // namespace orbipix::music

// The module's one export.
extern "C" const orbipix::music::TMusicCalls* OrbipixMusicCalls();
