/*
 * Turns the facts about the shown file into the texts for the window caption, the info lines and
 * the status panels. BuildStatusTexts reads one input struct and a locale, and fills a fresh
 * result without keeping state between calls. The name, pixel size, megapixel and KB strings are
 * formed once at the top and reused, so the caption, info lines and panels agree. A load problem
 * arrives there as ready text, the kind LoadProblemText supplies.
 */
#include "viewer/statusinfo.h"

#include "common/widefiles.h"
#include "viewer/archive/memberpath.h"

namespace orbipix {

// Rounds up, so a file of 1 byte shows as 1 KB and one of 1025 bytes as 2; zero and negative sizes
// give 0.
int64_t SizeInKB(int64_t bytes) {
    return bytes <= 0 ? 0 : (bytes + 1023) / 1024;
}

QString LoadProblemText(TLoadProblem problem) {
    switch (problem) {
    case TLoadProblem::None:
        break;
    case TLoadProblem::Empty:
        return QStringLiteral("The file is empty.");
    case TLoadProblem::NotAPicture:
        return QStringLiteral("This file is not a picture.");
    case TLoadProblem::Damaged:
        return QStringLiteral("The picture is damaged or cut short.");
    case TLoadProblem::Unsupported:
        return QStringLiteral("File format NOT supported.");
    }
    // None ends here with an empty text, which BuildStatusTexts takes as no problem when it is
    // passed on as Problem.
    return {};
}

TStatusTexts BuildStatusTexts(const TStatusInput& in, const QLocale& locale) {
    TStatusTexts out;
    if (in.ShownPath.isEmpty())
        return out;
    const QString name = FileNameForDisplay(ExtractNameW(in.ShownPath));
    const QString size =
        QString::number(in.Width) + QStringLiteral(" x ") + QString::number(in.Height);
    // The conversion to double comes before the multiplication, so large dimensions cannot
    // overflow an integer. Megapixels are decimal: 4000 x 3000 gives 12.00.
    const QString mp =
        locale.toString(double(in.Width) * double(in.Height) / 1000.0 / 1000.0, 'f', 2);
    const QString kb = locale.toString(qlonglong(SizeInKB(in.FileSize)));
    // Index counts from zero, hence the + 1 wherever a position is shown. An index outside the
    // list gives a caption of the name alone.
    const bool listed = in.Index >= 0 && in.Index < in.Count;
    if (!listed) {
        out.Caption = QLatin1Char(' ') + name;
    } else {
        const QString position = QStringLiteral("[ ") + QString::number(in.Index + 1) +
                                 QStringLiteral(" / ") + QString::number(in.Count) +
                                 QStringLiteral(" ]");
        // Type 0 leaves the dimensions out of the caption. Type 2 gets the image counter only with
        // more than one image; otherwise it takes the general form below.
        if (in.FileType == 0)
            out.Caption = QLatin1Char(' ') + name + QStringLiteral(" ( Unknown Format, ") + kb +
                          QStringLiteral("KB )  ") + position;
        else if (in.FileType == 2 && in.GifImageCount > 1)
            out.Caption = QLatin1Char(' ') + name + QStringLiteral(" { ") +
                          QString::number(in.GifImageIndex + 1) + QStringLiteral(" of ") +
                          QString::number(in.GifImageCount) + QStringLiteral(" }  ( ") + size +
                          QStringLiteral(" = ") + mp + QStringLiteral("MP  ,  ") + kb +
                          QStringLiteral("KB )  ") + position;
        else
            out.Caption = QLatin1Char(' ') + name + QStringLiteral("  ( ") + size +
                          QStringLiteral(" = ") + mp + QStringLiteral("MP  ,  ") + kb +
                          QStringLiteral("KB )  ") + position;
    }
    out.InfoFileName = name;
    if (listed)
        out.InfoFileName += QStringLiteral("   [ ") + QString::number(in.Index + 1) +
                            QStringLiteral(" / ") + QString::number(in.Count) +
                            QStringLiteral(" ]");
    // Both DPI values must be positive because they are divisors below. 3000 pixels at 300 DPI
    // give 10.00 inches, or 25.40 cm.
    if (in.FileType != 0 && in.DpiX > 0 && in.DpiY > 0) {
        const double unit = in.UnitCm ? 2.54 : 1.0;
        out.InfoPrintSize = locale.toString(in.Width / double(in.DpiX) * unit, 'f', 2) +
                            QStringLiteral(" x ") +
                            locale.toString(in.Height / double(in.DpiY) * unit, 'f', 2) +
                            (in.UnitCm ? QStringLiteral(" cm") : QStringLiteral(" inches")) +
                            QStringLiteral(" ,   DPI: ") + QString::number(in.DpiX) +
                            QStringLiteral(" x ") + QString::number(in.DpiY);
        out.InfoAttributes = size + QStringLiteral(" (") + mp + QStringLiteral("MP)   ") +
                             QString::number(in.BitsPerSample * in.SamplesPerPixel) +
                             QStringLiteral("bit");
    }
    if (in.Count > 0)
        out.FileId =
            QString::number(in.Index + 1) + QStringLiteral(" / ") + QString::number(in.Count);
    // A file that shows no picture has no size to tell: the status line says what is wrong.
    const bool unread = in.FileType == 0 && !in.Problem.isEmpty();
    // Type 0 without a problem text still gets its size here.
    if (!unread)
        out.Panels[0] = size + QStringLiteral(" = ") + mp + QStringLiteral(" MP");
    out.Panels[1] = kb + QStringLiteral(" KB");
    out.Panels[2] = in.DateText;
    out.Panels[3] = QLatin1Char(' ') + FileNameForDisplay(PathForDisplay(in.ShownPath));
    if (!in.Problem.isEmpty())
        out.Panels[3] += QStringLiteral(": ") + in.Problem;
    return out;
}

} // namespace orbipix
