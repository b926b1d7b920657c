/*
 * Compares the decode command's --cms output with pixels made by calling the imaging code
 * directly, and with a plain decode of the same file. The colour engine, its library name and the
 * active switch are shared by the whole process, so the helpers and tests set them and put them
 * back in a fixed order.
 */
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/cms/iecms.h"
#include "imaging/io/imagoio.h"
#include "pam.h"
#include "support/testsupport.h"
#include "toolrun.h"

namespace orbipix::tool {
namespace {

// The viewer's way: the load leaves the profile pending, the shown image is converted after it.
std::vector<uint8_t> ViewerPixels(const QString& path) {
    // The order matters: the engine is loaded and management switched on, the parameters are
    // prepared before the load, and the profile is applied to the loaded bitmap. Switching
    // management off again keeps it from reaching the next plain decode. EXPECT is used because
    // ASSERT cannot return from a function that gives a value.
    EXPECT_TRUE(LoadCMSPlugin(QStringLiteral("4")));
    SetColorManagementActive(true);
    TImagoIO io;
    PrepareEmbeddedProfileLoad(io.IOParams());
    io.LoadFromFile(path);
    TIEBitmap& b = *io.TargetBitmap();
    ApplyEmbeddedColorProfile(b, io.IOParams());
    SetColorManagementActive(false);
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
            // Pixels are three bytes stored blue first, so p[2], p[1], p[0] gives red, green,
            // blue. Both helpers hold only for 24-bit pictures.
            const uint8_t* p = b.Scanline(y) + x * 3;
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
    return rgb;
}

std::vector<uint8_t> PamPixels(const QString& path) {
    TIEBitmap b;
    QString error;
    EXPECT_TRUE(ReadPam(path, b, error)) << error.toStdString();
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
            const uint8_t* p = b.Scanline(y) + x * 3;
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
    return rgb;
}

TEST(DecodeCmsCommand, ConvertsTheEmbeddedProfileAsTheViewerShowsIt) {
    ORBIPIX_REQUIRE_CORPUS();
    QTemporaryDir dir;
    struct {
        const char* file;
        bool changes;
    } cases[] = {
        {"jpeg-exif/metadata-extractor/Canon_EOS_7D.jpg", true},    // wide-gamut RGB
        {"jpeg-exif/metadata-extractor/Apple_iPhone_4.jpg", false}, // sRGB IEC61966-2.1
        {"tiff/pillow/hopper.iccprofile.tif", false},
        {"png/pngsuite/basn2c08.png", false}, // no profile
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString in = test::CorpusDir() + QLatin1Char('/') + QLatin1String(c.file);
        const QString plain = dir.filePath(QStringLiteral("plain.pam"));
        const QString managed = dir.filePath(QStringLiteral("managed.pam"));
        const ToolRun a = RunWith({QStringLiteral("decode"), in, plain});
        const ToolRun b = RunWith({QStringLiteral("decode"), in, managed, QStringLiteral("--cms")});
        ASSERT_EQ(a.code, 0) << a.err.toStdString();
        ASSERT_EQ(b.code, 0) << b.err.toStdString();
        EXPECT_EQ(a.out, b.out);
        // With changes false the two pictures must be identical; with true at least one byte must
        // differ.
        EXPECT_EQ(PamPixels(managed) != PamPixels(plain), c.changes);
        EXPECT_EQ(PamPixels(managed), ViewerPixels(in));
        // ViewerPixels leaves the engine loaded. Dropping it here makes the next file's --cms run
        // load it by itself.
        UnloadCMSPlugin();
    }
}

TEST(DecodeCmsCommand, SaysSoWithoutTheColourEngine) {
    ORBIPIX_REQUIRE_CORPUS();
    QTemporaryDir dir;
    const QString in =
        test::CorpusDir() + QStringLiteral("/jpeg-exif/metadata-extractor/Canon_EOS_7D.jpg");
    // An engine loaded earlier in the process would hide the missing library, so it goes before
    // the name changes.
    UnloadCMSPlugin();
    SetCMSLibraryName(QStringLiteral("liborbipix-no-such-engine.so.2"));
    const ToolRun r = RunWith({QStringLiteral("decode"), in, dir.filePath(QStringLiteral("o.pam")),
                               QStringLiteral("--cms")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("Color management is off"))) << r.err.toStdString();
    // Without --cms the decode does not need the engine.
    EXPECT_EQ(RunWith({QStringLiteral("decode"), in, dir.filePath(QStringLiteral("o.pam"))}).code,
              0);
    // Names a real library again, so that later tests in this process do not look for the missing
    // one.
    UnloadCMSPlugin();
    SetCMSLibraryName(QStringLiteral("liblcms2.so.2"));
}

} // namespace
} // namespace orbipix::tool
