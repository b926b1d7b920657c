#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "guiapplication.h"
#include "imaging/codecs/qnt/qntfilt.h"
#include "imaging/vector/ievectstore.h"
#include "support/testsupport.h"
#include "toolrun.h"

namespace orbipix::tool {
namespace {

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A 1 x 1 BMP.
void WriteOnePixelBmp(const QString& path) {
    QImage image(1, 1, QImage::Format_RGB888);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path, "BMP"));
}

QByteArray Word(uint32_t w) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(w >> (8 * i));
    return b;
}

// A 20 x 10 white capture file; with a red filled box at (2, 2)-(8, 7) as its annotation when
// withObjects.
void WriteCapture(const QString& path, bool withObjects) {
    QImage picture(20, 10, QImage::Format_RGB888);
    picture.fill(Qt::white);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    const uint32_t p = withObjects ? uint32_t(bytes.size()) : 0;
    if (withObjects) {
        TIEVObjectStore store;
        TIEVObjectRecord r;
        r.Kind = ovkBOX;
        r.X1 = 2;
        r.Y1 = 2;
        r.X2 = 8;
        r.Y2 = 7;
        r.PenWidth = 0;
        r.BrushStyle = bsSolid;
        r.BrushColor = 0x0000FF;
        store.AddObjectFromRecord(r);
        TMemoryStream objects;
        store.SaveToStreamIEV(objects, false);
        bytes += Word(kQntObjectsWord1) + Word(kQntObjectsWord2) + Word(0) + Word(66) + Word(0) +
                 Word(0) + Word(uint32_t(objects.Size()));
        bytes +=
            QByteArray(reinterpret_cast<const char*>(objects.Memory()), qsizetype(objects.Size()));
    }
    bytes += Word(p) + Word(kQntTrailerWord1) + Word(kQntTrailerWord2);
    WriteBytes(path, bytes);
}

// The first bytes of an enhanced metafile: its header record, with the signature at 40.
QByteArray EmfHead() {
    QByteArray b(100, '\0');
    b[0] = 1;
    b.replace(40, 4, " EMF");
    return b;
}

// The first bytes of a Windows metafile: its header (type 1, nine words).
QByteArray WmfHead() {
    QByteArray b(100, '\0');
    b[0] = 1;
    b[2] = 9;
    return b;
}

