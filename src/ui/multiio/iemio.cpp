/*
 * Keeps a thumbnail grid and a list of per-image parameter sets in step while pages come in from
 * scans and files and go out to multi-page files. New images take one path: InsertImage on the
 * grid, whose change notice makes GridChanged add a set at the same index, then GetParams to fill
 * that set, then StoreImage for the picture. A scan on the worker thread touches neither grid nor
 * sets; it posts copies to the thread of deliveries_, where DoAcquiredBitmap runs. Saving builds a
 * temporary file beside the target, and PutInPlace renames it once it is complete.
 */
#include "ui/multiio/iemio.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QTemporaryFile>

#include "common/tntfilestream.h"
#include "imaging/codecs/pdf/pdfwriter.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/resample.h"
#include "imaging/view/ieview.h"
#include "ui/multiio/animatedgif.h"
#include "ui/multiio/documentpages.h"
#include "ui/thumbgrid/imagomview.h"

namespace orbipix {

// The source may be null: scanner parameters then get no acquisition layer, and both ways of
// acquiring return false. deliveries_ belongs to the constructing thread, so that thread needs a
// running event loop for worker results to arrive.
TImagoMIO::TImagoMIO(IPageSource* source)
    : source_(source),
      twain_(std::make_unique<TIETWainParams>(true, source ? source->Acquisition() : nullptr)),
      deliveries_(std::make_unique<QObject>()) {}

TImagoMIO::~TImagoMIO() {
    // A scan in flight stops after its page; what it had not delivered goes with deliveries_.
    aborting_ = true;
    // The join has to come before deliveries_ goes, because the worker posts to that object
    // through a plain pointer.
    if (worker_.joinable())
        worker_.join();
    // Deleting the object drops the calls still queued for it. They hold this component's address
    // and must not run after it is gone.
    deliveries_.reset();
    Detach();
}

// Can be called repeatedly or with no grid. The parameter sets stay; MatchCount fits them to the
// next grid that is attached.
void TImagoMIO::Detach() {
    if (view_ != nullptr && listener_ != nullptr)
        view_->RemoveChangeListener(listener_);
    view_ = nullptr;
    listener_ = nullptr;
}

void TImagoMIO::SetAttachedMView(TImagoMView* view) {
    Detach();
    view_ = view;
    if (view_ == nullptr)
        return;
    listener_ = view_->AddChangeListener(
        [this](void*, TIEView*, int32_t flag) { GridChanged(flag); }, this);
    // Sets left from an earlier grid are reused by position: with 5 sets and a grid of 3 images
    // the last 2 are dropped, with 7 images 2 are added.
    MatchCount();
}

void TImagoMIO::GridChanged(int32_t flag) {
    if (flag == 1) {
        // The grid goes away: its listener goes with it.
        view_ = nullptr;
        // Both pointers are cleared without calling RemoveChangeListener, so a later Detach does
        // not reach into a grid that is gone.
        listener_ = nullptr;
        return;
    }
    if (view_ == nullptr)
        return;
    ApplyChange(view_->GetLastChangeKind(), view_->GetLastChangeIndex(),
                view_->GetLastChangeTarget());
    // Changes that report one index for several images (appending many) still end with one
    // parameter set per image.
    MatchCount();
}

// Repeats one grid change on params_. The count is taken before the change, and indexes that do
// not fit are clamped for an insert and ignored for a delete or an exchange, so a bad index cannot
// reach outside the vector.
void TImagoMIO::ApplyChange(int32_t kind, int32_t index, int32_t target) {
    const int32_t count = ParamsCount();
    switch (kind) {
    case 1: { // inserted at index
        auto added = std::make_unique<TIOParamsVals>();
        if (count > 0) {
            // The new set copies the save options of the image it pushes back, or of the last one
            // when appending. With 3 sets, an insert at 1 copies set 1, and an insert at 3 copies
            // set 2.
            const int32_t from = std::clamp(index < count ? index : count - 1, 0, count - 1);
            added->AssignSaveOptions(*params_[size_t(from)]);
        }
        const int32_t at = std::clamp(index, 0, count);
        params_.insert(params_.begin() + at, std::move(added));
        break;
    }
    case 2: // deleted at index
        if (index >= 0 && index < count)
            params_.erase(params_.begin() + index);
        break;
    case 3: { // moved from index to target
        if (index < 0 || index >= count || target < 0 || index == target)
            break;
        // The target counts positions after the removal: moving 0 to 2 in A B C D gives B C D,
        // then B C A D. A target past the end puts the set last. Only the owning pointer moves, so
        // addresses handed out by GetParams stay good.
        auto moved = std::move(params_[size_t(index)]);
        params_.erase(params_.begin() + index);
        params_.insert(params_.begin() + std::min<int32_t>(target, ParamsCount()),
                       std::move(moved));
        break;
    }
    case 4: // exchanged
        if (index >= 0 && index < count && target >= 0 && target < count)
            std::swap(params_[size_t(index)], params_[size_t(target)]);
        break;
    // Other kinds change nothing here; the MatchCount that follows in GridChanged corrects the
    // number of sets.
    default:
        break;
    }
}

// Evens out the number only, working at the end of the list: missing sets are appended with the
// last one's save options, and surplus ones are cut off. Without a grid nothing is added or
// removed.
void TImagoMIO::MatchCount() {
    const int32_t images = view_ != nullptr ? view_->ImageCount() : 0;
    while (ParamsCount() < images) {
        auto added = std::make_unique<TIOParamsVals>();
        if (!params_.empty())
            added->AssignSaveOptions(*params_.back());
        params_.push_back(std::move(added));
    }
    if (ParamsCount() > images && view_ != nullptr)
        params_.resize(size_t(images));
}

// The set stays owned by params_. The pointer survives inserts and moves of other images but not
// the deletion of its own.
TIOParamsVals* TImagoMIO::GetParams(int32_t index) {
    return index >= 0 && index < ParamsCount() ? params_[size_t(index)].get() : nullptr;
}

// Starting at 1 also covers an empty list, where params_[0] must not be touched.
void TImagoMIO::CopyFirstParamsToAll() {
    for (int32_t i = 1; i < ParamsCount(); ++i)
        params_[size_t(i)]->AssignSaveOptions(*params_[0]);
}

void TImagoMIO::ResetAcquireParams() {
    // The worker holds a reference to the current object, so it may not be replaced during a scan.
    // Afterwards, references obtained earlier from TWainParams are no longer valid.
    if (Acquiring())
        return;
    twain_ = std::make_unique<TIETWainParams>(true, source_ ? source_->Acquisition() : nullptr);
}

void TImagoMIO::DoFinishWork() {
    if (OnProgress)
        OnProgress(this, 100);
    if (OnFinishWork)
        OnFinishWork(this);
}

// Runs the whole acquisition on the calling thread and hands pages straight to DoAcquiredBitmap.
// It also works without a grid, in which case the pages reach only OnAcquireBitmap.
bool TImagoMIO::AcquireImages(int api) {
    if (busy_)
        return true;
    if (Acquiring())
        return false;
    aborting_ = false;
    insertAt_ = 0;
    // With 5 images and image 2 selected, the pages go in at 2, 3, 4 and so on, ahead of the
    // selected one. With no selection they start at 5, the end.
    if (view_ != nullptr)
        insertAt_ = view_->SelectedImage() >= 0 ? view_->SelectedImage() : view_->ImageCount();
    TIOProgressRecord progress;
    progress.fOnProgress = OnProgress;
    progress.Sender = this;
    progress.Aborting = &aborting_;
    bool ok = false;
    try {
        ok = source_ != nullptr &&
             source_->Acquire(api, *twain_, progress,
                              [this](TIEBitmap& page, TIOParamsVals& pageParams) {
                                  DoAcquiredBitmap(page, pageParams);
                              });
    } catch (...) {
        ok = false;
    }
    // The grid is refreshed after a failure too, since pages delivered before it stay.
    if (view_ != nullptr)
        view_->Update();
    return ok;
}

namespace {

// Held by a worker while it posts a call, and taken on the receiving thread before the call
// reads what it carries: Qt's event queue orders the two with locks the race checker cannot see;
// this one it can.
std::mutex& HandBackLock() {
    static std::mutex lock;
    return lock;
}

// Queues a call for the thread that here belongs to and returns without waiting for it. Calls
// posted by one worker to the same object run in the order they were posted.
template <typename F>
void HandBack(QObject* here, F call) {
    std::lock_guard guard(HandBackLock());
    QMetaObject::invokeMethod(
        here,
        [call = std::move(call)]() mutable {
            { std::lock_guard wait(HandBackLock()); }
            // The lock is already released at this point, so the worker can go on posting while a
            // long call runs, and the call may itself use HandBack without locking up.
            call();
        },
        Qt::QueuedConnection);
}

} // namespace

bool TImagoMIO::AcquireImagesAsync(int api, std::function<void(bool ok)> done) {
    if (view_ == nullptr || source_ == nullptr || Acquiring())
        return false;
    // Cleared before the thread starts, so an AbortAcquisition made right after this method
    // returns is not wiped out.
    aborting_ = false;
    insertAt_ = view_->SelectedImage() >= 0 ? view_->SelectedImage() : view_->ImageCount();
    QObject* here = deliveries_.get();
    // From this assignment until the final posted call joins the thread, Acquiring is true. That
    // keeps a second scan out and protects the scanner parameters.
    worker_ = std::thread([this, api, here, done = std::move(done)] {
        TIOProgressRecord progress;
        progress.fOnProgress = [this, here](void*, int32_t percent) {
            // OnProgress is looked up when the call runs, not on the worker, so the handler is
            // read only on the receiving thread.
            HandBack(here, [this, percent] {
                if (OnProgress)
                    OnProgress(this, percent);
            });
        };
        progress.Sender = this;
        progress.Aborting = &aborting_;
        bool ok = false;
        try {
            ok = source_->Acquire(
                api, *twain_, progress, [this, here](TIEBitmap& page, TIOParamsVals& pageParams) {
                    // Copies go over: the source reuses its page between pages.
                    auto bitmap = std::make_shared<TIEBitmap>();
                    bitmap->Assign(&page);
                    // Shared ownership keeps both copies alive until the queued call has run, or
                    // frees them when the call is dropped with deliveries_.
                    auto params = std::make_shared<TIOParamsVals>();
                    params->Assign(pageParams);
                    HandBack(here, [this, bitmap, params] { DoAcquiredBitmap(*bitmap, *params); });
                });
        } catch (...) {
            // Any failure of the device or its layer ends the acquisition as a failed one.
            ok = false;
        }
        // Posted last, so it runs after all pages and progress calls of this scan.
        HandBack(here, [this, ok, done] {
            // The worker has nothing left to do but return, so this wait is short. It must come
            // before done: it makes Acquiring false, which lets done start the next scan.
            worker_.join();
            if (view_ != nullptr)
                view_->Update();
            if (done)
                done(ok);
        });
    });
    return true;
}

void TImagoMIO::DoAcquiredBitmap(TIEBitmap& page, TIOParamsVals& pageParams) {
    // Both sides must be under 5 pixels for a page to be dropped: 4 by 4 is ignored, 4 by 100 is
    // kept.
    if (page.Width() < 5 && page.Height() < 5)
        return;
    bool handled = false;
    // The handler gets this pointer by reference and may point it at another set, or at null, in
    // which case the new image keeps the options it was given on insertion.
    TIOParamsVals* params = &pageParams;
    if (OnAcquireBitmap)
        OnAcquireBitmap(this, page, handled, params);
    if (handled || view_ == nullptr)
        return;
    // During a worker scan the user can delete images, so the place worked out at the start may
    // lie past the end by now.
    const int32_t index = std::clamp(insertAt_, 0, view_->ImageCount());
    view_->InsertImage(index);
    // Relies on the grid's change notice having added the set during InsertImage; the null checks
    // below cover the case where it has not.
    TIOParamsVals* kept = GetParams(index);
    if (kept != nullptr && params != nullptr)
        kept->Assign(*params);
    if (AutoAdjustDPI && kept != nullptr) {
        // The resolution is adjusted on a copy, so the caller's page keeps its size and pixels.
        TIEBitmap copy;
        copy.Assign(&page);
        AdjustPageDpi(copy, *kept, FilteredAdjustDPI);
        view_->StoreImage(index, &copy);
    } else {
        view_->StoreImage(index, &page);
    }
    view_->SetImageTag(index, 100);
    // Only pages put into the grid move the place on, which keeps scanned pages in scan order.
    // Ignored pages and those taken over by the handler leave it alone.
    ++insertAt_;
}

int32_t TImagoMIO::LoadFromFile(const QString& fileName, QString* error) {
    if (view_ == nullptr) {
        if (error != nullptr)
            *error = QStringLiteral("No thumbnail grid is attached");
        return 0;
    }
    const QString extension = QFileInfo(fileName).suffix().toUpper();
    if (extension == QLatin1String("PDF") || extension == QLatin1String("PS") ||
        extension == QLatin1String("EPS"))
        return LoadDocumentPages(fileName, extension != QLatin1String("PDF"), error);
    // The real number is known only after the first page is read. A 3-page file starts with 1,
    // gets 3 from the first pass and then runs twice more, each time with a new reader.
    int32_t count = 1;
    int32_t added = 0;
    for (int32_t page = 0; page < count; ++page) {
        TIEBitmap bitmap;
        auto io = TImagoIO::CreateForBitmap(&bitmap);
        io->IOParams().SetImageIndex(page);
        io->LoadFromFile(fileName);
        // Nothing has been inserted for this page yet. A failure on page 3 of 5 therefore leaves
        // two images in the grid and returns 2 with the error set.
        if (io->AbortFlag()) {
            if (error != nullptr)
                *error = io->ErrorText();
            break;
        }
        count = std::max(io->IOParams().ImageCount, 1);
        const int32_t index = view_->ImageCount();
        view_->InsertImage(index);
        if (TIOParamsVals* kept = GetParams(index))
            kept->Assign(io->IOParams());
        view_->StoreImage(index, &bitmap);
        ++added;
    }
    return added;
}

int32_t TImagoMIO::LoadDocumentPages(const QString& fileName, bool postScript, QString* error) {
    int32_t added = 0;
    const bool read = RenderDocumentPages(
        fileName, postScript,
        [&](const QImage& page) {
            TIEBitmap bitmap(page.width(), page.height(), ie24RGB);
            for (int32_t y = 0; y < page.height(); ++y) {
                const auto* from = reinterpret_cast<const QRgb*>(page.constScanLine(y));
                TRGB* to = bitmap.Row<TRGB>(y);
                // Qt's colour value is taken apart and put together again, because TRGB is filled
                // in the order blue, green, red.
                for (int32_t x = 0; x < page.width(); ++x)
                    to[x] = TRGB{uint8_t(qBlue(from[x])), uint8_t(qGreen(from[x])),
                                 uint8_t(qRed(from[x]))};
            }
            const int32_t index = view_->ImageCount();
            view_->InsertImage(index);
            if (TIOParamsVals* kept = GetParams(index)) {
                kept->FileName = fileName;
                kept->FileType = postScript ? ioPS : ioPDF;
                kept->Width = page.width();
                kept->Height = page.height();
                // The render call passes no limits and so uses the defaults. Taking the resolution
                // from the same defaults keeps the stored value true if they change.
                kept->DpiX = kept->DpiY = TDocumentPageLimits{}.Dpi;
                kept->BitsPerSample = 8;
                kept->SamplesPerPixel = 3;
            }
            view_->StoreImage(index, &bitmap);
            ++added;
        },
        error);
    // The text is emptied only after a complete run. When rendering stops part way, the pages so
    // far stay and the error tells why the count is short.
    if (read && error != nullptr)
        error->clear();
    return added;
}

bool TImagoMIO::SaveToFile(const QString& fileName, QString* error) {
    auto fail = [error](const QString& why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    if (view_ == nullptr || view_->ImageCount() == 0)
        return fail(QStringLiteral("There are no images to write"));
    const QString extension = QFileInfo(fileName).suffix().toUpper();
    const bool tiff = extension == QLatin1String("TIF") || extension == QLatin1String("TIFF");
    const bool pdf = extension == QLatin1String("PDF");
    const bool ps = extension == QLatin1String("PS") || extension == QLatin1String("EPS");
    const bool gif = extension == QLatin1String("GIF");
    if (!tiff && !pdf && !ps && !gif)
        return fail(QStringLiteral("Only TIFF, GIF, PDF and PostScript files hold several pages"));
    // Written beside the old file under a name nobody else can take, then put in its place.
    QTemporaryFile temporary(QFileInfo(fileName).absolutePath() +
                             QStringLiteral("/.orbipix-pages-XXXXXX"));
    // The file lies in the target's own folder, so the later rename stays within one file system.
    // Each return before PutInPlace succeeds leaves its removal to the destructor of temporary.
    if (!temporary.open())
        return fail(QStringLiteral("Cannot create a file in %1").arg(QFileInfo(fileName).path()));
    // Closing gives up the handle but keeps the file and its name, so the writers below can open
    // it by path.
    temporary.close();
    const QString work = temporary.fileName();
    if (ps || gif) {
        try {
            auto file = TTntFileStream::CreateRetryWrite(work);
            const bool written =
                gif ? WriteFramesAsGif(*file, error) : WritePagesAsPs(*file, error);
            if (!written) {
                // The frame or page writer was given the error pointer itself, so fail is not used
                // here, as it would replace that message.
                file->Discard();
                return false;
            }
            file->Commit();
        } catch (const std::exception& e) {
            return fail(QString::fromUtf8(e.what()));
        }
        return PutInPlace(work, fileName, temporary, error);
    }
    // The writer is bound to this one bitmap; each image is copied into it in turn, and the grid's
    // own picture is released before the slow writing starts.
    TIEBitmap scratch;
    auto io = TImagoIO::CreateForBitmap(&scratch);
    try {
        if (pdf)
            io->CreatePDFFile(work);
        for (int32_t i = 0; i < view_->ImageCount(); ++i) {
            TIEBitmap* image = view_->GetImageBitmap(i);
            if (image == nullptr)
                return fail(QStringLiteral("Image %1 has no picture").arg(i + 1));
            scratch.Assign(image);
            view_->ReleaseImageBitmap(image, false);
            if (TIOParamsVals* p = GetParams(i))
                io->IOParams().AssignSaveOptions(*p);
            // Set after the save options are taken over, so the page number holds whatever they
            // carried.
            io->IOParams().TIFF_ImageIndex = i;
            // PDF pages go into the document opened above. For TIFF the first page creates the
            // file and each later one must bring the page count to i + 1: inserting with i = 2 has
            // to return 3, otherwise the save fails.
            if (pdf)
                io->SaveToPDF();
            else if (i == 0)
                io->SaveToFileTiff(work);
            else if (io->InsertToFileTiff(work) != i + 1)
                return fail(io->ErrorText().isEmpty()
                                ? QStringLiteral("Cannot write page %1").arg(i + 1)
                                : io->ErrorText());
            if (io->AbortFlag())
                return fail(io->ErrorText());
        }
        // The document must be closed before the rename, and closing can fail as well, hence the
        // second look at the abort flag.
        if (pdf)
            io->ClosePDFFile();
        if (io->AbortFlag())
            return fail(io->ErrorText());
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    return PutInPlace(work, fileName, temporary, error);
}

bool TImagoMIO::PutInPlace(const QString& work, const QString& fileName, QTemporaryFile& temporary,
                           QString* error) {
    // The temporary file is private to its owner; the new file takes the old one's rights, or
    // those of an ordinary new file.
    const QFileInfo previous(fileName);
    // Rights are set before the rename, so the file does not appear under its final name with the
    // temporary one's narrow rights. Without an old file they are read and write for the owner and
    // read for everyone else.
    QFile::setPermissions(work, previous.exists()
                                    ? previous.permissions()
                                    : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                          QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
    // On POSIX systems this replaces an existing file in one step, so a reader sees either the old
    // content or the new. On failure the old file stays and the temporary one is still removed
    // automatically.
    if (std::rename(QFile::encodeName(work).constData(), QFile::encodeName(fileName).constData()) !=
        0) {
        if (error != nullptr)
            *error = QStringLiteral("Cannot write %1").arg(fileName);
        return false;
    }
    // The temporary name is gone after the rename, so the object must no longer try to delete by
    // it.
    temporary.setAutoRemove(false);
    return true;
}

// All frames are held in memory as full pictures before the first byte is written, so memory use
// grows with the number and size of the images.
bool TImagoMIO::WriteFramesAsGif(TStream& stream, QString* error) {
    std::vector<TAnimationFrame> frames;
    for (int32_t i = 0; i < view_->ImageCount(); ++i) {
        TIEBitmap* image = view_->GetImageBitmap(i);
        if (image == nullptr) {
            if (error != nullptr)
                *error = QStringLiteral("Image %1 has no picture").arg(i + 1);
            return false;
        }
        QImage picture = IEBitmapToQImage(*image);
        if (TIEBitmap* alpha = image->HasAlphaChannel() ? image->GetAlphaChannel() : nullptr) {
            // Fully transparent pixels stay transparent in the frame.
            picture = picture.convertToFormat(QImage::Format_ARGB32);
            // Stops at the smaller of the two sizes, so an alpha channel that differs from the
            // picture in size is not read past its edge.
            for (int32_t y = 0; y < picture.height() && y < alpha->Height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
                const uint8_t* a = alpha->Scanline(y);
                for (int32_t x = 0; x < picture.width() && x < alpha->Width(); ++x)
                    row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), a[x]);
            }
        }
        // Released only now because the alpha channel read above comes from this image.
        view_->ReleaseImageBitmap(image, false);
        const TIOParamsVals* p = GetParams(i);
        frames.push_back({std::move(picture), p != nullptr ? p->GIF_DelayTime : 0});
    }
    return WriteAnimatedGif(stream, frames, error);
}

// One set of options, copied from image 0, governs the whole document; the other images' sets are
// not used.
bool TImagoMIO::WritePagesAsPs(TStream& stream, QString* error) {
    TIOParamsVals params;
    if (const TIOParamsVals* first = GetParams(0))
        params.AssignSaveOptions(*first);
    std::unique_ptr<TPsDocumentState> document = CreatePsDocument(params);
    // A flag of its own, separate from aborting_, so stopping a scan does not affect it. AddPsPage
    // reports a failed page through it.
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    for (int32_t i = 0; i < view_->ImageCount(); ++i) {
        TIEBitmap* image = view_->GetImageBitmap(i);
        if (image == nullptr) {
            if (error != nullptr)
                *error = QStringLiteral("Image %1 has no picture").arg(i + 1);
            return false;
        }
        // The writer takes black-and-white or 24-bit pictures.
        TIEBitmap page;
        // Any conversion below changes this copy, not the picture shown in the grid.
        page.Assign(image);
        view_->ReleaseImageBitmap(image, false);
        if (page.PixelFormat() != ie1g && page.PixelFormat() != ie24RGB)
            page.ConvertToPixelFormat(ie24RGB);
        AddPsPage(*document, page, params, progress);
        if (abort) {
            if (error != nullptr)
                *error = QStringLiteral("Cannot write page %1").arg(i + 1);
            return false;
        }
    }
    // The stream is first used here, after the last page was accepted, so a page that fails leaves
    // it unwritten.
    FinishPsDocument(std::move(document), stream);
    return true;
}

void AdjustPageDpi(TIEBitmap& page, TIOParamsVals& params, bool filtered) {
    const int32_t dpiX = params.DpiX;
    const int32_t dpiY = params.DpiY;
    // Zero or negative resolutions mean no usable ratio, and would put a zero into the divisions
    // below.
    if (dpiX == dpiY || dpiX <= 0 || dpiY <= 0 || page.IsEmpty())
        return;
    int32_t width = page.Width();
    int32_t height = page.Height();
    // Keeps the size in inches. 1000 by 600 pixels at 200 by 100 is landscape: the height becomes
    // 600 / 100 * 200 = 1200 and both resolutions 200. 600 by 1000 at the same values narrows to
    // 600 / 200 * 100 = 300, both 100. A square page takes the second branch.
    if (width > height) {
        height = int32_t(double(height) / dpiY * dpiX);
        params.DpiY = dpiX;
    } else {
        width = int32_t(double(width) / dpiX * dpiY);
        params.DpiX = dpiY;
    }
    // Truncation can bring a very thin page down to 0 pixels, so at least one is kept.
    width = std::max(width, 1);
    height = std::max(height, 1);
    TIEBitmap source;
    source.Assign(&page);
    // The filtered way leaves the page in 24-bit colour, even if it came in black and white; the
    // unfiltered way keeps its pixel format.
    if (filtered)
        source.ConvertToPixelFormat(ie24RGB);
    TIEBitmap result;
    if (!result.Allocate(width, height, source.PixelFormat()))
        return;
    ResampleWithFilter(&source, &result, filtered ? rfFastLinear : rfNone);
    page.Assign(&result);
    params.Width = width;
    params.Height = height;
}

} // namespace orbipix
