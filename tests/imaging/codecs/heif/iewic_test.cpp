// HEIC and AVIF files cut short: the image data the file holds is decoded and the picture is said
// to be cut; a file missing far more than it holds, or cut inside its directory, is refused.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/codecs/heif/iewic.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "iotestsupport.h"

namespace orbipix {
namespace {

TEST(HeifRead, ACutFileShowsTheRowsItHoldsAndSaysSo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString magick = test::ImageMagick();
    ASSERT_FALSE(magick.isEmpty());
    // Top and bottom halves of other colours, with noise that spreads the data over the rows.
    const QString source = dir.filePath(QStringLiteral("source.png"));
    ASSERT_TRUE(test::RunTool(
        magick,
        {QStringLiteral("-size"), QStringLiteral("320x96"), QStringLiteral("xc:rgb(220,40,30)"),
         QStringLiteral("-size"), QStringLiteral("320x96"), QStringLiteral("xc:rgb(30,60,210)"),
         QStringLiteral("-append"), QStringLiteral("-attenuate"), QStringLiteral("0.3"),
         QStringLiteral("+noise"), QStringLiteral("Uniform"), source}));
    for (const char* extension : {"heic", "avif"}) {
        SCOPED_TRACE(extension);
        const QString made = dir.filePath(QStringLiteral("whole.") + QLatin1String(extension));
        // Lossless AVIF: at lower qualities the noise goes and the file is mostly its header.
        const QString quality = QLatin1String(qstrcmp(extension, "avif") == 0 ? "100" : "90");
        ASSERT_TRUE(test::RunTool(magick, {source, QStringLiteral("-quality"), quality, made}));
        const std::vector<uint8_t> whole = test::ReadWholeFile(made);
        ASSERT_GT(whole.size(), 2000u);
        const auto read = [&](size_t length, TIEBitmap& bitmap, TIOParamsVals& params) {
            TMemoryStream s(std::vector<uint8_t>(whole.begin(), whole.begin() + long(length)));
            int32_t type = 0;
            TIEWICReader reader;
            return reader.OpenStream(s, type) && reader.ReadFrame(0, false, params, bitmap);
        };
        TIEBitmap full;
        TIOParamsVals fullParams;
        ASSERT_TRUE(read(whole.size(), full, fullParams));
        EXPECT_FALSE(fullParams.ReadIncomplete);
        TIEBitmap cut;
        TIOParamsVals cutParams;
        ASSERT_TRUE(read(whole.size() * 6 / 10, cut, cutParams));
        EXPECT_TRUE(cutParams.ReadIncomplete);
        ASSERT_EQ(cut.Width(), 320);
        ASSERT_EQ(cut.Height(), 192);
        // The first rows are the whole file's.
        for (int32_t y : {0, 20, 40})
            for (int32_t x : {0, 160, 319}) {
                const TRGB a = cut.GetPixelRGB(x, y), b = full.GetPixelRGB(x, y);
                EXPECT_EQ(a, b) << x << ", " << y;
            }
        // A tenth of the file would be nine tenths made up: refused, as is a cut directory.
        for (size_t length : {whole.size() / 10, size_t(100)}) {
            TIEBitmap refused;
            TIOParamsVals p;
            EXPECT_FALSE(read(length, refused, p)) << length;
            EXPECT_FALSE(p.ReadIncomplete);
        }
    }
}

} // namespace
} // namespace orbipix
