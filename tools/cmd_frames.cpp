// frames IN.gif OUTDIR: every frame of an animated GIF as the animation painter composes it
// (disposal, transparency, background), written as OUTDIR/frame-NNNN.pam; prints the frame count
// and then each frame's delay in milliseconds.
#include <cstring>

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include "imaging/gifanim/gifimage.h"
#include "imaging/gifanim/gifpainter.h"
#include "pam.h"
#include "toolframe.h"

namespace orbipix::tool {

int RunFrames(TToolContext& context) {
    context.ExpectArgs(2);
    const QString path = context.Arg(0);
    const QString outDir = context.Arg(1);
    if (!QFileInfo(path).isFile())
        throw TToolFailure{QStringLiteral("Cannot open file %1").arg(path)};
    TGIFImage picture;
    try {
        picture.LoadFromFile(path);
    } catch (const Exception& e) {
        throw TToolFailure{e.Message().isEmpty() ? QStringLiteral("Cannot read the GIF file")
                                                 : e.Message()};
    }
    if (picture.Empty() || picture.Width() <= 0 || picture.Height() <= 0)
        throw TToolFailure{QStringLiteral("The GIF file holds no frames")};
    if (!QDir().mkpath(outDir))
        throw TToolFailure{QStringLiteral("Cannot create folder %1").arg(outDir)};

    // The canvas under the animation is transparent; one pass, played without waits, with the
    // viewer's options otherwise.
    QImage canvas(picture.Width(), picture.Height(), QImage::Format_ARGB32);
    canvas.fill(0);
    TGIFPainter painter(picture, TGIFDrawFlags(ViewerDrawFlags & ~(dfLoop | dfLoopForever)),
                        &canvas, canvas.rect());
    painter.AnimationSpeed = -1;
    QList<int64_t> delays;
    QString error;
    QByteArray rgba(qsizetype(canvas.width()) * canvas.height() * 4, Qt::Uninitialized);
    painter.OnFramePainted = [&](TGIFPainter& p) {
        if (!error.isEmpty())
            return p.Stop();
        // The sizes are read once: this loop runs over every pixel of every frame.
        const int width = canvas.width(), height = canvas.height();
        auto* out = reinterpret_cast<uint8_t*>(rgba.data());
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
            for (int x = 0; x < width; ++x, out += 4) {
                // 0xAARRGGBB to the bytes R, G, B, A: red and blue change places.
                const QRgb p = row[x];
                const uint32_t rgba =
                    qToLittleEndian((p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16);
                std::memcpy(out, &rgba, 4);
            }
        }
        const QString name = QDir(outDir).filePath(
            QStringLiteral("frame-%1.pam").arg(delays.size(), 4, 10, QLatin1Char('0')));
        if (WritePamRgba(name, canvas.width(), canvas.height(),
                         reinterpret_cast<const uint8_t*>(rgba.constData()), error))
            delays.append(int64_t(p.DelayUnits()) * DelayUnitMs);
        else
            p.Stop();
    };
    painter.Execute();
    if (!error.isEmpty())
        throw TToolFailure{error};
    context.out << delays.size() << '\n';
    for (int64_t delay : delays)
        context.out << delay << '\n';
    return kExitSuccess;
}

} // namespace orbipix::tool