// The second column: the plain program has no Qt GUI and hands these runs to the GUI program.
TEST(ToolApplication, OnlyCommandsThatMayDrawTextOrReadTheScreenStartTheGui) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bmp = dir.filePath(QStringLiteral("one.bmp"));
    const QString emf = dir.filePath(QStringLiteral("named-as-bitmap.bmp"));
    const QString wmf = dir.filePath(QStringLiteral("drawing-named-as-bitmap.bmp"));
    WriteOnePixelBmp(bmp);
    WriteBytes(emf, EmfHead());
    WriteBytes(wmf, WmfHead());
    const QString out = dir.filePath(QStringLiteral("out.pam"));
    const QString missing = dir.filePath(QStringLiteral("missing.emf"));
    const QString capture = dir.filePath(QStringLiteral("capture.qnt"));
    const QString annotated = dir.filePath(QStringLiteral("annotated.QNTX"));
    WriteCapture(capture, false);
    WriteCapture(annotated, true);
    struct Case {
        QStringList arguments;
        bool gui;
        bool guiProgram;
    };
    const Case cases[] = {
        {{}, false, false},
        {{QStringLiteral("decode"), bmp, out}, false, false},
        {{QStringLiteral("--workers"), QStringLiteral("2"), QStringLiteral("info"), bmp},
         false,
         false},
        {{QStringLiteral("encode"), out, dir.filePath(QStringLiteral("one.jpg"))}, false, false},
        {{QStringLiteral("proc"), out, out, QStringLiteral("Negative")}, false, false},
        {{QStringLiteral("archive"), QStringLiteral("list"), bmp}, false, false},
        // Metafiles are found by their content, whatever their name; the GUI program also takes
        // those named so (which may be written or not exist) and addresses (known once fetched).
        {{QStringLiteral("decode"), missing, out}, false, true},
        {{QStringLiteral("encode"), out, dir.filePath(QStringLiteral("out.WMF"))}, false, true},
        {{QStringLiteral("decode"), wmf, out}, false, true},
        {{QStringLiteral("decode"), QStringLiteral("http://127.0.0.1:9/a.bmp"), out}, false, true},
        {{QStringLiteral("decode"), emf, out}, true, true},
        // A capture file's annotations are drawn (with their texts) by the GUI program.
        {{QStringLiteral("decode"), capture, out}, false, false},
        {{QStringLiteral("decode"), annotated, out}, true, true},
        {{QStringLiteral("--workers"), QStringLiteral("2"), QStringLiteral("info"), emf},
         true,
         true},
        {{QStringLiteral("decode"), bmp, QStringLiteral("--member"), QStringLiteral("a.emf"), out},
         true,
         true},
        // Commands that draw: with the GUI application, or only with Qt GUI's painting.
        {{QStringLiteral("frames"), bmp, dir.path()}, false, true},
        {{QStringLiteral("transition"), QStringLiteral("1"), out, out, QStringLiteral("50"), out},
         false,
         true},
        {{QStringLiteral("settings"), QStringLiteral("defaults"), out}, true, true},
        {{QStringLiteral("thumbs"), dir.path(), QStringLiteral("96")}, true, true},
        {{QStringLiteral("a-command-added-later"), bmp}, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NeedsGuiApplication(c.arguments), c.gui)
            << c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(NeedsGuiProgram(c.arguments), c.guiProgram)
            << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

struct ProcessResult {
    int code;
    QString err;
};

ProcessResult RunBuiltTool(const QStringList& arguments, const QString& platform,
                           const QString& loaderDebug = {}) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!loaderDebug.isEmpty())
        env.insert(QStringLiteral("LD_DEBUG"), loaderDebug);
    if (platform.isEmpty())
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    else
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(ORBIPIX_TOOL_PATH), arguments);
    if (!tool.waitForFinished(120000))
        return {-1, QStringLiteral("the tool did not finish")};
    const int code = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -2;
    return {code, QString::fromLocal8Bit(tool.readAllStandardError())};
}

// A plain decode loads no window-system plugin: it works where none can be loaded. Enhanced
// metafiles still get the GUI application their text needs.
TEST(ToolApplication, APlainDecodeNeedsNoWindowSystemAndAMetafileStillDrawsItsText) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bmp = dir.filePath(QStringLiteral("one.bmp"));
    WriteOnePixelBmp(bmp);
    const QString out = dir.filePath(QStringLiteral("out.pam"));
    const ProcessResult plain =
        RunBuiltTool({QStringLiteral("decode"), bmp, out}, QStringLiteral("no-such-platform"));
    EXPECT_EQ(plain.code, 0) << plain.err.toStdString();
    EXPECT_TRUE(QFile::exists(out));
    // A command of the GUI program, run through the plain one: its file reads back in process.
    const QString settings = dir.filePath(QStringLiteral("settings.db"));
    const ProcessResult handed =
        RunBuiltTool({QStringLiteral("settings"), QStringLiteral("defaults"), settings}, {});
    EXPECT_EQ(handed.code, 0) << handed.err.toStdString();
    const ToolRun dumped = RunWith({QStringLiteral("settings"), QStringLiteral("dump"), settings});
    EXPECT_EQ(dumped.code, 0) << dumped.err.toStdString();
    EXPECT_GT(dumped.out.count(QLatin1Char('\n')), 10);

    // A capture file's annotation is in the decoded picture.
    const QString annotated = dir.filePath(QStringLiteral("annotated.qnt"));
    WriteCapture(annotated, true);
    const QString capturePam = dir.filePath(QStringLiteral("capture.pam"));
    const ProcessResult capture =
        RunBuiltTool({QStringLiteral("decode"), annotated, capturePam}, {});
    ASSERT_EQ(capture.code, 0) << capture.err.toStdString();
    QFile pam(capturePam);
    ASSERT_TRUE(pam.open(QIODevice::ReadOnly));
    const QByteArray decoded = pam.readAll();
    const qsizetype pixels = decoded.indexOf("ENDHDR\n") + 7;
    ASSERT_GT(pixels, 7);
    ASSERT_TRUE(decoded.contains("DEPTH 4"));
    const auto at = [&](int x, int y) { return decoded.mid(pixels + (y * 20 + x) * 4, 3); };
    EXPECT_EQ(at(5, 4), QByteArray("\xFF\x00\x00", 3)); // red inside the box
    EXPECT_EQ(at(15, 4), QByteArray("\xFF\xFF\xFF", 3));

    ORBIPIX_REQUIRE_CORPUS();
    const QString emf = test::CorpusDir() + QStringLiteral("/emf/libemf2svg/test-000.emf");
    const ProcessResult metafile =
        RunBuiltTool({QStringLiteral("decode"), emf, dir.filePath(QStringLiteral("emf.pam"))}, {});
    EXPECT_EQ(metafile.code, 0) << metafile.err.toStdString();
}

