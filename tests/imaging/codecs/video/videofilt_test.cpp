// Frames of videos made here by the ffmpeg program: every frame carries its number as a bar code,
// and the frame the program reads must equal the one ffmpeg's own frame selection extracts.
#include <cstdlib>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include "imaging/codecs/video/videofilt.h"
#include "imaging/codecs/video/videograbber.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/imagoio.h"
#include "iotestsupport.h"
#include "platform/video/videofile.h"
#include "toolframe.h"

namespace orbipix {
namespace {

constexpr int kW = 64, kH = 48, kFrames = 30;

// Eight stripes of 8 pixels across the top two thirds: white for a set bit, the highest bit at
// the left. Below them a red block left and a blue block right tell the sides and rows apart.
std::vector<uint8_t> MakeFrameRGB(int n) {
    std::vector<uint8_t> p(size_t(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* q = &p[(size_t(y) * kW + x) * 3];
            if (y < 32) {
                const uint8_t v = (n >> (7 - x / 8)) & 1 ? 255 : 0;
                q[0] = q[1] = q[2] = v;
            } else if (x < 32) {
                q[0] = 220, q[1] = 30, q[2] = 30;
            } else {
                q[0] = 30, q[1] = 40, q[2] = 200;
            }
        }
    return p;
}

// The number a frame (rows of RGB, or of RGBA with step 4) carries.
int ReadBarCode(const uint8_t* pixels, int step) {
    int n = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const uint8_t* q = pixels + (size_t(16) * kW + bit * 8 + 4) * step;
        n = n * 2 + ((q[0] + q[1] + q[2]) / 3 > 128 ? 1 : 0);
    }
    return n;
}

QStringList Args(std::initializer_list<const char*> texts) {
    QStringList out;
    for (const char* t : texts)
        out << QString::fromLatin1(t);
    return out;
}

QString Ffmpeg() {
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

struct TClip {
    const char* name;
    QStringList codec;
};

class VideoFramesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (Ffmpeg().isEmpty())
            return;
        dir_ = new QTemporaryDir;
        QFile raw(dir_->filePath(QStringLiteral("frames.rgb")));
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
        for (int n = 0; n < kFrames; ++n) {
            const auto f = MakeFrameRGB(n);
            raw.write(reinterpret_cast<const char*>(f.data()), qint64(f.size()));
        }
        raw.close();
        QByteArray encoders;
        test::RunTool(Ffmpeg(), {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")},
                      &encoders);
        // H.264 where Debian's build has the encoder, else MPEG-4 part 2 in the same container;
        // a key frame every 10th frame exactly.
        const QStringList mp4 = encoders.contains("libx264")
                                    ? Args({"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "10",
                                            "-bf", "2", "-sc_threshold", "0"})
                                    : Args({"-c:v", "mpeg4", "-q:v", "2", "-g", "10", "-bf", "2",
                                            "-sc_threshold", "0"});
        clips_ = {
            {"clip.avi", Args({"-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p"})},
            {"clip.mp4", mp4},
            {"clip.webm", Args({"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-b:v", "0", "-crf",
                                "15", "-g", "10", "-deadline", "realtime", "-cpu-used", "8"})},
        };
        for (const TClip& clip : clips_) {
            QStringList args = Args({"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
                                     "-pix_fmt", "rgb24", "-s", "64x48", "-r", "25", "-i"});
            args << raw.fileName() << clip.codec << dir_->filePath(QString::fromLatin1(clip.name));
            ASSERT_TRUE(test::RunTool(Ffmpeg(), args)) << clip.name;
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(dir_, nullptr) << "the ffmpeg program (ffmpeg) is needed"; }

    static QString Path(const char* name) { return dir_->filePath(QString::fromLatin1(name)); }

    // Frame n as ffmpeg's frame selection extracts it, as RGB rows.
    static std::vector<uint8_t> FfmpegFrame(const QString& video, int n) {
        const QString out = dir_->filePath(QStringLiteral("ref.rgb"));
        QFile::remove(out);
        const bool ok = test::RunTool(
            Ffmpeg(),
            Args({"-hide_banner", "-loglevel", "error", "-y", "-i"})
                << video << QStringLiteral("-vf") << QStringLiteral("select=eq(n\\,%1)").arg(n)
                << Args({"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24"}) << out);
        return ok ? test::ReadWholeFile(out) : std::vector<uint8_t>{};
    }

    static inline QTemporaryDir* dir_ = nullptr;
    static inline std::vector<TClip> clips_;
};

struct TToolRun {
    int exit = -1;
    QString out, err;
    std::vector<uint8_t> rgba;
};

TToolRun Decode(const QString& video, int index, const QString& pam) {
    TToolRun r;
    QTextStream out(&r.out), err(&r.err);
    r.exit = tool::RunTool(QStringList{QStringLiteral("decode"), video, pam,
                                       QStringLiteral("--index"), QString::number(index)},
                           out, err);
    out.flush();
    err.flush();
    const auto bytes = test::ReadWholeFile(pam);
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("ENDHDR\n");
    if (r.exit == 0 && at != std::string::npos)
        r.rgba.assign(bytes.begin() + at + 7, bytes.end());
    return r;
}

TEST_F(VideoFramesTest, ToolFramesEqualFfmpegSelection) {
    for (const TClip& clip : clips_) {
        const QString video = Path(clip.name);
        for (const int n : {0, 1, 13, 12, kFrames - 1}) {
            SCOPED_TRACE(std::string(clip.name) + " frame " + std::to_string(n));
            const QString pam = dir_->filePath(QStringLiteral("out.pam"));
            QFile::remove(pam);
            const TToolRun r = Decode(video, n, pam);
            ASSERT_EQ(r.exit, 0) << r.err.toStdString();
            EXPECT_EQ(r.out.trimmed(), QStringLiteral("64 48 ie24RGB 15 %1").arg(kFrames));
            ASSERT_EQ(r.rgba.size(), size_t(kW) * kH * 4);
            EXPECT_EQ(ReadBarCode(r.rgba.data(), 4), n);
            const auto ref = FfmpegFrame(video, n);
            ASSERT_EQ(ref.size(), size_t(kW) * kH * 3);
            int worst = 0;
            for (size_t i = 0; i < size_t(kW) * kH; ++i)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(int(r.rgba[i * 4 + c]) - int(ref[i * 3 + c])));
            // Both sides convert the same decoded planes; only the scaler's rounding may differ.
            EXPECT_LE(worst, 3);
            EXPECT_EQ(r.rgba[(size_t(40) * kW + 8) * 4], ref[(size_t(40) * kW + 8) * 3]);
        }
    }
}

TToolRun Info(const QStringList& args) {
    TToolRun r;
    QTextStream out(&r.out), err(&r.err);
    r.exit = tool::RunTool(QStringList{QStringLiteral("info")} << args, out, err);
    out.flush();
    err.flush();
    return r;
}

// `info` describes a video from its parameters alone, found by the file's extension.
TEST_F(VideoFramesTest, ToolInfoDescribesTheVideo) {
    for (const TClip& clip : clips_) {
        SCOPED_TRACE(clip.name);
        const TToolRun r = Info({Path(clip.name), QStringLiteral("--index"), QStringLiteral("29")});
        ASSERT_EQ(r.exit, 0) << r.err.toStdString();
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const char* line :
             {"FILETYPE=15", "WIDTH=64", "HEIGHT=48", "BITSPERSAMPLE=8", "SAMPLESPERPIXEL=3",
              "DPIX=96", "DPIY=96", "IMAGECOUNT=30", "IMAGEINDEX=29", "MEDIAFILE_FRAMECOUNT=30",
              "MEDIAFILE_FRAMEDELAYTIME=4"})
            EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line << "\n"
                                                                   << r.out.toStdString();
    }
    const TToolRun past =
        Info({Path("clip.webm"), QStringLiteral("--index"), QStringLiteral("30")});
    EXPECT_EQ(past.exit, 1);
    EXPECT_EQ(past.err.trimmed(), QStringLiteral("The video has no frame 30 (it has 30)"));
}

// FFmpeg's libraries are not among those every start of a program loads (they cost tens of
// milliseconds): this test program, which links the whole video path, needs none of them, and
// they are mapped once the first video opens.
TEST_F(VideoFramesTest, DecoderLibrariesLoadWithTheFirstVideo) {
    // Our own executable by its path (readelf would read its own through /proc/self/exe).
    QByteArray needed;
    ASSERT_TRUE(test::RunTool(
        QStringLiteral("readelf"),
        {QStringLiteral("-d"), QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()},
        &needed));
    EXPECT_TRUE(needed.contains("(NEEDED)")) << needed.toStdString();
    EXPECT_FALSE(needed.contains("libavcodec")) << needed.toStdString();
    EXPECT_FALSE(needed.contains("libavformat")) << needed.toStdString();

    video::TVideoFile file;
    QString error;
    ASSERT_TRUE(file.Open(Path("clip.avi"), {100000, int64_t{1} << 30}, error))
        << error.toStdString();
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_TRUE(maps.readAll().contains("libavcodec"));
}

TEST_F(VideoFramesTest, FramesByIndexAndTimeInAnyOrder) {
    for (const TClip& clip : clips_) {
        SCOPED_TRACE(clip.name);
        video::TVideoFile file;
        QString error;
        ASSERT_TRUE(file.Open(Path(clip.name), {100000, int64_t{1} << 30}, error))
            << error.toStdString();
        EXPECT_EQ(file.FrameCount(), kFrames);
        EXPECT_EQ(file.FrameDelayMs(), 40);
        EXPECT_EQ(file.Width(), kW);
        EXPECT_EQ(file.Height(), kH);
        video::TVideoFrame frame;
        // Forward, backward (a rewind), the same one twice, then forward again.
        for (const int n : {5, 6, 20, 3, 3, 29, 0}) {
            ASSERT_TRUE(file.ReadFrame(n, frame, error)) << n << error.toStdString();
            ASSERT_EQ(frame.Pixels.size(), size_t(kW) * kH * 3);
            EXPECT_EQ(ReadBarCode(frame.Pixels.data(), 3), n);
            // Blue-green-red: the lower left block is red.
            const uint8_t* red = &frame.Pixels[(size_t(40) * kW + 8) * 3];
            EXPECT_GT(red[2], 150);
            EXPECT_LT(red[0], 100);
        }
        // Times: a frame is shown from n / 25 s until the next one.
        for (const auto& [seconds, n] : std::vector<std::pair<double, int>>{
                 {0.0, 0}, {0.039, 0}, {0.04, 1}, {0.5, 12}, {0.51, 12}, {1.19, 29}}) {
            ASSERT_TRUE(file.ReadFrameAt(seconds, frame, error)) << seconds;
            EXPECT_EQ(ReadBarCode(frame.Pixels.data(), 3), n) << seconds;
        }
        EXPECT_FALSE(file.ReadFrameAt(1.2, frame, error));
        EXPECT_TRUE(error.contains(QStringLiteral("past the video's end"))) << error.toStdString();
        EXPECT_FALSE(file.ReadFrame(kFrames, frame, error));
        EXPECT_EQ(error, QStringLiteral("The video has no frame 30 (it has 30)"));
    }
}

// A far frame is reached from the key frame before it (every 10th frame here; every frame of
// the MJPEG clip), not by decoding all the frames on the way; a step back does not start over.
TEST_F(VideoFramesTest, FarFramesAreSoughtFromTheKeyFrameBefore) {
    struct TStep {
        int index;
        int mostDecoded; // frames decoded for this read at most
    };
    for (const TClip& clip : clips_) {
        SCOPED_TRACE(clip.name);
        video::TVideoFile file;
        QString error;
        ASSERT_TRUE(file.Open(Path(clip.name), {100000, int64_t{1} << 30}, error));
        video::TVideoFrame frame;
        // Frame 25 right after the open: frame 0 for the timing, then 20 to 25 (a B-frame or
        // two may come out on the way); 21 from 20; 29 from 21 forward; 2 from 0.
        for (const TStep step : {TStep{25, 9}, TStep{21, 4}, TStep{29, 8}, TStep{2, 4}}) {
            const int64_t before = file.DecodedFrames();
            ASSERT_TRUE(file.ReadFrame(step.index, frame, error)) << error.toStdString();
            EXPECT_EQ(ReadBarCode(frame.Pixels.data(), 3), step.index);
            EXPECT_LE(file.DecodedFrames() - before, step.mostDecoded) << step.index;
        }
    }
}

TEST_F(VideoFramesTest, IoComponentGivesFrameCountAndDelay) {
    TImagoIO io;
    io.IOParams().SetImageIndex(7);
    io.LoadFromFile(Path("clip.avi"));
    ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    const TIOParamsVals& p = io.IOParams();
    EXPECT_EQ(p.FileType, ioAVI);
    EXPECT_EQ(p.AVI_FrameCount, kFrames);
    EXPECT_EQ(p.MEDIAFILE_FrameCount, kFrames);
    EXPECT_EQ(p.AVI_FrameDelayTime, 40);
    EXPECT_EQ(p.MEDIAFILE_FrameDelayTime, 4);
    EXPECT_EQ(p.Width, kW);
    EXPECT_EQ(p.Height, kH);
    TIEBitmap& b = *io.TargetBitmap();
    ASSERT_EQ(b.PixelFormat(), ie24RGB);
    ASSERT_EQ(b.Width(), kW);
    std::vector<uint8_t> bgr;
    for (int y = 0; y < kH; ++y)
        bgr.insert(bgr.end(), b.Scanline(y), b.Scanline(y) + kW * 3);
    EXPECT_EQ(ReadBarCode(bgr.data(), 3), 7);
}

int BarCodeOf(TIEBitmap& b) {
    std::vector<uint8_t> bgr;
    for (int y = 0; y < b.Height(); ++y)
        bgr.insert(bgr.end(), b.Scanline(y), b.Scanline(y) + b.Width() * 3);
    return b.Width() == kW && b.Height() == kH ? ReadBarCode(bgr.data(), 3) : -1;
}

// An AVI named as something else is found by its content, as pictures are.
TEST_F(VideoFramesTest, AnAviUnderAnotherNameIsFoundByItsContent) {
    const QString renamed = Path("clip.dat");
    QFile::remove(renamed);
    ASSERT_TRUE(QFile::copy(Path("clip.avi"), renamed));
    TImagoIO io;
    io.IOParams().SetImageIndex(5);
    io.LoadFromFileAuto(renamed);
    ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    EXPECT_EQ(io.IOParams().FileType, ioAVI);
    EXPECT_EQ(BarCodeOf(*io.TargetBitmap()), 5);
    TImagoIO params;
    params.ParamsFromFile(renamed);
    EXPECT_EQ(params.IOParams().FileType, ioAVI);
    EXPECT_EQ(params.IOParams().ImageCount, kFrames);
}

// The component's two open video files, each read frame by frame; what each sets, and the
// failures that leave the picture as it was.
TEST_F(VideoFramesTest, IoComponentKeepsVideoFilesOpenForFrames) {
    struct TKind {
        const char* name;
        std::function<int32_t(TImagoIO&, const QString&)> open;
        std::function<void(TImagoIO&, int32_t)> load;
        std::function<void(TImagoIO&)> close;
        std::function<bool(TImagoIO&)> isOpen;
    };
    const TKind kinds[] = {
        {"AVI", &TImagoIO::OpenAVIFile, &TImagoIO::LoadFrameFromAVI, &TImagoIO::CloseAVIFile,
         &TImagoIO::IsAVIFileOpen},
        {"media", &TImagoIO::OpenMediaFile, &TImagoIO::LoadFrameFromMediaFile,
         &TImagoIO::CloseMediaFile, &TImagoIO::IsMediaFileOpen},
    };
    for (const TKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const bool avi = std::string(kind.name) == "AVI";
        TImagoIO io;
        QSignalSpy newFrames(&io, &TImagoIO::DShowNewFrame);
        QSignalSpy events(&io, &TImagoIO::DShowEvent);
        QSignalSpy finished(&io, &TImagoIO::WorkFinished);
        const TIOParamsVals& p = io.IOParams();
        // Any video the platform reads, not only AVI files.
        ASSERT_EQ(kind.open(io, Path("clip.mp4")), kFrames) << io.ErrorText().toStdString();
        EXPECT_TRUE(kind.isOpen(io));
        EXPECT_EQ(avi ? p.AVI_FrameCount : p.MEDIAFILE_FrameCount, kFrames);
        EXPECT_EQ(p.FileName, Path("clip.mp4"));
        EXPECT_EQ(p.FileType, ioUnknown);
        for (const int n : {12, 3}) {
            kind.load(io, n);
            ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
            EXPECT_EQ(BarCodeOf(*io.TargetBitmap()), n);
        }
        if (avi) {
            EXPECT_EQ(p.AVI_FrameDelayTime, 40);
            EXPECT_EQ(p.Width, kW);
            EXPECT_EQ(p.BitsPerSample, 8);
            EXPECT_EQ(p.SamplesPerPixel, 3);
            EXPECT_EQ(finished.count(), 2);
        } else {
            EXPECT_EQ(p.MEDIAFILE_FrameDelayTime, 4);
            EXPECT_DOUBLE_EQ(io.MediaFileFrameDelay(), 4.0);
            EXPECT_EQ(p.ImageIndex, 3);
            EXPECT_EQ(newFrames.count(), 2);
            ASSERT_EQ(events.count(), 1);
            EXPECT_EQ(events.at(0).at(0).toInt(), TImagoIO::kDShowReady);
            EXPECT_EQ(finished.count(), 0);
        }
        // Past the end: an error, and the picture of frame 3 stays.
        kind.load(io, kFrames);
        EXPECT_TRUE(io.AbortFlag());
        EXPECT_EQ(io.ErrorText(), QStringLiteral("The video has no frame 30 (it has 30)"));
        EXPECT_EQ(BarCodeOf(*io.TargetBitmap()), 3);
        if (!avi) {
            EXPECT_EQ(events.last().at(0).toInt(), TImagoIO::kDShowFrameFailed);
        }
        kind.close(io);
        EXPECT_FALSE(kind.isOpen(io));
        kind.load(io, 1);
        EXPECT_TRUE(io.AbortFlag());
        EXPECT_EQ(io.ErrorText(), QStringLiteral("No video file is open"));
        EXPECT_EQ(kind.open(io, Path("junk-missing.avi")), 0);
        EXPECT_TRUE(io.AbortFlag());
        EXPECT_FALSE(io.ErrorText().isEmpty());
        EXPECT_FALSE(kind.isOpen(io));
    }
}

// A view that records the grabber notices it is handed.
class NoticeView : public QObject, public TIOViewTarget {
public:
    QObject* ViewObject() override { return this; }
    TIEBitmap* GetIEBitmap() override { return &image; }
    void SetDpiX(int32_t) override {}
    void SetDpiY(int32_t) override {}
    int32_t DpiX() override { return 0; }
    int32_t DpiY() override { return 0; }
    TColor Background() override { return 0; }
    void Update() override {}
    void ImageChange() override {}
    void PostDShowNewFrame(QObject* grabber) override {
        // The frame is in the view's picture by the time it is told.
        noticed.push_back({grabber, true, BarCodeOf(image)});
    }
    void PostDShowEvent(QObject* grabber) override { noticed.push_back({grabber, false, -1}); }

