// The video decoder module: FFmpeg behind the call table of videodecoder.h.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/video/videodecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace orbipix::video {

namespace {

constexpr int kIoBufferBytes = 64 * 1024;
// Without the demuxer's index, frames up to this many ahead are decoded forward rather than
// sought.
constexpr int32_t kForwardWithoutSeek = 12;

QString AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The demuxers that read a video from the one file given; none of them names other files or
// addresses to open (playlists, stream descriptions, concatenations are not among them).
constexpr const char* kContainers = "avi,mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mpeg,mpegts,"
                                    "mpegvideo,m4v,asf,h264,hevc,flv,ogg,ivf,mjpeg,obu";

using TClock = std::chrono::steady_clock;

// The source and the time the call now running must end by.
struct TBoundedSource {
    TVideoSource* source = nullptr;
    TClock::time_point deadline = TClock::time_point::max();

    bool Stopped() const {
        return (source->Aborted && source->Aborted()) || TClock::now() > deadline;
    }
};

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* bounded = static_cast<TBoundedSource*>(opaque);
    if (bounded->Stopped())
        return AVERROR_EXIT;
    TVideoSource* source = bounded->source;
    const int64_t got = source->Read(buffer, size);
    if (got < 0)
        return AVERROR(EIO);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t SeekSource(void* opaque, int64_t offset, int whence) {
    TVideoSource* source = static_cast<TBoundedSource*>(opaque)->source;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return source->Size();
    case SEEK_SET:
        return source->Seek(offset);
    case SEEK_END:
        return source->Seek(source->Size() + offset);
    default:
        return -1;
    }
}

// Interrupts whatever the demuxer waits for once the call's time is up.
int Interrupted(void* opaque) {
    return static_cast<const TBoundedSource*>(opaque)->Stopped() ? 1 : 0;
}

// Nothing but the file given is opened: a container that names another file or address (a
// playlist, an external track, a reference) finds it refused.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// a - b and a + b, false when they overflow.
bool Difference(int64_t a, int64_t b, int64_t& out) {
    return !__builtin_sub_overflow(a, b, &out);
}

bool Sum(int64_t a, int64_t b, int64_t& out) {
    return !__builtin_add_overflow(a, b, &out);
}

} // namespace

struct TDecoder {
    TVideoSource source;
    TBoundedSource bounded{&source};
    TVideoLimits limits;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    SwsContext* scaler = nullptr;
    SwsContext* bandScaler = nullptr; // a band's rows of the frame, when they are handed over
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    int stream = -1;
    int32_t frameCount = 0;
    AVRational rate{0, 1};
    // The index of the frame the decoder gave last (-1: none since the last rewind), so that
    // stepping forward continues instead of starting over; `decoded` holds it while haveFrame.
    int32_t lastIndex = -1;
    bool haveFrame = false;
    bool drained = false;
    // Key-frame seeks: frame n is shown at firstPts + n frame times. This holds while the frames
    // decoded from the start bear it out; once one does not (a variable rate, missing
    // timestamps), frames are only reached by decoding forward from the start.
    int64_t firstPts = AV_NOPTS_VALUE;
    bool timedByRate = true;
    int64_t decodedFrames = 0;

    ~TDecoder() { Release(); }

