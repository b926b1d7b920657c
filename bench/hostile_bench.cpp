// Small hostile files through the IO component as `orbipix-tool decode` reads them: each in a
// child process of its own, with its wall-clock time, its peak memory (the child's maximum
// resident size) and whether it was refused. The aim: every file under 1 MB ends within 10 s
// and 1 GB. The 1000-frame GIF is read at frames 300 and 999, the others at their first image;
// metafiles and lossless WebP whose pictures are far larger than their files are made here, the
// animation read at its first and last frame and one past it, some metafiles as thumbnails.
//
// Then the tool's archive and video roads, each run of `orbipix-tool` a process of its own:
// playlists and a stream description named as videos, made here and naming a local server that
// never answers (which must see no connection), and, given a folder made by
// `make_hostile_cases.py`, its archives (`archive list`, `decode --member`) and videos (`info`,
// `decode --index`).
#include <chrono>
#include <cstdio>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>

#include "imaging/io/imagoio.h"
#include "support/hostilefiles.h"

namespace {

using namespace orbipix;

struct TCase {
    const char* name;
    QByteArray bytes;
    int index;
    // Read as the thumbnails are: reduced to cover a 128 x 128 cell.
    bool thumb = false;
};

// Exit code 0: read, 1: refused.
int DecodeInChild(const QString& path, int index, bool thumb) {
    TImagoIO io;
    io.IOParams().SetImageIndex(index);
    if (thumb) {
        io.IOParams().JPEG_Scale = 0;
        io.IOParams().Width = 128;
        io.IOParams().Height = 128;
    }
    io.LoadFromFile(path);
    return io.AbortFlag() || io.IOParams().FileType == ioUnknown ? 1 : 0;
}

// ---- pictures far larger than their files: metafiles and lossless WebP, made here ----

struct TBytes {
    QByteArray b;
    TBytes& u8(int v) {
        b.append(char(v));
        return *this;
    }
    TBytes& u16(int v) { return u8(v).u8(v >> 8); }
    TBytes& u24(int v) { return u16(v).u8(v >> 16); }
    TBytes& u32(int64_t v) { return u16(int(v)).u16(int(v >> 16)); }
    TBytes& tag(const char* t) {
        b.append(t, 4);
        return *this;
    }
};

// A placeable WMF of width x height pixels (at 96 DPI) that fills its frame with one rectangle
// (drawn from corner to corner, so that its extent is the frame), then `count` copies of the
// record of `function` with `params`, in a font of the system's (so that texts cost what they
// do in real files: a font looked up and laid out).
QByteArray PlaceableWmf(int width, int height, int count = 0, int function = 0,
                        const std::vector<int>& params = {}) {
    TBytes records;
    records.u32(5).u16(0x020B).u16(0).u16(0);          // window origin
    records.u32(5).u16(0x020C).u16(height).u16(width); // window extent
    records.u32(7).u16(0x041B).u16(height).u16(width).u16(0).u16(0);
    // CreateFontIndirect: height 40, weight 400, face "DejaVu Sans"; then selected.
    records.u32(3 + 9 + 16).u16(0x02FB).u16(40).u16(0).u16(0).u16(0).u16(400);
    records.u32(0).u32(0);
    QByteArray face("DejaVu Sans");
    face.resize(32, '\0');
    records.b.append(face);
    records.u32(4).u16(0x012D).u16(0);
    for (int i = 0; i < count; ++i) {
        records.u32(3 + int64_t(params.size())).u16(function);
        for (int p : params)
            records.u16(p);
    }
    records.u32(3).u16(0);
    TBytes w;
    w.u32(0x9AC6CDD7).u16(0).u16(0).u16(0).u16(width).u16(height).u16(96).u32(0);
    int sum = 0;
    for (int i = 0; i < w.b.size(); i += 2)
        sum ^= uint8_t(w.b[i]) | uint8_t(w.b[i + 1]) << 8;
    w.u16(sum);
    w.u16(1).u16(9).u16(0x300).u32((18 + records.b.size()) / 2).u16(1).u32(7).u16(0);
    w.b.append(records.b);
    return w.b;
}

// An EMF of width x height pixels (at 96 DPI): one rectangle over its frame, then `texts` texts
// and `fills` more rectangles over the frame.
QByteArray Emf(int width, int height, int texts = 0, int fills = 0) {
    const int64_t frameW = int64_t(width) * 2540 / 96, frameH = int64_t(height) * 2540 / 96;
    TBytes body;
    body.u32(43).u32(24).u32(0).u32(0).u32(width).u32(height); // a rectangle
    // EXTCREATEFONTINDIRECTW of "DejaVu Sans", 40 high, as object 1, then selected.
    body.u32(82).u32(104).u32(1).u32(-40).u32(0).u32(0).u32(0).u32(400).u32(0).u32(0);
    for (const char c : QByteArray("DejaVu Sans").leftJustified(32, '\0'))
        body.u16(c);
    body.u32(37).u32(12).u32(1);
    for (int i = 0; i < texts; ++i) {
        body.u32(84).u32(88).u32(0).u32(0).u32(-1).u32(-1).u32(1);
        body.u32(0x3F800000).u32(0x3F800000);
        body.u32(10).u32(10 + i % 80).u32(2).u32(76).u32(0).u32(0).u32(0).u32(-1).u32(-1);
        body.u32(80).u16('h').u16('i').u32(0).u32(0);
    }
    for (int i = 0; i < fills; ++i)
        body.u32(43).u32(24).u32(0).u32(0).u32(width).u32(height);
    body.u32(14).u32(20).u32(0).u32(16).u32(20);
    TBytes e;
    e.u32(1).u32(88).u32(0).u32(0).u32(width).u32(height);
    e.u32(0).u32(0).u32(frameW).u32(frameH);
    e.u32(0x464D4520).u32(0x10000).u32(88 + body.b.size()).u32(5 + texts + fills);
    e.u16(2).u16(0).u32(0).u32(0).u32(0);
    e.u32(1024).u32(768).u32(320).u32(240);
    e.b.append(body.b);
    return e.b;
}

// A lossless WebP bitstream of one grey: a colour table of that one colour (so that the
// library packs eight pixels in a word) and prefix codes of one symbol each, so that the pixels
// take no bits at all.
QByteArray Vp8lGrey(int width, int height, int grey) {
    QByteArray out(1, char(0x2F));
    uint64_t bits = 0;
    int count = 0;
    const auto put = [&](uint64_t value, int n) {
        bits |= value << count;
        count += n;
        while (count >= 8) {
            out.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    const auto codes = [&](std::initializer_list<int> symbols) {
        for (int symbol : symbols) {
            put(1, 1); // simple
            put(0, 1); // one symbol
            put(1, 1); // of 8 bits
            put(uint64_t(symbol), 8);
        }
    };
    put(uint64_t(width - 1), 14);
    put(uint64_t(height - 1), 14);
    put(0, 1); // no alpha
    put(0, 3); // version
    put(1, 1); // a transform: the colour table, of one colour
    put(3, 2);
    put(0, 8);
    put(0, 1); // its image: no colour cache
    codes({grey, grey, grey, 255, 0});
    put(0, 1); // no more transforms
    put(0, 1); // no colour cache
    put(0, 1); // no meta prefix codes
    codes({0, 0, 0, 255, 0});
    if (count > 0)
        out.append(char(bits & 0xFF));
    return out;
}

TBytes& Chunk(TBytes& t, const char* tag, const QByteArray& body) {
    t.tag(tag).u32(body.size());
    t.b.append(body);
    if (body.size() % 2 != 0)
        t.u8(0);
    return t;
}

QByteArray Riff(const QByteArray& chunks) {
    TBytes t;
    t.tag("RIFF").u32(4 + chunks.size()).tag("WEBP");
    t.b.append(chunks);
    return t.b;
}

QByteArray StillLosslessWebP(int side) {
    TBytes chunks;
    Chunk(chunks, "VP8L", Vp8lGrey(side, side, 128));
    return Riff(chunks.b);
}

QByteArray AnimatedLosslessWebP(int side, int frames) {
    TBytes chunks, vp8x, anim;
    vp8x.u8(0x02).u24(0).u24(side - 1).u24(side - 1);
    Chunk(chunks, "VP8X", vp8x.b);
    anim.u32(0).u16(0);
    Chunk(chunks, "ANIM", anim.b);
    for (int i = 0; i < frames; ++i) {
        TBytes frame, image;
        Chunk(image, "VP8L", Vp8lGrey(side, side, 100 + i));
        frame.u24(0).u24(0).u24(side - 1).u24(side - 1).u24(100).u8(0x02); // no blending
        frame.b.append(image.b);
        Chunk(chunks, "ANMF", frame.b);
    }
    return Riff(chunks.b);
}

// One run of the tool: its wall-clock seconds, peak resident megabytes and exit status.
struct TToolRun {
    double seconds = 0;
    double peakMB = 0;
    const char* outcome = "killed";
};

// The tool's standard output goes to `output` when given.
TToolRun RunTool(const QStringList& args, const QString& output = {}) {
    TToolRun r;
    std::vector<QByteArray> bytes;
    bytes.push_back(QByteArrayLiteral(ORBIPIX_TOOL));
    for (const QString& a : args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    // The table so far is written before the child could write it again.
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // The tool's own output is not the table's.
        const QByteArray target =
            output.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(output);
        std::freopen(target.constData(), "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakMB = usage.ru_maxrss / 1024.0;
    r.outcome = !WIFEXITED(status) ? "killed" : WEXITSTATUS(status) == 0 ? "read" : "refused";
    return r;
}

void PrintRun(const char* road, const QString& file, qint64 size, const TToolRun& r,
              const char* note = "") {
    std::printf("%-16s %-28s %8lld %10.3f %10.1f %s%s\n", road,
                QFileInfo(file).fileName().toUtf8().constData(), static_cast<long long>(size),
                r.seconds, r.peakMB, r.outcome, note);
}

// The playlists and the stream description, made against a listening socket that is never
// accepted: a connection would wait there for ever.
void RunAddressCases(const QTemporaryDir& dir) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server, 16) != 0 ||
        ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(ntohs(address.sin_port)) + "/";
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"playlist-http.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + url + "a.ts\n"},
        {"playlist-file.mp4",
         "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile:/etc/hostname\n#EXT-X-ENDLIST\n"},
        {"stream.mp4", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\n"
                       "m=video 5004 RTP/AVP 96\na=rtpmap:96 H264/90000\n"},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(c.text) != c.text.size())
            return;
        f.close();
        for (const bool decode : {false, true}) {
            const TToolRun r = decode ? RunTool({QStringLiteral("decode"), path,
                                                 dir.filePath(QStringLiteral("out.pam"))})
                                      : RunTool({QStringLiteral("info"), path});
            pollfd waiting{server, POLLIN, 0};
            const bool reached = ::poll(&waiting, 1, 0) > 0;
            PrintRun(decode ? "decode" : "info", path, c.text.size(), r,
                     reached ? " (reached the server)" : "");
        }
    }
    ::close(server);
}

// The cases of make_hostile_cases.py in `folder`, by their names.
void RunFolderCases(const QString& folder, const QTemporaryDir& dir) {
    const QString out = dir.filePath(QStringLiteral("out.pam"));
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        const QString path = file.filePath();
        const QString name = file.fileName();
        if (name.contains(QLatin1String(".tar"))) {
            // The member decoded is the last one listed (the picture past the zeros when the
            // listing does not reach it).
            const QString listed = dir.filePath(QStringLiteral("list.txt"));
            PrintRun("archive list", path, file.size(),
                     RunTool({QStringLiteral("archive"), QStringLiteral("list"), path}, listed));
            QFile list(listed);
            QString member = QStringLiteral("picture.png");
            if (list.open(QIODevice::ReadOnly)) {
                const QStringList lines =
                    QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                if (!lines.isEmpty())
                    member = lines.back();
            }
            PrintRun(
                "decode --member", path, file.size(),
                RunTool({QStringLiteral("decode"), path, QStringLiteral("--member"), member, out}));
        } else if (name.endsWith(QLatin1String(".mkv"))) {
            PrintRun("info", path, file.size(), RunTool({QStringLiteral("info"), path}));
            const QString last =
                name.startsWith(QLatin1String("keyframe-once")) ? QStringLiteral("49999")
                : name.startsWith(QLatin1String("two-frames"))  ? QStringLiteral("1")
                                                                : QStringLiteral("19");
            PrintRun(
                "decode --index", path, file.size(),
                RunTool({QStringLiteral("decode"), path, out, QStringLiteral("--index"), last}));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Enhanced metafiles are drawn (their texts laid out) only in a GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    std::vector<TCase> cases;
    for (const test::THostileFile& f : test::HostileFiles())
        cases.push_back({f.name, f.bytes, 0});
    const QByteArray gif = test::ManyFramesGif(1000);
    cases.push_back({"1000-frames.gif", gif, 300});
    cases.push_back({"1000-frames.gif", gif, 999});
    const QByteArray wmf16000 = PlaceableWmf(16000, 16000);
    const QByteArray wmf5700 = PlaceableWmf(5700, 5700);
    const QByteArray emf16000 = Emf(16000, 16000);
    cases.push_back({"wmf-16000.wmf", wmf16000, 0});
    cases.push_back({"wmf-5700.wmf", wmf5700, 0});
    cases.push_back({"wmf-5700.wmf", wmf5700, 0, true});
    cases.push_back({"emf-16000.emf", emf16000, 0});
    cases.push_back({"emf-16000.emf", emf16000, 0, true});
    cases.push_back({"savedc-100000.wmf", PlaceableWmf(1000, 1000, 100000, 0x001E), 0});
    cases.push_back(
        {"textout-20000.wmf", PlaceableWmf(1000, 1000, 20000, 0x0521, {2, 0x6968, 10, 10}), 0});
    cases.push_back({"texts-7500.emf", Emf(1000, 1000, 7500), 0});
    // Records each filling the whole 16000 x 16000 frame.
    cases.push_back({"fills-16000x1000.wmf",
                     PlaceableWmf(16000, 16000, 1000, 0x041B, {16000, 16000, 0, 0}), 0});
    cases.push_back({"fills-16000x1000.emf", Emf(16000, 16000, 0, 1000), 0});
    cases.push_back({"lossless-16000.webp", StillLosslessWebP(16000), 0});
    const QByteArray animation = AnimatedLosslessWebP(16000, 10);
    cases.push_back({"anim-16000x10.webp", animation, 0});
    cases.push_back({"anim-16000x10.webp", animation, 9});
    cases.push_back({"anim-16000x10.webp", animation, 10});
    // With --write FOLDER the files are only written there, for measuring them with the tool.
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--write")); at > 0) {
        if (at + 1 >= args.size())
            return 2;
        for (const TCase& c : cases) {
            QFile f(args[at + 1] + QLatin1Char('/') + QString::fromLatin1(c.name));
            if (!f.open(QIODevice::WriteOnly) || f.write(c.bytes) != c.bytes.size())
                return 1;
        }
        return 0;
    }
    std::printf("%-24s %8s %6s %10s %10s %s\n", "file", "bytes", "index", "seconds", "peak MB",
                "outcome");
    for (const TCase& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(c.bytes) != c.bytes.size())
            return 1;
        f.close();
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0)
            _exit(DecodeInChild(path, c.index, c.thumb));
        int status = 0;
        rusage usage{};
        if (child < 0 || wait4(child, &status, 0, &usage) != child)
            return 1;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const char* outcome = !WIFEXITED(status)         ? "killed"
                              : WEXITSTATUS(status) == 0 ? "read"
                                                         : "refused";
        std::printf("%-24s %8lld %6d %10.3f %10.1f %s%s\n", c.name,
                    static_cast<long long>(c.bytes.size()), c.index, seconds,
                    usage.ru_maxrss / 1024.0, outcome, c.thumb ? " (thumbnail)" : "");
    }
    std::printf("\n%-16s %-28s %8s %10s %10s %s\n", "tool road", "file", "bytes", "seconds",
                "peak MB", "outcome");
    RunAddressCases(dir);
    // A folder made by make_hostile_cases.py, given as the first argument.
    if (args.size() > 1 && !args[1].startsWith(QLatin1String("--")))
        RunFolderCases(args[1], dir);
    return 0;
}
