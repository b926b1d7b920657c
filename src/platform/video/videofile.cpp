/*
 * Reads single frames of a video by forwarding to a call table taken from a separately loaded
 * decoder module. Opening by name wraps the file in a TVideoSource of callbacks and passes it to
 * the open by source, which keeps the new decoder in impl_ only once it has opened. A request by
 * time is turned into an index and goes through the same range check as a request by index. While
 * nothing is open, the getters return 0 and the reads fail with a message.
 */
#include "platform/video/videofile.h"

#include <cmath>
#include <fstream>
#include <mutex>
#include <utility>

#include <QFile>

#include "platform/sharedlib/sharedlib.h"
#include "platform/video/videodecoder.h"

namespace orbipix::video {

namespace {

const QString kModuleFile = QStringLiteral("liborbipix_video_ffmpeg.so");

// The decoder module, loaded once and kept for the rest of the process.
struct TModule {
    const TVideoDecoderCalls* Calls = nullptr;
    QString Problem;
};

const TModule& Module() {
    // The static is initialised once, even when threads race to it. A failed load is kept as well:
    // later opens report the same Problem without trying again.
    static const TModule module = [] {
        TModule m;
        m.Calls = LoadModuleCalls<TVideoDecoderCalls>(
            kModuleFile, QStringLiteral(ORBIPIX_MODULE_DIR), "OrbipixVideoDecoderCalls",
            kVideoDecoderVersion, m.Problem);
        return m;
    }();
    return module;
}

TVideoSource FileSource(const QString& fileName) {
    // Shared, because std::function needs copyable callables and a stream cannot be copied. Read
    // and Seek thus work on one stream and one position, and the file closes with the last copy of
    // them.
    auto file = std::make_shared<std::ifstream>(QFile::encodeName(fileName).toStdString(),
                                                std::ios::binary);
    if (!*file)
        return {};
    file->seekg(0, std::ios::end);
    const int64_t size = file->tellg();
    file->seekg(0);
    TVideoSource s;
    s.Read = [file](uint8_t* buffer, int64_t count) -> int64_t {
        // A read that meets the end leaves the stream in a failed state, in which the next read
        // would get nothing even after a seek.
        file->clear();
        file->read(reinterpret_cast<char*>(buffer), count);
        return file->gcount();
    };
    s.Seek = [file, size](int64_t position) -> int64_t {
        // A position equal to size is accepted: it is the end, where the next read returns 0.
        if (position < 0 || position > size)
            return -1;
        file->clear();
        file->seekg(position);
        return *file ? position : -1;
    };
    s.Size = [size] { return size; };
    return s;
}

} // namespace

struct TVideoFile::Impl {
    const TVideoDecoderCalls* calls = nullptr;
    void* decoder = nullptr;
    int32_t frameCount = 0;
    double rate = 0;

    ~Impl() {
        // calls is set only after Create has given a decoder, so an Impl dropped before that has
        // nothing to destroy.
        if (calls != nullptr)
            calls->Destroy(decoder);
    }
};

TVideoFile::TVideoFile() = default;

TVideoFile::~TVideoFile() = default;

bool TVideoFile::Open(const QString& fileName, const TVideoLimits& limits, QString& error,
                      std::function<bool()> aborted) {
    TVideoSource source = FileSource(fileName);
    if (!source.Read) {
        // The open by source closes the previous video first; doing it here too makes a failed
        // open leave nothing open in either case.
        Close();
        error = QStringLiteral("Cannot open file %1").arg(fileName);
        return false;
    }
    source.Aborted = std::move(aborted);
    return Open(std::move(source), limits, error);
}

bool TVideoFile::Open(TVideoSource source, const TVideoLimits& limits, QString& error) {
    Close();
    const TModule& module = Module();
    if (module.Calls == nullptr) {
        error = QStringLiteral("Video files cannot be read: %1").arg(module.Problem);
        return false;
    }
    auto impl = std::make_unique<Impl>();
    impl->decoder = module.Calls->Create();
    if (impl->decoder == nullptr) {
        error = QStringLiteral("Out of memory");
        return false;
    }
    // From here on the destructor of impl frees the decoder, also when the open below fails.
    impl->calls = module.Calls;
    if (!impl->calls->Open(impl->decoder, &source, &limits, &error))
        return false;
    impl->frameCount = impl->calls->FrameCount(impl->decoder);
    impl->rate = impl->calls->FrameRate(impl->decoder);
    impl_ = std::move(impl);
    return true;
}

void TVideoFile::Close() {
    impl_.reset();
}

bool TVideoFile::IsOpen() const {
    return impl_ != nullptr;
}

int32_t TVideoFile::FrameCount() const {
    return impl_ ? impl_->frameCount : 0;
}

int32_t TVideoFile::Width() const {
    return impl_ ? impl_->calls->Width(impl_->decoder) : 0;
}

int32_t TVideoFile::Height() const {
    return impl_ ? impl_->calls->Height(impl_->decoder) : 0;
}

double TVideoFile::FrameRate() const {
    return impl_ ? impl_->rate : 0;
}

int32_t TVideoFile::FrameDelayMs() const {
    // 25 frames per second give 40 ms; 29.97 give 33.37, rounded to 33.
    return impl_ ? static_cast<int32_t>(std::lround(1000.0 / impl_->rate)) : 0;
}

bool TVideoFile::ReadFrame(int32_t index, TVideoFrame& frame, QString& error) {
    if (!impl_) {
        error = QStringLiteral("No video is open");
        return false;
    }
    if (index < 0 || index >= impl_->frameCount) {
        error = QStringLiteral("The video has no frame %1 (it has %2)")
                    .arg(index)
                    .arg(impl_->frameCount);
        return false;
    }
    return impl_->calls->ReadFrame(impl_->decoder, index, &frame, &error);
}

int64_t TVideoFile::DecodedFrames() const {
    return impl_ ? impl_->calls->DecodedFrames(impl_->decoder) : 0;
}

bool TVideoFile::ReadFrameAt(double seconds, TVideoFrame& frame, QString& error) {
    if (!impl_) {
        error = QStringLiteral("No video is open");
        return false;
    }
    // Written as a negation so that NaN, for which each comparison is false, is refused along with
    // negative times.
    if (!(seconds >= 0)) {
        error = QStringLiteral("The time %1 is not in the video").arg(seconds);
        return false;
    }
    // A small allowance so that a time printed from a frame's start lands on that frame.
    const double at = std::floor(seconds * impl_->rate + 1e-6);
    // At 30 frames per second, 0.033333333 s gives 0.99999999, which the allowance lifts to frame
    // 1. The comparison is made in double, before the cast, so a huge or infinite time cannot
    // overflow the index.
    if (at >= impl_->frameCount) {
        error = QStringLiteral("The time %1 s is past the video's end").arg(seconds);
        return false;
    }
    return ReadFrame(static_cast<int32_t>(at), frame, error);
}

} // namespace orbipix::video
