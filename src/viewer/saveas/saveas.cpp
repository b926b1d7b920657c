/*
 * Saves the shown picture under a name and format chosen in a dialog. BntSaveClick prepares the
 * options, runs one of two dialogs, chooses one of three ways to write and posts a job holding its
 * own copy of picture and options. The worker callback fills in the job's result, and the
 * completion callback passes it to FinishSave, which reports an error or settles the undo lists
 * and the remembered target. FRefreshSuspended is set before the dialog opens and, once a save has
 * started, is cleared by the completion callback. The FLastSave fields carry folder, target and
 * quality over to the next proposal.
 */
#include "viewer/saveas/saveas.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "common/classes.h"
#include "common/programsettings.h"
#include "common/systemhelpers.h"
#include "common/widefiles.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/exif/dexif.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/core/imagoio_rowcolor.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/view/imagoview.h"
#include "ui/classicdialogs/openimagodialog.h"
#include "ui/classicdialogs/saveimagodialog.h"
#include "ui/filedialogs/filedialoghelpers.h"
#include "ui/savedialog/imagesavedialog.h"
#include "viewer/filewrites.h"
#include "viewer/imageviewer.h"
#include "viewer/viewerhost.h"

namespace orbipix {

namespace {

const char* const kSaveFailed =
    "Failed to save the file. It may be read-only or used by other program.";

// The long side of the thumbnail a camera writes.
constexpr int32_t kThumbnailSide = 160;

// A small JPEG of the picture for the EXIF thumbnail.
QByteArray EncodeThumbnail(TIEBitmap& picture) {
    const int32_t w = picture.Width(), h = picture.Height();
    if (w <= 0 || h <= 0)
        return {};
    // Fits the longer side to 160, enlarging a smaller picture too: 4000 x 3000 gives 160 x 120
    // and 80 x 60 gives 160 x 120 as well. For 4000 x 10 the height would be 0.4, so it is raised
    // to 1.
    const double scale = double(kThumbnailSide) / std::max(w, h);
    const int32_t tw = std::max(1, int32_t(w * scale)), th = std::max(1, int32_t(h * scale));
    TIEBitmap small(tw, th, ie24RGB);
    TIEBitmap source;
    // The conversion works on a copy, so the caller's picture keeps its pixel format; the loops
    // below read rows as TRGB and need 24-bit pixels.
    source.Assign(&picture);
    if (source.PixelFormat() != ie24RGB)
        source.ConvertToPixelFormat(ie24RGB);
    // Nearest pixels of the box average would do; a box average keeps the thumbnail clean.
    for (int32_t y = 0; y < th; ++y) {
        TRGB* row = small.Row<TRGB>(y);
        // Row y averages the source rows from y0 up to but not including y1: with 3000 rows going
        // to 120, row 1 covers 25 to 49. When enlarging, both divisions can give the same row; the
        // + 1 then keeps one row in the box, so n is never 0 in the division.
        const int32_t y0 = int32_t(int64_t(y) * h / th),
                      y1 = std::max(y0 + 1, int32_t(int64_t(y + 1) * h / th));
        for (int32_t x = 0; x < tw; ++x) {
            const int32_t x0 = int32_t(int64_t(x) * w / tw),
                          x1 = std::max(x0 + 1, int32_t(int64_t(x + 1) * w / tw));
            int64_t r = 0, g = 0, b = 0, n = 0;
            for (int32_t sy = y0; sy < y1; ++sy) {
                const TRGB* s = source.Row<TRGB>(sy);
                for (int32_t sx = x0; sx < x1; ++sx, ++n) {
                    r += s[sx].r;
                    g += s[sx].g;
                    b += s[sx].b;
                }
            }
            row[x] = TRGB{uint8_t(b / n), uint8_t(g / n), uint8_t(r / n)};
        }
    }
    TMemoryStream out;
    TIOParamsVals params;
    params.JPEG_Quality = 80;
    // The flag is how the encoder reports that it gave up; in that case an empty array is returned
    // instead of a partial JPEG.
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    WriteJpegStream(out, small, params, progress);
    if (abort)
        return {};
    // The bytes are copied, since the stream's memory goes away with it on return.
    return QByteArray(reinterpret_cast<const char*>(out.Memory()), qsizetype(out.Size()));
}

// Every page of the multi-page TIFF source to target, the shown page from the view (with its
// edits) and the others from the source, through a new file beside the target that takes its
// name only when all pages are in: a failure leaves the target (the source itself, when saving
// over it) as it was.
bool SaveAllTiffPages(TIEBitmap& shownPicture, const TIOParamsVals& shownParams, int32_t shown,
                      const QString& source, const QString& target, std::atomic<int32_t>& progress,
                      QString* error) {
    const int32_t count = shownParams.TIFF_ImageCount;
    // Created in the target's own folder because a rename replaces a file only within one file
    // system. The object deletes the file when it goes out of scope, which cleans up after each
    // early return.
    QTemporaryFile temp(ExtractPathW(QFileInfo(target).absoluteFilePath()) +
                        QStringLiteral(".save-XXXXXX.tif"));
    if (!temp.open()) {
        if (error)
            *error = temp.errorString();
        return false;
    }
    // Only the name is needed from here on: the TIFF calls open the file themselves, and closing
    // it does not end the automatic removal.
    temp.close();
    const QString tempName = temp.fileName();
    for (int32_t page = 0; page < count; ++page) {
        TIEBitmap bitmap;
        auto io = TImagoIO::CreateForBitmap(&bitmap);
        if (page == shown) {
            bitmap.Assign(&shownPicture);
            io->IOParams().Assign(shownParams);
        } else {
            // Set before loading, since it selects the page that is read from the source.
            io->IOParams().TIFF_ImageIndex = page;
            io->LoadFromFileTiff(source);
            if (io->AbortFlag()) {
                if (error)
                    *error = io->ErrorText();
                return false;
            }
        }
        io->IOParams().TIFF_JPEGQuality = 90;
        // Set again for both branches, because assigning the shown parameters may have replaced
        // the index.
        io->IOParams().TIFF_ImageIndex = page;
        // A flag left over from earlier work would make the test after the save take a written
        // page for a failed one.
        io->SetAbortFlag(false);
        // Page 0 creates the file and the later pages are inserted into it, so the loop has to
        // start at 0 and go in order. An insert that returns 0 or less is turned into the abort
        // flag, which leaves one failure test for both calls.
        if (page == 0)
            io->SaveToFileTiff(tempName);
        else if (io->InsertToFileTiff(tempName) <= 0)
            io->SetAbortFlag(true);
        if (io->AbortFlag()) {
            if (error)
                *error = io->ErrorText();
            return false;
        }
        // Three pages report 33, 66 and 100.
        progress = int32_t(int64_t(page + 1) * 100 / std::max(count, 1));
    }
    // The new file keeps the permissions of the one it replaces.
    if (QFileInfo::exists(target))
        QFile::setPermissions(tempName, QFile::permissions(target));
    // The rename swaps the finished file in as one step, so the target is either the old file or
    // the complete new one. The permissions are set before it, as a QTemporaryFile is otherwise
    // open to its owner only. On failure errno is read before another call can change it.
    if (::rename(QFile::encodeName(tempName).constData(),
                 QFile::encodeName(QFileInfo(target).absoluteFilePath()).constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    // The temporary name no longer exists after the rename, so there is nothing left to remove.
    temp.setAutoRemove(false);
    return true;
}

// The picture as a JPEG at target with the metadata of the JPEG file source (none: a plain
// JPEG): EXIF with sizes, resolution, orientation (upright when autoOrientation) and thumbnail
// brought in line with the picture. Touches nothing but its arguments (a worker runs it).
bool WriteJpegKeepingExif(TIEBitmap& picture, const TIOParamsVals& pictureParams,
                          const QString& source, const QString& target, bool autoOrientation,
                          std::atomic<int32_t>& progress, QString* error) {
    try {
        // The picture without metadata of its own: the source's is put in front of it.
        TIOParamsVals params;
        // Starts from default parameters and takes over only the save options, the JPEG choices
        // and the resolution, so no metadata of the shown picture gets into the encoded stream.
        params.AssignSaveOptions(pictureParams);
        params.JPEG_Quality = pictureParams.JPEG_Quality;
        params.JPEG_CromaSubsampling = pictureParams.JPEG_CromaSubsampling;
        params.JPEG_OptimalHuffman = pictureParams.JPEG_OptimalHuffman;
        params.JPEG_Progressive = pictureParams.JPEG_Progressive;
        params.DpiX = pictureParams.DpiX;
        params.DpiY = pictureParams.DpiY;
        params.EXIF_HasEXIFData = false;
        TMemoryStream encoded;
        std::atomic<bool> abort{false};
        TIOProgressRecord record;
        record.Aborting = &abort;
        // Coding is most of the work; the metadata and the write the rest.
        record.fOnProgress = [&progress](void*, int32_t per) {
            // Multiplying first keeps the whole-number result exact enough: 50 gives 45 and 100
            // gives 90, which leaves the last tenth for the metadata and the write.
            progress = std::clamp(per, 0, 100) * 9 / 10;
        };
        TIEBitmap copy;
        copy.Assign(&picture);
        WriteJpegStream(encoded, copy, params, record);
        if (abort) {
            if (error)
                *error = QString::fromLatin1(kSaveFailed);
            return false;
        }
        // The source is read before the target is written, because both may be the same file.
        TimgData exif(255);
        if (!source.isEmpty())
            exif.ProcessFile(source);
        // Without an EXIF segment in the source there is nothing to bring in line, and the picture
        // is written without these adjustments.
        if (exif.HasExifSegment() && exif.ExifObj) {
            TImageInfo& info = *exif.ExifObj;
            info.WriteResolution(pictureParams.DpiX, pictureParams.DpiY);
            info.WriteExifImageSize(picture.Width(), picture.Height());
            // The pixels are shown upright: the saved file is upright as it stands.
            if (autoOrientation)
                info.WriteTagInteger("Orientation", 1);
            // The old thumbnail shows the picture as it was.
            exif.ReplaceThumbnail(EncodeThumbnail(picture));
        }
        progress = 95;
        // Encoding leaves the position at the end of the stream; the write below has to begin at
        // its first byte.
        encoded.SetPosition(0);
        return exif.WriteExifJpegFile(encoded, target, error);
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace

// Gives the rows of both dialogs, in the order of this table. A row is judged by the first
// extension of its mask alone, so the JPEG row stands or falls with a writer for jpg, and a row
// without a writer is left out.
std::vector<TSaveFormatRow> SaveAsFormats() {
    static const struct {
        const char* name;
        const char* mask;
    } rows[] = {
        {"BMP Format (*.bmp)", "*.bmp"},
        {"GIF Format (*.gif)", "*.gif"},
        {"ICO Format (*.ico)", "*.ico"},
        {"JPEG Format (*.jpg;*.jpeg)", "*.jpg;*.jpeg;*.jfif"},
        {"JPEG2000 Format (*.jp2;*.j2k)", "*.jp2;*.j2k"},
        {"PCX Format (*.pcx)", "*.pcx"},
        {"PNG Format (*.png)", "*.png"},
        {"PPM Format (*.ppm)", "*.ppm;*.pgm;*.pbm;*.pnm"},
        {"TGA Format (*.tga)", "*.tga"},
        {"TIFF Format (*.tif;*.tiff)", "*.tif;*.tiff;*.fax"},
        {"WBMP Format (*.wbmp)", "*.wbmp"},
        {"WEBP Format (*.webp)", "*.webp"},
        {"Adobe PDF Format (*.pdf)", "*.pdf"},
        {"PostScript Format (*.ps;*.eps)", "*.ps;*.eps"},
    };
    std::vector<TSaveFormatRow> out;
    for (const auto& r : rows) {
        const QString ext = FirstExtensionOfMask(QString::fromLatin1(r.mask));
        const auto entry = FindSaveFormatByExt(ext);
        if (entry && entry->CanWrite())
            out.push_back({QString::fromLatin1(r.name), QByteArray(r.mask)});
    }
    return out;
}

TSaveAsCommand::TSaveAsCommand(TFImageViewer& viewer, TViewerHost& host)
    : viewer_(viewer), host_(host) {}

// The normal cursor is put back first, since the message waits for the user and the hourglass may
// still be on.
void TSaveAsCommand::ShowError(const QString& text) {
    host_.RestoreDefaultCursor();
    host_.ShowMessageBox(text, mtError, QString(), viewer_.DialogOwnerWindow(), MsgButtons({mbOK}));
}

QString TSaveAsCommand::ProposedFolder() const {
    // The first of these that is an existing folder wins. FLastSaveFolder is empty after a save
    // into the viewer's own folder, so the proposal then follows the viewer to whatever folder it
    // shows next.
    for (const QString& f : {FLastSaveFolder, viewer_.CurrentFolder(), GetDesktopFolder()})
        if (!f.trimmed().isEmpty() && QFileInfo(f).isDir())
            return f;
    return QDir::homePath();
}

// Does more than build a name: it may also change the JPEG quality and orientation in the view's
// parameters and the stored format for new images. It therefore has to run after the options are
// prepared and before the dialog shows them.
QString TSaveAsCommand::ProposedName(const QString& folder, const TIEBitmap& picture) {
    TImagoView& view = *viewer_.Imago();
    TIOParamsVals& p = view.GetIO()->IOParams();
    TProgramSettings* s = host_.Settings();
    const QString current = viewer_.CurrentFile();
    const QString dir = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (current.isEmpty()) {
        QString ext = s ? QString::fromUtf8(s->NewImageSaveFormat()) : QStringLiteral(".png");
        const QString upper = ext.toUpper();
        const auto format = FindSaveFormatByExt(upper);
        // A picture without a file is named after the current time, with the extension from the
        // settings. When that format cannot hold this size, or the viewer does not support the
        // extension, .jpg is used and also stored as the new setting.
        if ((format && !format->Fits(picture.Width(), picture.Height())) ||
            !viewer_.IsSupportedExtension(upper))
            ext = QStringLiteral(".jpg");
        if (s)
            s->SetNewImageSaveFormat(ext.toUtf8());
        return dir + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss")) +
               ext;
    }
    const QString body = ExtractNameW(ChangeExtW(current, QString()));
    // A cursor is proposed as PNG: arrow.cur becomes arrow.png.
    if (p.FileType == ioCUR)
        return dir + body + QStringLiteral(".png");
    // Saving the same source again proposes the previous target while that file still exists.
    // After a save in another format the kept quality is 0, which fails the range test and leaves
    // JPEG_Quality alone.
    if (!FLastSaveTarget.isEmpty() && FLastSaveSource == current &&
        QFileInfo::exists(FLastSaveTarget)) {
        if (FLastSaveQuality >= 10 && FLastSaveQuality <= 100)
            p.JPEG_Quality = FLastSaveQuality;
        return FLastSaveTarget;
    }
    // A format that is not to be kept, or cannot hold the picture's size, is replaced by JPEG in
    // the proposal. A type without a registry entry skips this and keeps the current name.
    if (const auto own = FindFileFormatEntry(p.FileType);
        own && (!own->SaveAsKeepsFormat || !own->Fits(picture.Width(), picture.Height()))) {
        p.SetExifOrientation(1);
        return dir + body + QStringLiteral(".jpg");
    }
    return dir + ExtractNameW(current);
}

// Runs the worker's JPEG writer on the calling thread, with a progress counter nobody reads.
// Without settings, auto-orientation counts as on.
bool TSaveAsCommand::SaveJpegKeepingExif(TImagoView& view, const QString& source,
                                         const QString& target, QString* error) {
    TIEBitmap* bitmap = view.IEBitmap();
    if (!bitmap)
        return false;
    const TProgramSettings* s = host_.Settings();
    std::atomic<int32_t> progress{0};
    return WriteJpegKeepingExif(*bitmap, view.GetIO()->IOParams(), source, target,
                                !s || s->AutoOrientation(), progress, error);
}

bool TSaveAsCommand::RunClassicSaveDialog(TImagoIO& io, TIEBitmap* bitmap, bool overwritePrompt,
                                          const QString& proposal, bool sourceExists,
                                          bool& updateTimestamp, QString& chosen) {
    const TProgramSettings* s = host_.Settings();
    TSaveImagoDialog::OwnOverwriteQuestion = true;
    TSaveImagoDialog classic(viewer_.DialogOwnerWindow());
    QStringList filter;
    const QString ext = ExtractExtW(proposal).toLower();
    // The type of the proposed name is the one chosen.
    int index = 0, row = 0;
    // Rows count from 1, like FilterIndex, so index 0 means that nothing has matched yet and the
    // first match is kept.
    for (const TSaveFormatRow& format : SaveAsFormats()) {
        ++row;
        // The classic list names JPEG 2000 without "Format".
        filter << (format.DisplayName == QLatin1String("JPEG2000 Format (*.jp2;*.j2k)")
                       ? QStringLiteral("JPEG2000 (*.jp2;*.j2k)")
                       : format.DisplayName)
               << QString::fromLatin1(format.Mask);
        // The closing semicolon on both sides forces a whole extension to match: "*.tif;" is found
        // in "*.tif;*.tiff;*.fax;", but "*.jp;" is not found in "*.jp2;*.j2k;".
        if (index == 0 && !ext.isEmpty() &&
            (QString::fromLatin1(format.Mask) + QLatin1Char(';')).contains(u'*' + ext + u';'))
            index = row;
    }
    classic.SetFilter(filter.join(QLatin1Char('|')));
    // An extension that no row lists falls back to the first row.
    classic.FilterIndex = index > 0 ? index : 1;
    classic.OverwritePrompt = overwritePrompt;
    classic.Title = QStringLiteral("Save As");
    classic.SetAttachedImagoIO(&io);
    classic.SetImage(bitmap);
    classic.FileName = proposal;
    classic.KeepFileDateVisible = sourceExists;
    classic.KeepFileDateChecked = s ? s->UpdateTimestamp() : true;
    if (OnClassicDialogPrepared)
        OnClassicDialogPrepared(classic);
    const bool ok = classic.Execute();
    chosen = classic.GetLongFileName();
    // Without a source file the box is hidden, and the caller's value stays as it was.
    if (sourceExists)
        updateTimestamp = classic.KeepFileDateChecked;
    return ok;
}

void TSaveAsCommand::BntSaveClick() {
    TImagoView* viewPtr = viewer_.Imago();
    TProgramSettings* s = host_.Settings();
    bool startedSave = false;
    // Restores cursor and focus on every way out, early returns and exceptions included. It holds
    // startedSave by reference, so it sees the value at the time of leaving and not the false set
    // above.
    struct TCleanUp {
        TSaveAsCommand& c;
        const bool& started;
        ~TCleanUp() {
            c.host_.RestoreDefaultCursor();
            c.viewer_.FocusImageView();
            // A save under way clears it when it ends.
            if (!started)
                c.FRefreshSuspended = false;
        }
    } cleanUp{*this, startedSave};
    if (!viewPtr)
        return;
    TImagoView& view = *viewPtr;
    host_.ShowHourglass();
    // Comes before the bitmap is fetched, so that the pointer and sizes used below are those after
    // any pending work.
    viewer_.CompletePendingRender(true, true, true);
    if (host_.IsLockedMode)
        return;
    TIEBitmap* bitmap = view.IEBitmap();
    if (view.IsEmpty() || !bitmap || bitmap->Width() <= 0) {
        host_.RestoreDefaultCursor();
        host_.ShowMessageBox(QStringLiteral("Can NOT save an empty image."), mtInformation,
                             QString(), viewer_.DialogOwnerWindow(), MsgButtons({mbOK}));
        return;
    }
    FRefreshSuspended = true;
    TImagoIO& io = *view.GetIO();
    TIOParamsVals& p = io.IOParams();
    const QString current = viewer_.CurrentFile();
    const bool sourceExists = !current.trimmed().isEmpty() && QFileInfo::exists(current);
    // A multi-page file with less than 8 bits per sample, such as 1-bit pages, is turned away
    // before any dialog is built.
    if (sourceExists && viewer_.IsMultiPageImage() && p.BitsPerSample < 8) {
        host_.RestoreDefaultCursor();
        host_.ShowMessageBox(QStringLiteral("This format is NOT supported in Save As dialog."),
                             mtInformation, QString(), viewer_.DialogOwnerWindow(),
                             MsgButtons({mbOK}));
        return;
    }
    // The dialog may change p.FileType to the chosen format. The view still shows the old file, so
    // this value is put back on cancel, on an exception and as soon as the job has its copy.
    const int32_t fileType = p.FileType;

    TFileSaveDialog dialog(&viewer_);
    for (const TSaveFormatRow& row : SaveAsFormats())
        dialog.AddFileType(row.DisplayName, row.Mask);
    dialog.ShowAdvanced = true;
    // Without settings the question before overwriting is asked. The classic dialog is given the
    // same choice from these options.
    TFileDialogOptions options{fdoNoChangeDir};
    if (!s || s->ShowOverwriteConfirmation())
        options.Include(fdoOverWritePrompt);
    dialog.SetOptions(options);
    dialog.SetTitle(QStringLiteral("Save As"));
    dialog.SetAttachedImagoIO(&io);
    dialog.SetImage(bitmap);
    try {
        // The layout starts from the picture's own: the colours chosen for an earlier save
        // (a GIF's palette, a black-and-white PNG) must not carry over to this one.
        switch (bitmap->PixelFormat()) {
        case ie1g:
            p.SamplesPerPixel = 1;
            p.BitsPerSample = 1;
            break;
        case ie8p:
        case ie8g:
            p.SamplesPerPixel = 1;
            p.BitsPerSample = 8;
            break;
        case ie16g:
            p.SamplesPerPixel = 1;
            p.BitsPerSample = 16;
            break;
        case ieRGB48:
            p.SamplesPerPixel = 3;
            p.BitsPerSample = 16;
            break;
        case ieCMYK:
            p.SamplesPerPixel = 4;
            p.BitsPerSample = 8;
            break;
        // Colour pictures get 8 bits a sample, with a fourth sample only for an alpha channel.
        default:
            p.SamplesPerPixel = bitmap->HasAlphaChannel() ? 4 : 3;
            p.BitsPerSample = 8;
            break;
        }
        if (p.SamplesPerPixel == 4 && p.BitsPerSample == 8 && !bitmap->HasAlphaChannel())
            p.SamplesPerPixel = 3;
        p.TIFF_JPEGQuality = 90;
        // The quality is estimated from the source file when there is one; the sampling comes
        // from the picture read.
        ApplyJpegSaveChoices(p, s ? s->JPEGQuality() : 90, s ? s->JPEGSubsampling() : 2,
                             s ? s->JPEGHuffman() : true,
                             s && s->UseOriginalJPEGQuality() && p.FileType == ioJPEG,
                             sourceExists ? current : QString());
        p.J2000_Rate = 0.1;
        int32_t webpQuality = s ? s->WEBPQuality() : 90;
        // A stored quality outside 10 to 100 is replaced by 90, in the settings too, so the dialog
        // opens with a value in range.
        if (webpQuality < 10 || webpQuality > 100) {
            webpQuality = 90;
            if (s)
                s->SetWEBPQuality(90);
        }
        p.WEBP_Quality = webpQuality;
        p.WEBP_Lossless = s ? s->WEBPLossles() : false;
        p.WEBP_SharpYUV = s ? s->WEBPSharpYuv() : true;
        // A PDF is laid out on its page by the page set-up the Options button opens.
        p.PDF_Tolvex_AdvancedOptions = true;
    } catch (const std::exception&) {
        // The dialog opens with what was set.
    }
    const QString folder = ProposedFolder();
    // Runs after ApplyJpegSaveChoices, since it may put the quality of the previous save into
    // JPEG_Quality, and the other order could lose it.
    const QString proposal = ProposedName(folder, *bitmap);
    if (!proposal.isEmpty())
        SetVistaSaveDialogFileName(dialog, proposal);
    if (sourceExists) {
        // The check box exists only for a picture that comes from a file, and its state is read
        // back only then.
        p.FileName = current;
        dialog.AddCheckBox(QStringLiteral("Update file timestamp"),
                           s ? s->UpdateTimestamp() : true);
    }
    if (OnDialogPrepared)
        OnDialogPrepared(dialog);

    host_.RestoreDefaultCursor();
    // Both calls are undone after the dialog closes, whichever of the two dialogs was shown.
    host_.IsModalDialogOpen = true;
    host_.SuspendTopMost();
    bool ok = false;
    // Stays true when there is no source file, so no old time is carried over to the target.
    bool updateTimestamp = true;
    QString chosen;
    if (UseClassicFileDialogs()) {
        ok = RunClassicSaveDialog(io, bitmap, options.Contains(fdoOverWritePrompt), proposal,
                                  sourceExists, updateTimestamp, chosen);
    } else {
        ok = dialog.ExecuteSave(viewer_.DialogOwnerWindow());
        chosen = dialog.GetLongFileName();
        if (sourceExists)
            dialog.GetCheckBoxState(updateTimestamp);
    }
    host_.RestoreTopMost();
    host_.IsModalDialogOpen = false;
    // Kept even when the dialog is cancelled, as it comes before the test of ok.
    if (sourceExists && s)
        s->SetUpdateTimestamp(updateTimestamp);
    if (!ok) {
        p.FileType = fileType;
        return;
    }

    try {
        // The previous target is forgotten before the new save begins; FinishSave fills these in
        // again only after a successful one, so a failed save is not proposed next time.
        FLastSaveSource.clear();
        FLastSaveTarget.clear();
        FLastSaveQuality = 0;
        const QString target = chosen.trimmed();
        QDateTime sourceTime;
        // Read before the write, which may replace the source itself. A time left invalid tells
        // the worker to leave the new file's time alone.
        if (!updateTimestamp && sourceExists)
            sourceTime = QFileInfo(current).lastModified();
        // Stays empty when the target lies in the viewer's folder, which lets ProposedFolder go on
        // following the viewer.
        FLastSaveFolder = SameFolderPath(ExtractDirW(target), viewer_.CurrentFolder())
                              ? QString()
                              : ExtractDirW(target);
        const auto format = FindSaveFormatByExt(ExtractExtW(target));
        const bool asJpeg = format && format->FileType == ioJPEG;
        // 0 stands for a target that is not JPEG; ProposedName then ignores it.
        const int32_t quality = asJpeg ? p.JPEG_Quality : 0;
        // The options of the WebP page, whichever format has it, are kept for the next save.
        if (format && (format->DialogPages & ppWEBP) && s) {
            s->SetWEBPLossles(p.WEBP_Lossless);
            s->SetWEBPQuality(std::clamp(p.WEBP_Quality, 0, 100));
            s->SetWEBPSharpYuv(p.WEBP_SharpYUV);
        }
        const bool autoOrientation = !s || s->AutoOrientation();
        enum class TWay { AllTiffPages, JpegKeepingExif, Plain };
        // A multi-page file saved as TIFF keeps all its pages, and a JPEG saved as JPEG keeps its
        // EXIF block; everything else is written plainly from the copied picture. A PNG saved as
        // JPEG is one such case, and its orientation is set to 1 here, while the EXIF way sets the
        // tag itself while writing.
        TWay way = TWay::Plain;
        if (format && format->FileType == ioTIFF && sourceExists && viewer_.IsMultiPageImage())
            way = TWay::AllTiffPages;
        else if (asJpeg && sourceExists && FindFileFormat(current) == ioJPEG)
            way = TWay::JpegKeepingExif;
        // A picture turned upright has no orientation left to apply.
        else if (asJpeg && autoOrientation)
            p.SetExifOrientation(1);

        // The worker writes a copy of the picture and its options as they are now: the window
        // answers meanwhile, and what is shown may change without changing what is written.
        struct TJob {
            TIEBitmap Picture;
            TIOParamsVals Params;
            // Copying parameters gives every image index one value: the page is kept apart.
            int32_t ShownPage = 0;
            bool Written = false;
            QString Error;
        };
        // Shared by the worker and completion callbacks, and freed when the last of them is gone.
        auto job = std::make_shared<TJob>();
        job->Picture.Assign(bitmap);
        job->Params.Assign(p);
        job->ShownPage = p.TIFF_ImageIndex;
        // The job's copy holds the chosen type by now, so the view's parameters can go back to the
        // type of the file shown.
        p.FileType = fileType;
        TImagoProc* proc = view.GetProc();
        // The lengths of both lists are compared again in FinishSave to notice edits made during
        // the write.
        const int32_t undoCount = proc ? proc->UndoCount() : 0,
                      redoCount = proc ? proc->RedoCount() : 0;
        FRefreshSuspended = true;
        startedSave = true;
        viewer_.FileWrites().Post(
            QStringLiteral(" Saving ") + FileNameForDisplay(ExtractNameW(target)) +
                QStringLiteral(" ..."),
            [job, way, current, target, sourceTime,
             autoOrientation](std::atomic<int32_t>& progress) {
                // Works only on the job and on values captured by copy, apart from the progress
                // counter, so it does not touch the viewer or this command.
                if (way == TWay::AllTiffPages) {
                    job->Written = SaveAllTiffPages(job->Picture, job->Params, job->ShownPage,
                                                    current, target, progress, &job->Error);
                } else if (way == TWay::JpegKeepingExif) {
                    job->Written = WriteJpegKeepingExif(job->Picture, job->Params, current, target,
                                                        autoOrientation, progress, &job->Error);
                } else {
                    auto io = TImagoIO::CreateForBitmap(&job->Picture);
                    io->IOParams().Assign(job->Params);
                    io->OnProgress = [&progress](void*, int32_t per) {
                        progress = std::clamp(per, 0, 100);
                    };
                    // A failure arrives either as an exception or as the abort flag. Both leave
                    // Written false, and when no exception gave a text, the one from io is used.
                    try {
                        io->SaveToFile(target);
                        job->Written = !io->AbortFlag();
                    } catch (const std::exception& e) {
                        job->Error = QString::fromUtf8(e.what());
                    }
                    if (!job->Written && job->Error.isEmpty())
                        job->Error = io->ErrorText();
                }
                // Done only after a successful write, since writing sets a new time; sourceTime is
                // valid only when the user chose to keep the old one.
                if (job->Written && sourceTime.isValid() && QFileInfo::exists(target))
                    SetFileModifiedTime(target, DateTimeOf(sourceTime));
            },
            [this, alive = std::weak_ptr<bool>(alive_), job, current, target, quality, proc,
             undoCount, redoCount] {
                // The command may be destroyed while the write is running. The weak pointer has
                // expired then, and nothing of this object may be touched.
                if (alive.expired())
                    return;
                FRefreshSuspended = false;
                FinishSave(job->Written, job->Error, current, target, quality, proc, undoCount,
                           redoCount);
            });
    } catch (const std::exception& e) {
        // Covers an exception before or while posting; an error during the write itself comes
        // through the job to FinishSave.
        p.FileType = fileType;
        ShowError(QString::fromLatin1(kSaveFailed));
    }
}

// Runs after the write has ended, when the viewer may already show another file. The values passed
// in describe the moment of the save, and the view is asked again for its present state.
void TSaveAsCommand::FinishSave(bool written, const QString& error, const QString& current,
                                const QString& target, int32_t quality, TImagoProc* proc,
                                int32_t undoCount, int32_t redoCount) {
    if (!written) {
        ShowError(QString::fromLatin1(kSaveFailed) +
                  (error.isEmpty() ? QString() : QStringLiteral("\r\r") + error));
        return;
    }
    TProgramSettings* s = host_.Settings();
    // For a picture that had no file, the chosen extension becomes the next proposal; one the
    // viewer does not support is stored as .jpg.
    if (current.isEmpty() && s) {
        const QString ext = ExtractExtW(target);
        s->SetNewImageSaveFormat(
            (viewer_.IsSupportedExtension(ext.toUpper()) ? ext : QStringLiteral(".jpg")).toUtf8());
    }
    // The edits are in the file now, unless the picture shown is another one or was edited
    // while it was written.
    TImagoView* view = viewer_.Imago();
    // proc may belong to a view that is gone, so it is compared with the present one before it is
    // used. With 3 undo steps at the save and 4 now, an edit was made meanwhile, and both lists
    // are kept because that edit is not in the file.
    if (view && proc == view->GetProc() && viewer_.CurrentFile() == current &&
        (undoCount > 0 || redoCount > 0) && proc->UndoCount() == undoCount &&
        proc->RedoCount() == redoCount) {
        FUndoDroppedBySave = true;
        proc->ClearAllUndo();
        proc->ClearAllRedo();
    }
    viewer_.NoteFileSaved(target);
    // A target is remembered only when it differs from the source. Absolute paths are compared, so
    // a relative spelling of the same file does not count as a different one.
    if (!current.isEmpty() &&
        QFileInfo(target).absoluteFilePath() != QFileInfo(current).absoluteFilePath()) {
        FLastSaveSource = current;
        FLastSaveTarget = target;
        FLastSaveQuality = quality;
    }
}

std::function<void()> MakeSaveAsHandler(TFImageViewer& viewer, TViewerHost& host) {
    // The handler shares ownership of the command, since a std::function must be copyable; the
    // command lives as long as any copy of the handler. It refers to the viewer and the host,
    // which must outlive it.
    auto command = std::make_shared<TSaveAsCommand>(viewer, host);
    return [command] { command->BntSaveClick(); };
}

} // namespace orbipix