    void Release() {
        sws_freeContext(scaler);
        sws_freeContext(bandScaler);
        scaler = nullptr;
        av_frame_free(&decoded);
        av_packet_free(&packet);
        // Frees the decoder's worker threads, if it had any, before returning.
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    bool SizeAllowed(int64_t w, int64_t h) const {
        return w > 0 && h > 0 && w <= limits.MaxSide && h <= limits.MaxSide &&
               w * h <= limits.MaxPixels && w * h * 3 <= limits.MaxBytes;
    }

    // What is wrong with a frame size, as the user is told.
    static QString SizeFault(int64_t w, int64_t h) {
        if (w <= 0 || h <= 0)
            return QStringLiteral(
                "The video's frame size cannot be found (no frame decodes within the limits)");
        return QStringLiteral("The video's frame size %1 x %2 is too large").arg(w).arg(h);
    }

    // A call's time starts: it stops when MaxMilliseconds have passed.
    void StartCall() {
        bounded.deadline = limits.MaxMilliseconds > 0
                               ? TClock::now() + std::chrono::milliseconds(limits.MaxMilliseconds)
                               : TClock::time_point::min();
    }

    bool TimeIsUp() const { return TClock::now() > bounded.deadline; }

    // The first frame read after opening continues the opening's time.
    bool continuesOpen = false;

    QString TimeText() const {
        return QStringLiteral("The video takes too long to read (more than %1 s): the file holds "
                              "too much to decode for this frame")
            .arg(double(limits.MaxMilliseconds) / 1000.0);
    }

    bool Rewind(QString& error) {
        // The first packet of the stream; an edit list may put it before 0.
        const AVStream* st = format->streams[stream];
        const int64_t first =
            st->start_time == AV_NOPTS_VALUE ? 0 : std::min<int64_t>(st->start_time, 0);
        const int r = av_seek_frame(format, stream, first, AVSEEK_FLAG_BACKWARD);
        if (r < 0 &&
            av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE) < 0) {
            error = QStringLiteral("The video cannot be read from its start: %1").arg(AvError(r));
            return false;
        }
        avcodec_flush_buffers(decoder);
        lastIndex = -1;
        haveFrame = false;
        drained = false;
        return true;
    }

    bool Aborted() const { return bounded.Stopped(); }

    int64_t PtsOf(const AVFrame* f) const {
        return f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    }

    AVRational TimeBase() const { return format->streams[stream]->time_base; }

    // The time frame n is shown at, and the frame shown at a time, in the stream's time base;
    // AV_NOPTS_VALUE where the file's timestamps put them beyond 64 bits.
    int64_t TimeOfIndex(int64_t n) const {
        const int64_t offset = av_rescale_q(n, av_inv_q(rate), TimeBase());
        int64_t t = 0;
        if (offset == INT64_MIN || !Sum(firstPts, offset, t) || t == AV_NOPTS_VALUE)
            return AV_NOPTS_VALUE;
        return t;
    }