    struct TNotice {
        QObject* grabber;
        bool newFrame;
        int shown;
    };
    TIEBitmap image;
    std::vector<TNotice> noticed;
};

// In asynchronous mode a media frame is read on the IO thread while the caller goes on; the
// notices come on the component's thread once the frame is in the view's picture.
TEST_F(VideoFramesTest, QueuedMediaFramesNotifyTheViewOnceShown) {
    NoticeView view;
    TImagoIO io;
    io.SetAttachedImago(&view);
    io.Asynchronous = true;
    QSignalSpy newFrames(&io, &TImagoIO::DShowNewFrame);
    ASSERT_EQ(io.OpenMediaFile(Path("clip.webm")), kFrames);
    TIEVideoGrabber* grabber = io.GetDirectShow();
    ASSERT_TRUE(grabber->property("Connected").toBool());
    for (const int n : {27, 4}) {
        io.LoadFrameFromMediaFile(n);
        ASSERT_TRUE(newFrames.wait(20000)) << n;
        EXPECT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
        EXPECT_EQ(BarCodeOf(view.image), n);
    }
    ASSERT_EQ(view.noticed.size(), 3u);
    EXPECT_FALSE(view.noticed[0].newFrame); // opened
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(view.noticed[i].grabber, grabber);
        EXPECT_TRUE(view.noticed[i].newFrame);
        EXPECT_EQ(view.noticed[i].shown, i == 1 ? 27 : 4);
    }
    // AVI frames are queued too; their end is the work-finished notice.
    QSignalSpy finished(&io, &TImagoIO::WorkFinished);
    ASSERT_EQ(io.OpenAVIFile(Path("clip.avi")), kFrames);
    io.LoadFrameFromAVI(17);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(BarCodeOf(view.image), 17);
    io.CloseMediaFile();
    EXPECT_FALSE(io.IsMediaFileOpen());
}