// The tool's start maps neither Qt GUI nor the libraries of the rarer formats, of archives, of
// downloads and of the desktop's monitor profiles: each is loaded by the first file that needs it,
// and such files still go through the built tool.
TEST(ToolApplication, LibrariesOfRarerFormatsLoadOnlyWhenAFileNeedsThem) {
    const auto needed = test::NeededLibraries(QStringLiteral(ORBIPIX_TOOL_PATH));
    ASSERT_TRUE(needed.has_value()) << "readelf (binutils) is needed";
    ASSERT_TRUE(test::NamesLibrary(*needed, "libQt6Core.so")) << needed->join(u' ').toStdString();
    for (const char* library :
         {"libQt6Gui", "libQt6Svg", "libQt6Network", "libQt6DBus", "libxcb.so", "libarchive",
          "libopenjp2", "libraw", "libwmf", "libemf2svg"})
        EXPECT_FALSE(test::NamesLibrary(*needed, library)) << library;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bmp = dir.filePath(QStringLiteral("one.bmp"));
    WriteOnePixelBmp(bmp);
    const QString pam = dir.filePath(QStringLiteral("one.pam"));
    // Nor does a plain decode load them (or WebP's) while it runs: the loader lists every file.
    const ProcessResult traced =
        RunBuiltTool({QStringLiteral("decode"), bmp, pam}, {}, QStringLiteral("files"));
    ASSERT_EQ(traced.code, 0) << traced.err.toStdString();
    ASSERT_TRUE(traced.err.contains(QLatin1String("libQt6Core"))) << traced.err.toStdString();
    for (const char* library : {"libQt6Gui", "libwebp", "libopenjp2", "libarchive"})
        EXPECT_FALSE(traced.err.contains(QLatin1String(library))) << library;
    const QString jp2 = dir.filePath(QStringLiteral("one.jp2"));
    const QString back = dir.filePath(QStringLiteral("back.pam"));
    for (const QStringList& arguments : {QStringList{QStringLiteral("decode"), bmp, pam},
                                         QStringList{QStringLiteral("encode"), pam, jp2},
                                         QStringList{QStringLiteral("decode"), jp2, back}}) {
        const ProcessResult run = RunBuiltTool(arguments, {});
        ASSERT_EQ(run.code, 0) << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                               << run.err.toStdString();
    }
    QFile written(pam), read(back);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly) && read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), written.readAll()); // lossless by default

    ORBIPIX_REQUIRE_CORPUS();
    const QString corpus = test::CorpusDir();
    const QStringList others[] = {
        {QStringLiteral("decode"), corpus + QStringLiteral("/wmf/pillow/drawing.wmf"), back},
        {QStringLiteral("decode"), corpus + QStringLiteral("/raw/exiftool/FujiFilm.raf"), back},
        {QStringLiteral("archive"), QStringLiteral("list"),
         corpus + QStringLiteral("/archives/comic/Captain_Science_001.cbz")},
    };
    for (const QStringList& arguments : others) {
        const ProcessResult run = RunBuiltTool(arguments, {});
        EXPECT_EQ(run.code, 0) << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                               << run.err.toStdString();
    }
}

} // namespace
} // namespace orbipix::tool