    int64_t IndexOfTime(int64_t pts) const {
        int64_t since = 0;
        if (!Difference(pts, firstPts, since))
            return AV_NOPTS_VALUE;
        return av_rescale_q_rnd(since, TimeBase(), av_inv_q(rate),
                                static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    }

    // The next frame in decoding from the start: counts it, and checks it against the timing.
    bool StepForward(QString& error) {
        if (!NextFrame(error))
            return false;
        ++lastIndex;
        haveFrame = true;
        const int64_t pts = PtsOf(decoded);
        if (lastIndex == 0)
            firstPts = pts;
        if (pts == AV_NOPTS_VALUE || firstPts == AV_NOPTS_VALUE || IndexOfTime(pts) != lastIndex)
            timedByRate = false;
        return true;
    }

    // Whether a key-frame seek reaches frame index sooner than what the decoder does now.
    bool WorthSeeking(int32_t index) {
        if (!timedByRate || index == 0)
            return false;
        if (lastIndex == INT32_MAX || index < lastIndex)
            return true;
        if (lastIndex < 0)
            return index > kForwardWithoutSeek;
        AVStream* st = format->streams[stream];
        // The demuxer's index names the key frame before the target: seek when it lies beyond
        // the frame the decoder stands at. Without an index, a far frame is sought.
        if (avformat_index_get_entries_count(st) > 0) {
            const int64_t target = TimeOfIndex(index), now = TimeOfIndex(lastIndex);
            if (target == AV_NOPTS_VALUE || now == AV_NOPTS_VALUE)
                return false;
            const AVIndexEntry* key =
                avformat_index_get_entry_from_timestamp(st, target, AVSEEK_FLAG_BACKWARD);
            if (key)
                return key->timestamp > now;
        }
        return index - lastIndex > kForwardWithoutSeek;
    }

    // Seeks to the key frame at or before frame index and decodes up to the frame itself. False
    // when that does not give the frame, whole and at its time (the seek landed after it, the
    // frame is missing or damaged there): the caller then decodes from the start.
    bool SeekToFrame(int32_t index, QString& error) {
        // The time of frame 0 comes from decoding it once.
        if (firstPts == AV_NOPTS_VALUE) {
            if (lastIndex != -1 && !Rewind(error))
                return false;
            if (!StepForward(error) || !timedByRate)
                return false;
            if (index == 0)
                return true;
        }
        const int64_t target = TimeOfIndex(index);
        if (target == AV_NOPTS_VALUE ||
            av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        avcodec_flush_buffers(decoder);
        drained = false;
        haveFrame = false;
        lastIndex = INT32_MAX;
        while (NextFrame(error)) {
            const int64_t pts = PtsOf(decoded);
            if (pts == AV_NOPTS_VALUE)
                return false;
            const int64_t at = IndexOfTime(pts);
            if (at == AV_NOPTS_VALUE || at > index)
                return false;
            if (at == index) {
                const bool whole =
                    !(decoded->flags & AV_FRAME_FLAG_CORRUPT) && decoded->decode_error_flags == 0;
                if (!whole)
                    return false;
                lastIndex = index;
                haveFrame = true;
                return true;
            }
        }
        return false;
    }

    // Decodes the next frame into `decoded`; false at the end (error empty) or on a fault.
    bool NextFrame(QString& error) {
        for (;;) {
            const int got = avcodec_receive_frame(decoder, decoded);
            if (got == 0) {
                ++decodedFrames;
                return true;
            }
            if (got == AVERROR_EOF)
                return false;
            if (got != AVERROR(EAGAIN)) {
                error = QStringLiteral("The video is damaged: %1").arg(AvError(got));
                return false;
            }
            if (drained)
                return false;
            if (Aborted()) {
                error = TimeIsUp() ? TimeText() : QStringLiteral("The frame read was stopped");
                return false;
            }
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                if (Aborted()) {
                    error = TimeIsUp() ? TimeText() : QStringLiteral("The frame read was stopped");
                    return false;
                }
                if (read != AVERROR_EOF && format->pb && format->pb->error < 0) {
                    error = QStringLiteral("The video file cannot be read: %1").arg(AvError(read));
                    return false;
                }
                drained = true;
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            if (packet->stream_index == stream) {
                const int sent = avcodec_send_packet(decoder, packet);
                // A damaged packet is skipped as a player would; the frame count then tells
                // whether the frame asked for still comes.
                (void)sent;
            }
            av_packet_unref(packet);
        }
    }

    bool Convert(TVideoFrame& frame, QString& error) {
        const int w = decoded->width, h = decoded->height;
        if (!SizeAllowed(w, h)) {
            error = SizeFault(w, h);
            return false;
        }
        // The full-range ("J") formats are their plain twins with the range set apart.
        AVPixelFormat source = static_cast<AVPixelFormat>(decoded->format);
        bool fullRange = decoded->color_range == AVCOL_RANGE_JPEG;
        for (const auto& [j, plain] : {std::pair{AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P},
                                       std::pair{AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
                                       std::pair{AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P},
                                       std::pair{AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P}})
            if (source == j) {
                source = plain;
                fullRange = true;
            }
        scaler = sws_getCachedContext(scaler, w, h, source, w, h, AV_PIX_FMT_BGR24, SWS_BICUBIC,
                                      nullptr, nullptr, nullptr);
        if (!scaler) {
            error = QStringLiteral("The video's pixel format cannot be converted");
            return false;
        }
        // The matrix the stream names (BT.601 when it names none), as players take it.
        const int space =
            decoded->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : decoded->colorspace;
        const int* table = sws_getCoefficients(space);
        sws_setColorspaceDetails(scaler, table, fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        frame.Width = w;
        frame.Height = h;
        frame.Written = false;
        uint8_t* first = nullptr;
        int64_t stride = 0;
        if (frame.Prepare && !frame.Prepare(w, h, first, stride)) {
            error = QStringLiteral("Not enough memory for a %1 x %2 frame").arg(w).arg(h);
            return false;
        }
        if (first == nullptr && frame.Band) {
            const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(source);
            if (desc != nullptr && !(desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                                                    AV_PIX_FMT_FLAG_BITSTREAM)))
                return ConvertInBands(frame, source, *desc, table, fullRange, error);
        }
        if (first == nullptr || stride < -INT_MAX || stride > INT_MAX ||
            std::abs(stride) < int64_t(w) * 3) {
            frame.Pixels.assign(static_cast<size_t>(w) * h * 3, 0);
            first = frame.Pixels.data();
            stride = int64_t(w) * 3;
        } else {
            frame.Pixels.clear();
            frame.Pixels.shrink_to_fit();
            frame.Written = true;
        }
        uint8_t* planes[4] = {first, nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(stride), 0, 0, 0};
        if (sws_scale(scaler, decoded->data, decoded->linesize, 0, h, planes, strides) != h) {
            error = QStringLiteral("The video frame could not be converted");
            return false;
        }
        return true;
    }

    // The frame converted a band of rows at a time, each band handed to frame.Band: a band is
    // converted as a picture of its own, its chroma rows those of its luma rows.
    bool ConvertInBands(TVideoFrame& frame, AVPixelFormat source, const AVPixFmtDescriptor& desc,
                        const int* table, bool fullRange, QString& error) {
        constexpr int kBandRows = 16;
        const int w = decoded->width, h = decoded->height;
        const int unit = 1 << desc.log2_chroma_h;
        const int band = std::max(unit, kBandRows / unit * unit);
        // The planes of the colour components when they are subsampled.
        const bool yuv = !(desc.flags & AV_PIX_FMT_FLAG_RGB) && desc.nb_components >= 3;
        const auto subsampled = [&](int plane) {
            return yuv && plane != desc.comp[0].plane &&
                   (plane == desc.comp[1].plane || plane == desc.comp[2].plane);
        };
        std::vector<uint8_t> rows(static_cast<size_t>(w) * 3 * std::min(band, h));
        for (int top = 0; top < h; top += band) {
            const int count = std::min(band, h - top);
            bandScaler =
                sws_getCachedContext(bandScaler, w, count, source, w, count, AV_PIX_FMT_BGR24,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (!bandScaler) {
                error = QStringLiteral("The video's pixel format cannot be converted");
                return false;
            }
            sws_setColorspaceDetails(bandScaler, table, fullRange ? 1 : 0,
                                     sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
            const uint8_t* in[4] = {};
            int inStrides[4] = {};
            for (int p = 0; p < 4 && decoded->data[p] != nullptr; ++p) {
                const int row = subsampled(p) ? top >> desc.log2_chroma_h : top;
                in[p] = decoded->data[p] + ptrdiff_t(row) * decoded->linesize[p];
                inStrides[p] = decoded->linesize[p];
            }
            uint8_t* out[4] = {rows.data(), nullptr, nullptr, nullptr};
            const int outStrides[4] = {w * 3, 0, 0, 0};
            if (sws_scale(bandScaler, in, inStrides, 0, count, out, outStrides) != count) {
                error = QStringLiteral("The video frame could not be converted");
                return false;
            }
            if (!frame.Band(top, count, rows.data())) {
                error = QStringLiteral("Not enough memory for a %1 x %2 frame").arg(w).arg(h);
                return false;
            }
        }
        frame.Pixels.clear();
        frame.Written = true;
        return true;
    }

    int32_t CountFrames() {
        int64_t count = 0;
        while (!Aborted() && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream)
                ++count;
            av_packet_unref(packet);
        }
        return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
    }
};

namespace {

bool OpenDecoder(TDecoder& d, TVideoSource&& source, const TVideoLimits& limits, QString& error) {
    // Faults reach the caller as messages; the libraries' own log would only add noise on the
    // program's error output.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    d.source = std::move(source);
    d.limits = limits;
    d.StartCall();
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer) {
        error = QStringLiteral("Out of memory");
        return false;
    }
    d.io =
        avio_alloc_context(buffer, kIoBufferBytes, 0, &d.bounded, ReadPacket, nullptr, SeekSource);
    if (!d.io) {
        av_free(buffer);
        error = QStringLiteral("Out of memory");
        return false;
    }
    d.format = avformat_alloc_context();
    if (!d.format) {
        error = QStringLiteral("Out of memory");
        return false;
    }
    d.format->pb = d.io;
    d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The file given is the only one read: no other is opened, no protocol but a file's is
    // allowed, and only the demuxers of video files read it.
    d.format->io_open = RefuseOpen;
    d.format->interrupt_callback = {Interrupted, &d.bounded};
    // The kind of file is found first, so that one of another kind is told apart from damage.
    const AVInputFormat* kind = nullptr;
    if (const int r = av_probe_input_buffer2(d.io, &kind, "", nullptr, 0, 0); r < 0 || !kind) {
        error = d.TimeIsUp() ? d.TimeText()
                             : QStringLiteral("Not a video file the program can read: %1")
                                   .arg(AvError(r < 0 ? r : AVERROR_INVALIDDATA));
        return false;
    }
    if (av_match_list(kind->name, kContainers, ',') <= 0) {
        error = QStringLiteral("Not a video file the program can read: the file is %1 (\"%2\"), "
                               "which is not read")
                    .arg(QString::fromUtf8(kind->long_name ? kind->long_name : kind->name),
                         QString::fromUtf8(kind->name));
        return false;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kContainers, 0);
    const int opened = avformat_open_input(&d.format, nullptr, kind, &options);
    av_dict_free(&options);
    if (opened < 0) {
        // The context is freed by the failed open.
        d.format = nullptr;
        error =
            d.TimeIsUp()
                ? d.TimeText()
                : QStringLiteral("Not a video file the program can read: %1").arg(AvError(opened));
        return false;
    }
    // A size the container declares is checked before any frame is decoded to probe the
    // streams, and the probing decoders are held to the same bound.
    const QByteArray maxPixels =
        QByteArray::number(std::min<int64_t>({limits.MaxPixels, limits.MaxBytes / 3, INT_MAX}));
    // Freed on every way out, a refused stream size included.
    struct TProbeOptions {
        std::vector<AVDictionary*> Each;
        ~TProbeOptions() {
            for (AVDictionary*& o : Each)
                av_dict_free(&o);
        }
    } probeOptions{std::vector<AVDictionary*>(d.format->nb_streams, nullptr)};
    std::vector<AVDictionary*>& probe = probeOptions.Each;
    for (unsigned i = 0; i < d.format->nb_streams; ++i) {
        const AVCodecParameters* par = d.format->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->width > 0 && par->height > 0 &&
            !d.SizeAllowed(par->width, par->height)) {
            error = TDecoder::SizeFault(par->width, par->height);
            return false;
        }
        av_dict_set(&probe[i], "max_pixels", maxPixels.constData(), 0);
    }
    const int found = avformat_find_stream_info(d.format, probe.empty() ? nullptr : probe.data());
    if (found < 0) {
        error = d.TimeIsUp() ? d.TimeText()
                             : QStringLiteral("The video file is damaged: %1").arg(AvError(found));
        return false;
    }
    if (d.TimeIsUp()) {
        error = d.TimeText();
        return false;
    }
    const AVCodec* codec = nullptr;
    d.stream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (d.stream < 0 || !codec) {
        error = d.stream == AVERROR_DECODER_NOT_FOUND
                    ? QStringLiteral("The video's coding cannot be decoded")
                    : QStringLiteral("The file holds no video");
        return false;
    }
    AVStream* st = d.format->streams[d.stream];
    if (!d.SizeAllowed(st->codecpar->width, st->codecpar->height)) {
        error = TDecoder::SizeFault(st->codecpar->width, st->codecpar->height);
        return false;
    }
    AVRational rate = st->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = st->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) {
        error = QStringLiteral("The video has no frame rate");
        return false;
    }
    d.rate = rate;
    d.decoder = avcodec_alloc_context3(codec);
    d.packet = av_packet_alloc();
    d.decoded = av_frame_alloc();
    if (!d.decoder || !d.packet || !d.decoded) {
        error = QStringLiteral("Out of memory");
        return false;
    }
    avcodec_parameters_to_context(d.decoder, st->codecpar);
    // One thread: decoding happens within the calls, and nothing runs after them.
    d.decoder->thread_count = 1;
    d.decoder->thread_type = 0;
    d.decoder->max_pixels = std::min<int64_t>({limits.MaxPixels, limits.MaxBytes / 3, INT_MAX});
    if (const int r = avcodec_open2(d.decoder, codec, nullptr); r < 0) {
        error = QStringLiteral("The video's decoder cannot start: %1").arg(AvError(r));
        return false;
    }
    // Right after the probe the demuxer stands at the start with its probed packets kept:
    // reading on from there needs no seek, which some demuxers make imprecise.
    if (st->nb_frames > 0) {
        d.frameCount = static_cast<int32_t>(std::min<int64_t>(st->nb_frames, INT32_MAX));
    } else {
        d.frameCount = d.CountFrames();
        if (d.TimeIsUp()) {
            error = d.TimeText();
            return false;
        }
        if (!d.Rewind(error))
            return false;
    }
    if (d.frameCount <= 0) {
        error = QStringLiteral("The video holds no frames");
        return false;
    }
    d.continuesOpen = true;
    return true;
}

// The index is in range (the front checks it).
bool ReachFrame(TDecoder& d, int32_t index, TVideoFrame& frame, QString& error) {
    if (!d.continuesOpen)
        d.StartCall();
    d.continuesOpen = false;
    // The frame is held by `decoded` until the next one is decoded.
    if (index == d.lastIndex && d.haveFrame)
        return d.Convert(frame, error);
    if (d.WorthSeeking(index)) {
        if (d.SeekToFrame(index, error))
            return d.Convert(frame, error);
        if (d.Aborted()) {
            d.lastIndex = INT32_MAX;
            return false;
        }
        // The seek did not give the frame: from the start, as without one.
        error.clear();
        d.lastIndex = INT32_MAX;
    }
    if (index <= d.lastIndex && !d.Rewind(error))
        return false;
    while (d.lastIndex < index) {
        if (!d.StepForward(error)) {
            if (error.isEmpty())
                error = QStringLiteral("The video ends before frame %1: the file is damaged or "
                                       "cut short")
                            .arg(index);
            // The decoder's place is unknown now: the next read starts over.
            d.lastIndex = INT32_MAX;
            d.haveFrame = false;
            return false;
        }
    }
    return d.Convert(frame, error);
}

// A frame far behind its key frame (one key frame for a whole film) is not reached within the
// time: the message says which frame, rather than that the file is slow.
bool ReadDecoderFrame(TDecoder& d, int32_t index, TVideoFrame& frame, QString& error) {
    if (ReachFrame(d, index, frame, error))
        return true;
    if (d.TimeIsUp() && error == d.TimeText())
        error = QStringLiteral("Frame %1 of the video could not be reached within %2 s: too many "
                               "frames before it must be decoded first")
                    .arg(index)
                    .arg(double(d.limits.MaxMilliseconds) / 1000.0);
    return false;
}

const TDecoder& Of(const void* decoder) {
    return *static_cast<const TDecoder*>(decoder);
}

TDecoder& Of(void* decoder) {
    return *static_cast<TDecoder*>(decoder);
}

} // namespace

} // namespace orbipix::video

extern "C" __attribute__((visibility("default"))) const orbipix::video::TVideoDecoderCalls*
OrbipixVideoDecoderCalls() {
    using namespace orbipix::video;
    static const TVideoDecoderCalls calls{
        kVideoDecoderVersion,
        []() -> void* { return new TDecoder; },
        [](void* decoder) { delete static_cast<TDecoder*>(decoder); },
        [](void* decoder, TVideoSource* source, const TVideoLimits* limits, QString* error) {
            return OpenDecoder(Of(decoder), std::move(*source), *limits, *error);
        },
        [](const void* decoder) { return Of(decoder).frameCount; },
        [](const void* decoder) {
            const TDecoder& d = Of(decoder);
            return int32_t(d.format->streams[d.stream]->codecpar->width);
        },
        [](const void* decoder) {
            const TDecoder& d = Of(decoder);
            return int32_t(d.format->streams[d.stream]->codecpar->height);
        },
        [](const void* decoder) { return av_q2d(Of(decoder).rate); },
        [](void* decoder, int32_t index, TVideoFrame* frame, QString* error) {
            return ReadDecoderFrame(Of(decoder), index, *frame, *error);
        },
        [](const void* decoder) { return Of(decoder).decodedFrames; },
    };
    return &calls;
}