TEST_F(VideoFramesTest, DamagedFilesFailWithAMessage) {
    struct TCase {
        const char* source;
        double keep; // the share of the file that is kept
        const char* name;
    };
    for (const TCase& c : {TCase{"clip.avi", 0.5, "cut.avi"}, TCase{"clip.mp4", 0.5, "cut.mp4"},
                           TCase{"clip.webm", 0.5, "cut.webm"}, TCase{"clip.avi", 0.01, "head.avi"},
                           TCase{"clip.mp4", 0.02, "head.mp4"}}) {
        SCOPED_TRACE(c.name);
        const auto whole = test::ReadWholeFile(Path(c.source));
        QFile cut(Path(c.name));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(reinterpret_cast<const char*>(whole.data()), qint64(whole.size() * c.keep));
        cut.close();
        // The last frame is not in the file: reading it fails and says so, whether the file
        // still opens or not.
        const TToolRun r = Decode(cut.fileName(), kFrames - 1, Path("cut.pam"));
        EXPECT_NE(r.exit, 0);
        EXPECT_FALSE(r.err.trimmed().isEmpty());
        video::TVideoFile file;
        QString error;
        video::TVideoFrame frame;
        if (file.Open(cut.fileName(), {100000, int64_t{1} << 30}, error)) {
            EXPECT_FALSE(file.ReadFrame(kFrames - 1, frame, error));
            // The frames that are there still come after a failed read.
            ASSERT_TRUE(file.ReadFrame(0, frame, error)) << error.toStdString();
            EXPECT_EQ(ReadBarCode(frame.Pixels.data(), 3), 0);
        }
        EXPECT_FALSE(error.isEmpty());
    }
    QFile junk(Path("junk.avi"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(5000, 'x'));
    junk.close();
    video::TVideoFile file;
    QString error;
    EXPECT_FALSE(file.Open(junk.fileName(), {100000, int64_t{1} << 30}, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Not a video file the program can read")))
        << error.toStdString();
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(VideoFramesTest, IoComponentKeepsToTheAllocationLimit) {
    const int64_t saved = limits::MaxAllocation.exchange(kW * kH * 3 - 1);
    TImagoIO io;
    io.LoadFromFile(Path("clip.webm"));
    limits::MaxAllocation.store(saved);
    EXPECT_TRUE(io.AbortFlag());
    EXPECT_EQ(io.ErrorText(), QStringLiteral("The video's frame size 64 x 48 is too large"));
}

TEST_F(VideoFramesTest, FrameSizesBeyondTheLimitsAreRefused) {
    video::TVideoFile file;
    QString error;
    EXPECT_FALSE(file.Open(Path("clip.mp4"), {63, int64_t{1} << 30}, error));
    EXPECT_EQ(error, QStringLiteral("The video's frame size 64 x 48 is too large"));
    EXPECT_FALSE(file.Open(Path("clip.webm"), {100000, 64 * 48 * 3 - 1}, error));
    EXPECT_TRUE(error.contains(QStringLiteral("too large")));
    EXPECT_TRUE(file.Open(Path("clip.webm"), {64, 64 * 48 * 3}, error)) << error.toStdString();
}

// Files named as videos that are playlists or stream descriptions name addresses and files to
// open: `info` and `decode` open none of them and say why they refuse the file. The local server
// the playlists name must see no connection (one made would wait in its backlog).
TEST_F(VideoFramesTest, OpensNoAddressOrFileButTheOneGiven) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 16), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(ntohs(address.sin_port)) + "/";
    const QByteArray local = QFile::encodeName(Path("clip.mp4"));
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"segments.mp4",
         "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + url + "a.ts\n#EXT-X-ENDLIST\n"},
        {"variants.mp4", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\n" + url + "live.m3u8\n"},
        {"live.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + url + "a.ts\n"},
        {"files.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile:" + local +
                          "\n#EXTINF:1.0,\n" + local + "\n#EXT-X-ENDLIST\n"},
        {"stream.mp4", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\n"
                       "m=video 5004 RTP/AVP 96\na=rtpmap:96 H264/90000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(Path(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.text);
        f.close();
        const TToolRun info = Info({f.fileName()});
        EXPECT_EQ(info.exit, 1);
        EXPECT_TRUE(info.err.startsWith(QStringLiteral("Not a video file the program can read")))
            << info.err.toStdString();
        const TToolRun decoded = Decode(f.fileName(), 0, Path("refused.pam"));
        EXPECT_EQ(decoded.exit, 1);
        EXPECT_EQ(decoded.err, info.err);
    }
    pollfd waiting{server, POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 0), 0) << "a connection reached the local server";
    ::close(server);
}

// A call that runs past its time stops with a message (a time of 0 is up at once); a size the
// container leaves out is found by decoding under the same bound as a declared one.
TEST_F(VideoFramesTest, CallsEndWithinTheirTimeAndFramesWithinTheirSize) {
    video::TVideoFile file;
    QString error;
    video::TVideoLimits noTime{100000, int64_t{1} << 30};
    noTime.MaxMilliseconds = 0;
    EXPECT_FALSE(file.Open(Path("clip.mp4"), noTime, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("The video takes too long to read")))
        << error.toStdString();

    // The AVI's headers made to say nothing of the size: the frames tell it.
    auto bytes = test::ReadWholeFile(Path("clip.avi"));
    const std::string text(bytes.begin(), bytes.end());
    for (const char* tag : {"avih", "strf"}) {
        size_t at = text.find(tag);
        ASSERT_NE(at, std::string::npos) << tag;
        // avih: width and height at 32 and 36 of its data; strf: the bitmap header's 4 and 8.
        at += 8 + (std::string(tag) == "avih" ? 32 : 4);
        std::fill(bytes.begin() + long(at), bytes.begin() + long(at) + 8, uint8_t{0});
    }
    QFile unsized(Path("unsized.avi"));
    ASSERT_TRUE(unsized.open(QIODevice::WriteOnly));
    unsized.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    unsized.close();
    ASSERT_TRUE(file.Open(unsized.fileName(), {100000, int64_t{1} << 30}, error))
        << error.toStdString();
    EXPECT_EQ(file.Width(), kW);
    EXPECT_EQ(file.Height(), kH);
    video::TVideoLimits fewPixels{100000, int64_t{1} << 30};
    fewPixels.MaxPixels = kW * kH - 1;
    EXPECT_FALSE(file.Open(unsized.fileName(), fewPixels, error));
    EXPECT_EQ(error, QStringLiteral("The video's frame size cannot be found (no frame decodes "
                                    "within the limits)"));
    EXPECT_FALSE(file.Open(Path("clip.webm"), fewPixels, error));
    EXPECT_EQ(error, QStringLiteral("The video's frame size 64 x 48 is too large"));
}

// A frame read for a bitmap is written into its rows: no second copy of the pixels beside the
// bitmap's, and the same pixels as the frame read on its own.
TEST_F(VideoFramesTest, FramesAreWrittenIntoTheBitmapItself) {
    for (const TClip& clip : clips_) {
        SCOPED_TRACE(clip.name);
        video::TVideoFile file;
        QString error;
        ASSERT_TRUE(file.Open(Path(clip.name), {100000, int64_t{1} << 30}, error));
        video::TVideoFrame plain;
        ASSERT_TRUE(file.ReadFrame(12, plain, error)) << error.toStdString();
        EXPECT_FALSE(plain.Written);
        TIEBitmap bitmap;
        video::TVideoFrame into = FrameInto(bitmap);
        ASSERT_TRUE(file.ReadFrame(12, into, error)) << error.toStdString();
        EXPECT_TRUE(into.Written);
        EXPECT_TRUE(into.Pixels.empty());
        ASSERT_TRUE(CopyVideoFrame(into, bitmap, error));
        ASSERT_EQ(bitmap.Width(), kW);
        ASSERT_EQ(bitmap.Height(), kH);
        for (int y = 0; y < kH; ++y)
            ASSERT_EQ(std::memcmp(bitmap.Scanline(y), plain.Pixels.data() + size_t(y) * kW * 3,
                                  size_t(kW) * 3),
                      0)
                << y;
        // A bitmap that keeps its pixels in its temporary file takes the frame in bands: no
        // whole second copy of it either, and the same pixels.
        TIEBitmap paged;
        paged.SetMemoryThreshold(0);
        paged.SetLocation(ieFile);
        video::TVideoFrame banded = FrameInto(paged);
        ASSERT_TRUE(file.ReadFrame(12, banded, error)) << error.toStdString();
        ASSERT_EQ(paged.Location(), ieFile);
        EXPECT_TRUE(banded.Written);
        EXPECT_TRUE(banded.Pixels.empty());
        ASSERT_TRUE(CopyVideoFrame(banded, paged, error));
        ASSERT_EQ(paged.Height(), kH);
        for (int y = 0; y < kH; ++y)
            ASSERT_EQ(std::memcmp(paged.Scanline(y), plain.Pixels.data() + size_t(y) * kW * 3,
                                  size_t(kW) * 3),
                      0)
                << y;
    }
}

int ThreadCount() {
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

TEST_F(VideoFramesTest, NoDecoderThreadOutlivesACall) {
    const int before = ThreadCount();
    for (const TClip& clip : clips_) {
        video::TVideoFile file;
        QString error;
        video::TVideoFrame frame;
        ASSERT_TRUE(file.Open(Path(clip.name), {100000, int64_t{1} << 30}, error));
        ASSERT_TRUE(file.ReadFrame(10, frame, error));
        EXPECT_EQ(ThreadCount(), before) << clip.name;
    }
    EXPECT_EQ(ThreadCount(), before);
}

} // namespace
} // namespace orbipix
