#include "imaging/io/imagoio.h"

#include <QMetaObject>

#include "common/bufferedreadstream.h"
#include "common/exceptions.h"
#include "common/tntfilestream.h"
#include "imaging/codecs/pdf/pdfwriter.h"
#include "imaging/codecs/video/videofilt.h"
#include "imaging/codecs/video/videograbber.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_rowsink.h"
#include "imaging/io/imagoio_frontend.h"
#include "imaging/processing/resample.h"
#include "platform/net/httpdownload.h"

namespace orbipix {

namespace {

TColor TColorOf(const TRGB& c) {
    return TColor{c.r} | TColor{c.g} << 8 | TColor{c.b} << 16;
}

// The registry row of a code; video files, which have none, get the frame reader's.
std::optional<TIOFormatEntry> EntryOrVideo(int32_t code) {
    std::optional<TIOFormatEntry> entry = FindFileFormatEntry(code);
    if (!entry && code == ioAVI)
        entry = VideoFrameEntry(QStringLiteral("AVI"));
    return entry;
}

} // namespace

using imagoio::ErrorOf;

// A queued operation's own state: what it works on, and what it asks of the component's thread.
// The IO thread writes it while the operation runs; the component's thread reads it only after
// the operation has ended.
struct TImagoIO::Job {
    TJobKind kind = TJobKind::Load;
    // A load's decoded image, or the copy a save writes.
    std::unique_ptr<TIEBitmap> image = std::make_unique<TIEBitmap>();
    // The operation put something into image that the target must take.
    bool touched = false;
    TColor background = 0;
    std::optional<int32_t> dpiX, dpiY;
    bool update = false;
    int32_t finishes = 0;
    // What the operation asked to run on the component's thread once its image is handed over.
    std::vector<std::function<void()>> afterwards;
    // Tells the hand-over event of this operation from those of later ones.
    uint64_t serial = 0;
};

namespace {
// The component whose queued operation the current thread runs, if any.
thread_local const TImagoIO* runningFor = nullptr;
} // namespace

thread_local TImagoIO::Job* TImagoIO::runningJob_ = nullptr;

TImagoIO::TImagoIO(QObject* owner) : QObject(owner) {
    TakeOwnTarget();
    params_ = std::make_unique<TIOParamsVals>(this);
}

std::unique_ptr<TImagoIO> TImagoIO::CreateForBitmap(TIEBitmap* bitmap) {
    auto io = std::make_unique<TImagoIO>();
    io->AttachIEBitmap(bitmap);
    return io;
}

TImagoIO::~TImagoIO() {
    // Nobody waits for the outcome any more: stop rather than finish.
    JoinIOThread(true, false);
    ClosePDFFile();
    if (viewObject_)
        viewObject_->disconnect(this);
}

void TImagoIO::TakeOwnTarget() {
    ownedTarget_ = std::make_unique<TIEBitmap>();
    target_ = ownedTarget_.get();
}

// ---- targets ----------------------------------------------------------------------------

void TImagoIO::AttachIEBitmap(TIEBitmap* bitmap) {
    if (!bitmap && view_)
        return;
    if (viewObject_)
        viewObject_->disconnect(this);
    view_ = nullptr;
    viewObject_ = nullptr;
    ownedTarget_.reset();
    target_ = bitmap;
}

void TImagoIO::SetAttachedImago(TIOViewTarget* view) {
    if (viewObject_)
        viewObject_->disconnect(this);
    view_ = view;
    viewObject_ = nullptr;
    if (!view) {
        TakeOwnTarget();
        return;
    }
    ownedTarget_.reset();
    target_ = view->GetIEBitmap();
    if (!target_)
        TakeOwnTarget();
    viewObject_ = view->ViewObject();
    // A view that goes away leaves the component with an empty image of its own, never with
    // the view's freed one.
    connect(viewObject_, &QObject::destroyed, this, [this] {
        view_ = nullptr;
        viewObject_ = nullptr;
        TakeOwnTarget();
    });
}

void TImagoIO::ViewChanged() {
    if (!view_)
        return;
    if (TIEBitmap* shown = view_->GetIEBitmap()) {
        ownedTarget_.reset();
        target_ = shown;
    }
    params_->SetDpiX(view_->DpiX());
    params_->SetDpiY(view_->DpiY());
}

TColor TImagoIO::Background() const {
    if (OnIOThread())
        return runningJob_->background;
    return view_ ? view_->Background() : background_;
}

void TImagoIO::SetBackground(TColor colour) {
    if (!view_)
        background_ = colour;
}

void TImagoIO::ParamsDpiXChanged(int32_t value) {
    DpiChanged(true, value);
}

void TImagoIO::ParamsDpiYChanged(int32_t value) {
    DpiChanged(false, value);
}

void TImagoIO::DpiChanged(bool horizontal, int32_t value) {
    if (value == 0)
        return;
    // On the IO thread the queued operation keeps it until it hands its image over.
    if (OnIOThread()) {
        (horizontal ? runningJob_->dpiX : runningJob_->dpiY) = value;
        return;
    }
    if (view_)
        OnOwnThread([this, horizontal, value] {
            if (!view_)
                return;
            if (horizontal)
                view_->SetDpiX(value);
            else
                view_->SetDpiY(value);
        });
}

// ---- state ------------------------------------------------------------------------------

QString TImagoIO::ErrorText() const {
    std::lock_guard guard(lock_);
    return error_;
}

void TImagoIO::SetError(const QString& text) {
    std::lock_guard guard(lock_);
    error_ = text;
}

bool TImagoIO::OnIOThread() const {
    return runningFor == this;
}

TIEBitmap* TImagoIO::WorkTarget() const {
    if (!OnIOThread())
        return target_;
    runningJob_->touched = true;
    return runningJob_->image.get();
}

void TImagoIO::OnOwnThread(std::function<void()> fn) {
    if (QThread::currentThread() == thread()) {
        fn();
        return;
    }
    // The work waits in a queue of our own, under our own lock, and only a call by name crosses
    // Qt's event queue: nothing the other thread wrote is read through Qt's synchronisation,
    // which the race checker cannot see (Qt is not built with it).
    {
        std::lock_guard guard(handOverLock_);
        handOvers_.push_back(std::move(fn));
    }
    QMetaObject::invokeMethod(this, "RunHandOvers", Qt::QueuedConnection);
}

void TImagoIO::RunHandOvers() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard guard(handOverLock_);
        work.swap(handOvers_);
    }
    for (const auto& fn : work)
        fn();
}

TIOProgressRecord TImagoIO::MakeProgress() {
    TIOProgressRecord r;
    if (OnProgress)
        r.fOnProgress = [this](void*, int32_t per) {
            OnOwnThread([this, per] {
                if (OnProgress)
                    OnProgress(this, per);
            });
        };
    r.Sender = this;
    r.Aborting = &abort_;
    return r;
}

void TImagoIO::DoFinishWork() {
    if (OnIOThread()) {
        ++runningJob_->finishes;
        return;
    }
    OnOwnThread([this] {
        if (OnProgress)
            OnProgress(this, 100);
        if (OnFinishWork)
            OnFinishWork(this);
        emit WorkFinished();
    });
}

void TImagoIO::DoAcquireBitmap(TIEBitmap* bitmap, bool& handled) {
    if (OnAcquireBitmap)
        OnAcquireBitmap(this, bitmap, handled);
}

void TImagoIO::ReceiveAcquiredBitmap(TIEBitmap* bitmap, TIOParamsVals** params) {
    if (!PrepareTarget())
        return;
    bool handled = false;
    DoAcquireBitmap(bitmap, handled);
    if (handled)
        return;
    if (params)
        *params = params_.get();
    WorkTarget()->Assign(bitmap);
    if (AutoAdjustDPI)
        AdjustDpiToSquarePixels();
    UpdateTarget();
}

bool TImagoIO::PrepareTarget() {
    // A queued operation was only queued with a target, and has its own image.
    return OnIOThread() || target_ != nullptr;
}

void TImagoIO::UpdateTarget() {
    if (OnIOThread()) {
        runningJob_->update = true;
        return;
    }
    if (!view_)
        return;
    OnOwnThread([this] {
        if (!view_)
            return;
        view_->Update();
        view_->ImageChange();
        emit TargetUpdated();
    });
}

// ---- the IO thread ----------------------------------------------------------------------

bool TImagoIO::IsIOThreadBusy() const {
    std::lock_guard guard(lock_);
    return busy_;
}

void TImagoIO::WaitForIOThread(bool abort) {
    JoinIOThread(abort, true);
}

void TImagoIO::JoinIOThread(bool abort, bool deliver) {
    if (OnIOThread())
        return; // an operation waiting for itself
    std::unique_ptr<std::thread> running;
    {
        std::lock_guard guard(lock_);
        if (abort && busy_) {
            abort_ = true;
            cancel_ = true;
        }
        running = std::move(thread_);
    }
    if (running && running->joinable())
        running->join();
    // The ended operation's outcome is in place before the caller goes on; its queued hand-over
    // then finds nothing left to do. Elsewhere than on the component's thread that event hands
    // it over.
    // The lock also orders everything the ended operation wrote before what the caller reads.
    std::unique_lock sync(lock_);
    const bool ownThread = QThread::currentThread() == thread();
    if (deliver && !ownThread)
        return;
    std::unique_ptr<Job> job;
    if (!busy_)
        job = std::move(pending_);
    sync.unlock();
    if (job && deliver)
        Complete(std::move(job));
}

void TImagoIO::Complete(std::unique_ptr<Job> job) {
    // The target of this moment: the component's own image when the view has gone meanwhile.
    if (job->kind == TJobKind::Load && job->touched && target_)
        job->image->MoveDataTo(*target_);
    job->image.reset();
    if (view_) {
        if (job->dpiX)
            view_->SetDpiX(*job->dpiX);
        if (job->dpiY)
            view_->SetDpiY(*job->dpiY);
    }
    if (job->update)
        UpdateTarget();
    for (int32_t i = 0; i < job->finishes; ++i)
        DoFinishWork();
    for (const auto& fn : job->afterwards)
        fn();
}

void TImagoIO::AfterHandOver(std::function<void()> fn) {
    if (OnIOThread())
        runningJob_->afterwards.push_back(std::move(fn));
    else
        OnOwnThread(std::move(fn));
}

void TImagoIO::QueueIOTask(std::function<void()> task, TJobKind kind) {
    WaitForIOThread(true);
    cancel_ = false;
    // Owned by the component's thread alone: the IO thread only works on it until it ends.
    auto job = std::make_unique<Job>();
    job->kind = kind;
    job->background = Background();
    job->serial = ++serial_;
    if (kind == TJobKind::Save) {
        // Written from a copy, so that the image may change or go while the save runs.
        job->image->Assign(target_);
        job->touched = true;
    } else {
        job->image->SetMemoryThreshold(target_->MemoryThreshold());
    }
    Job* const working = job.get();
    const uint64_t serial = job->serial;
    {
        std::lock_guard guard(lock_);
        busy_ = true;
        pending_ = std::move(job);
    }
    // A plain thread, joined by the system's join, which every checker understands; Qt adopts it
    // for what the operation does with Qt (sockets, events).
    std::unique_ptr<std::thread> thread;
    try {
        thread = std::make_unique<std::thread>([this, working, serial, task = std::move(task)] {
            runningFor = this;
            runningJob_ = working;
            try {
                task();
            } catch (const std::exception& e) {
                abort_ = true;
                SetError(ErrorOf(e));
            }
            runningFor = nullptr;
            runningJob_ = nullptr;
            // The operation is done with its job: the hand-over may run from here on. Dropped
            // unheard when the component has gone by then.
            OnOwnThread([this, serial] {
                std::unique_ptr<Job> ended;
                {
                    std::lock_guard guard(lock_);
                    if (pending_ && pending_->serial == serial)
                        ended = std::move(pending_);
                }
                if (ended)
                    Complete(std::move(ended));
            });
            std::lock_guard guard(lock_);
            busy_ = false;
        });
    } catch (const std::exception& e) {
        // No thread to be had: the operation fails, as the caller cannot be told otherwise.
        std::lock_guard guard(lock_);
        busy_ = false;
        pending_.reset();
        abort_ = true;
        error_ = ErrorOf(e);
        return;
    }
    std::lock_guard guard(lock_);
    thread_ = std::move(thread);
}

bool TImagoIO::QueueOrSerialise(std::function<void()> task, TJobKind kind) {
    if (OnIOThread())
        return false;
    if (Asynchronous && !OwnsTargetBitmap()) {
        QueueIOTask(std::move(task), kind);
        return true;
    }
    // Never two operations on one target at once.
    WaitForIOThread(false);
    cancel_ = false;
    return false;
}

// ---- loads ------------------------------------------------------------------------------

void TImagoIO::ApplyDefaultDpi() {
    if (params_->DpiX < 2)
        params_->SetDpiX(DefaultDpiX);
    if (params_->DpiY < 2)
        params_->SetDpiY(DefaultDpiY);
}

void TImagoIO::AfterLoad(const TIOFormatEntry& entry, bool isFile, const QString& fileName) {
    ApplyDefaultDpi();
    if (AutoAdjustDPI)
        AdjustDpiToSquarePixels();
    params_->FileName = isFile ? fileName : QString();
    TIEBitmap* target = WorkTarget();
    const bool empty = params_->Width == 0 && params_->Height == 0 && target->Width() <= 1 &&
                       target->Height() <= 1;
    params_->FileType = empty ? ioUnknown : entry.FileType;
    // A GIF hands its background colour to the component (a PNG load leaves it as it was).
    if (entry.FileType == ioGIF)
        SetBackground(TColorOf(params_->GIF_FlagTranspColor ? params_->GIF_TranspColor
                                                            : params_->GIF_Background));
    ParamsDpiXChanged(params_->DpiX);
    ParamsDpiYChanged(params_->DpiY);
    UpdateTarget();
}

void TImagoIO::LoadStreamFrontEnd(TStream& stream, const TIOFormatEntry& entry, bool isFile,
                                  const QString& fileName) {
    abort_ = cancel_.load();
    SetError({});
    TIOProgressRecord progress = MakeProgress();
    if (!PrepareTarget()) {
        DoFinishWork();
        return;
    }
    params_->ClearMetadata();
    params_->ReadIncomplete = false;
    TIEBitmap* target = WorkTarget();
    target->RemoveAlphaChannel();
    const bool sink = rowSink_ != nullptr && entry.RowReadProc && !OnIOThread();
    try {
        if (sink)
            entry.RowReadProc(stream, *target, *params_, *rowSink_, progress);
        else
            entry.ReadProc(stream, *target, *params_, false, progress);
    } catch (const std::exception& e) {
        abort_ = true;
        SetError(ErrorOf(e));
    }
    if (abort_ && ErrorText().isEmpty())
        SetError(QStringLiteral("The %1 image could not be read").arg(entry.FullName));
    int32_t retried = ioUnknown;
    if (abort_ && !cancel_ && isFile)
        retried = RetryThroughSystemCodecs(stream, entry, sink);
    AfterLoad(entry, isFile, fileName);
    if (retried != ioUnknown)
        params_->FileType = retried;
    DoFinishWork();
}

int32_t TImagoIO::RetryThroughSystemCodecs(TStream& stream, const TIOFormatEntry& entry,
                                           bool sink) {
    if (entry.FileType != ioJPEG && entry.FileType != ioTIFF && entry.FileType != ioGIF &&
        entry.FileType != ioPNG)
        return ioUnknown;
    // Only a file whose content is no format we know: a damaged file of a known format keeps
    // our reader's verdict.
    try {
        if (stream.Size() <= 100)
            return ioUnknown;
        stream.SetPosition(0);
        const int32_t detected = DetectStreamFormat(stream);
        stream.SetPosition(0);
        if (detected != ioUnknown)
            return ioUnknown;
        TIEBitmap picture;
        int32_t fileType = entry.FileType;
        QString why;
        if (!imagoio::ReadThroughSystemCodecs(stream, picture, *params_, fileType, why))
            return ioUnknown; // our reader's error stands
        // A load handing out rows gives the picture as one band; our reader, failing on a file
        // that is no format of its own, gave none.
        if (sink) {
            if (!rowSink_->TakeRows(picture, picture.Height(), 0, picture.Height()))
                return ioUnknown;
        } else {
            WorkTarget()->Assign(&picture);
        }
        abort_ = false;
        params_->ReadIncomplete = false;
        SetError({});
        return fileType;
    } catch (const std::exception&) {
        return ioUnknown; // the retry's own failures leave our reader's error
    }
}

void TImagoIO::LoadGeneric(const TIOFormatEntry& entry, const QString& fileName, TStream* stream,
                           bool rethrow) {
    params_->FileName.clear();
    params_->FileType = ioUnknown;
    params_->ClearMetadata();
    params_->ReadIncomplete = false;
    // A format without a reader here is refused like an unknown one.
    if (!entry.ReadProc)
        return Fail(QStringLiteral("Reading %1 files is not supported").arg(entry.FullName));
    abort_ = cancel_.load();
    SetError({});
    if (!PrepareTarget()) {
        DoFinishWork();
        return;
    }
    std::unique_ptr<TTntFileStream> file;
    std::unique_ptr<TBufferedReadStream> buffered;
    if (!stream) {
        abort_ = true;
        try {
            file = TTntFileStream::CreateRetryRead(fileName);
        } catch (const std::exception& e) {
            SetError(ErrorOf(e));
            DoFinishWork();
            return;
        }
        abort_ = cancel_.load();
        buffered = std::make_unique<TBufferedReadStream>(*file);
        stream = buffered.get();
        params_->FileName = fileName;
    }
    TIOProgressRecord progress = MakeProgress();
    params_->FileType = entry.FileType;
    try {
        entry.ReadProc(*stream, *WorkTarget(), *params_, false, progress);
    } catch (const std::exception& e) {
        abort_ = true;
        SetError(ErrorOf(e));
        if (rethrow) {
            DoFinishWork();
            throw;
        }
    }
    if (abort_ && ErrorText().isEmpty())
        SetError(QStringLiteral("The %1 image could not be read").arg(entry.FullName));
    if (!abort_ && AutoAdjustDPI)
        AdjustDpiToSquarePixels();
    ParamsDpiXChanged(params_->DpiX);
    ParamsDpiYChanged(params_->DpiY);
    UpdateTarget();
    DoFinishWork();
}

namespace {

bool IsHttpAddress(const QString& name) {
    return name.left(7).compare(QLatin1String("http://"), Qt::CaseInsensitive) == 0;
}

} // namespace

void TImagoIO::LoadFromFile(const QString& fileName) {
    if (!PrepareTarget())
        return;
    if (QueueOrSerialise([this, fileName] { LoadFromFile(fileName); }))
        return;
    try {
        if (fileName.isEmpty())
            return Fail(QStringLiteral("No file name"));
        if (IsHttpAddress(fileName)) {
            LoadURLNow(fileName.toUtf8());
            return;
        }
        const QString extension = ExtractFileExt(fileName);
        // Video files give the frame at the image index.
        if (const auto video = VideoFrameEntry(extension))
            return LoadFileWith(video, fileName, {});
        LoadFileWith(FindFileFormatByExt(extension), fileName,
                     QStringLiteral("The file type of %1 is not known").arg(fileName));
    } catch (const std::exception& e) {
        Fail(ErrorOf(e));
    }
}

void TImagoIO::LoadFromFileFormat(const QString& fileName, int32_t fileType) {
    if (QueueOrSerialise([this, fileName, fileType] { LoadFromFileFormat(fileName, fileType); }))
        return;
    LoadFileWith(EntryOrVideo(fileType), fileName, QStringLiteral("Unknown image format"));
}

void TImagoIO::Fail(const QString& why) {
    abort_ = true;
    SetError(why);
    DoFinishWork();
}

void TImagoIO::LoadFileWith(const std::optional<TIOFormatEntry>& entry, const QString& fileName,
                            const QString& unknown) {
    try {
        if (!entry)
            return Fail(unknown);
        if (entry->InternalFormat && entry->ReadProc) {
            if (!PrepareTarget()) {
                DoFinishWork();
                return;
            }
            auto file = TTntFileStream::CreateRetryRead(fileName);
            TBufferedReadStream buffered(*file);
            LoadStreamFrontEnd(buffered, *entry, true, fileName);
        } else {
            LoadGeneric(*entry, fileName, nullptr, false);
        }
    } catch (const std::exception& e) {
        Fail(ErrorOf(e));
    }
}

void TImagoIO::LoadFromFileDetect(const QString& fileName) {
    try {
        const int32_t code = FindFileFormat(fileName, false);
        if (code != ioUnknown)
            LoadFromFileFormat(fileName, code);
        else
            LoadFromFile(fileName);
    } catch (const std::exception& e) {
        abort_ = true;
        SetError(ErrorOf(e));
    }
}

void TImagoIO::LoadFromFileAuto(const QString& fileName) {
    if (fileName.isEmpty())
        return;
    // Queued whole, so that the file opened below lives as long as the load from it.
    if (QueueOrSerialise([this, fileName] { LoadFromFileAuto(fileName); }))
        return;
    try {
        const int32_t byName = FindFileFormat(fileName, false);
        const std::optional<TIOFormatEntry> named = FindFileFormatEntry(byName);
        if (named && named->KnownByExtension) {
            LoadFromFileFormat(fileName, byName);
            return;
        }
        std::unique_ptr<TTntFileStream> file;
        try {
            file = TTntFileStream::CreateRetryRead(fileName);
        } catch (const std::exception& e) {
            if (TIEBitmap* target = WorkTarget())
                target->Allocate(1, 1, ie24RGB);
            abort_ = true;
            SetError(ErrorOf(e));
            return;
        }
        auto buffered = std::make_unique<TBufferedReadStream>(*file);
        const int32_t code = DetectStreamFormat(*buffered, ExtractFileExt(fileName).toUpper());
        buffered->SetPosition(0);
        const std::optional<TIOFormatEntry> found = EntryOrVideo(code);
        if ((found && found->Metafile) || code == ioUnknown) {
            buffered.reset();
            file.reset();
            if (code == ioUnknown)
                LoadFromFile(fileName);
            else
                LoadFromFileFormat(fileName, code);
        } else {
            LoadFromStreamFormat(*buffered, code);
        }
    } catch (const std::exception& e) {
        abort_ = true;
        SetError(ErrorOf(e));
    }
}

void TImagoIO::LoadFromStream(TStream& stream) {
    if (QueueOrSerialise([this, &stream] { LoadFromStream(stream); }))
        return;
    const int64_t pos = stream.Position();
    const int32_t code = DetectStreamFormat(stream);
    const auto entry = EntryOrVideo(code);
    if (!entry)
        return Fail(QStringLiteral("Unknown image format"));
    stream.SetPosition(pos);
    if (entry->InternalFormat && entry->ReadProc)
        LoadStreamFrontEnd(stream, *entry, false, {});
    else
        LoadGeneric(*entry, {}, &stream, true);
}

void TImagoIO::LoadFromStreamFormat(TStream& stream, int32_t fileType) {
    if (QueueOrSerialise([this, &stream, fileType] { LoadFromStreamFormat(stream, fileType); }))
        return;
    try {
        const auto entry = EntryOrVideo(fileType);
        if (!entry)
            return Fail(QStringLiteral("Unknown image format"));
        if (entry->InternalFormat && entry->ReadProc)
            LoadStreamFrontEnd(stream, *entry, false, {});
        else
            LoadGeneric(*entry, {}, &stream, false);
    } catch (const std::exception& e) {
        abort_ = true;
        SetError(ErrorOf(e));
    }
}

void TImagoIO::LoadFromURL(const QByteArray& address) {
    if (QueueOrSerialise([this, address] { LoadFromURL(address); }))
        return;
    LoadURLNow(address);
}

void TImagoIO::LoadURLNow(const QByteArray& address) {
    abort_ = cancel_.load();
    SetError({});
    const auto fail = [this](const QString& why) { Fail(why); };
    if (address.left(7).toLower() != "http://")
        return fail(QStringLiteral("Not an http address"));
    const QByteArray rest = address.mid(7);
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0)
        return fail(QStringLiteral("The address names no file"));
    QByteArray host = rest.left(slash);
    const QByteArray path = rest.mid(slash);
    uint16_t port = 80;
    const qsizetype colon = host.lastIndexOf(':');
    if (colon >= 0 && !host.endsWith(']')) {
        bool ok = false;
        const uint16_t given = host.mid(colon + 1).toUShort(&ok);
        port = ok ? given : 80;
        host.truncate(colon);
    }
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);

    net::THttpLimits limits;
    limits.MaxBytes = MaxDownloadSize;
    const auto progress = [this](int64_t received, int64_t total) {
        if (total > 0 && OnProgress) {
            const auto per = int32_t(double(received) * (100.0 / double(total)));
            OnOwnThread([this, per] {
                if (OnProgress)
                    OnProgress(this, per);
            });
        }
    };
    const net::THttpResult got = net::HttpGet(QString::fromUtf8(host), port, path, "Mozilla/4.*",
                                              limits, progress, [this] { return abort_.load(); });
    if (!got.Ok)
        return fail(got.Error);
    TMemoryStream memory(std::vector<uint8_t>(got.Body.begin(), got.Body.end()));
    try {
        LoadFromStream(memory);
    } catch (const std::exception& e) {
        abort_ = true;
        SetError(ErrorOf(e));
    }
}

// ---- parameters only --------------------------------------------------------------------

void TImagoIO::ParamsFromFile(const QString& fileName) {
    try {
        // Video files have no row among the formats: their extension names the frame reader.
        params_->FileType = VideoFrameEntry(ExtractFileExt(fileName))
                                ? int32_t(ioAVI)
                                : FindFileFormat(fileName, false);
        ParamsFromFileFormat(fileName, params_->FileType);
    } catch (const std::exception&) {
        params_->FileType = ioUnknown;
    }
}

void TImagoIO::ParamsFromStream(TStream& stream) {
    try {
        params_->FileType = DetectStreamFormat(stream);
        ParamsFromStreamFormat(stream, params_->FileType);
    } catch (const std::exception&) {
        params_->FileType = ioUnknown;
    }
}

namespace {

// Reads the parameters with the row's reader in its parameters-only mode. Codes that name no
// readable format keep their code and fill nothing; a built-in format whose reader is not here
// fails.
void ReadParams(TStream& stream, int32_t code, TIEBitmap* target, TIOParamsVals& params,
                TIOProgressRecord& progress, QString& error) {
    const auto entry = EntryOrVideo(code);
    if (!entry)
        return;
    if (!entry->ReadProc) {
        if (entry->InternalFormat && !entry->WriteOnly && !entry->Metafile) {
            error = QStringLiteral("Reading %1 files is not supported").arg(entry->FullName);
            progress.SetAborting();
        }
        return;
    }
    // The readers leave the pixels alone in this mode; a scratch image stands in for a
    // missing target.
    TIEBitmap scratch;
    entry->ReadProc(stream, target ? *target : scratch, params, true, progress);
}

} // namespace

void TImagoIO::ParamsFromFileFormat(const QString& fileName, int32_t fileType) {
    ReadParamsOf(fileType, nullptr, fileName);
}

void TImagoIO::ParamsFromStreamFormat(TStream& stream, int32_t fileType) {
    ReadParamsOf(fileType, &stream, QString());
}

void TImagoIO::ReadParamsOf(int32_t fileType, TStream* stream, const QString& fileName) {
    if (!OnIOThread())
        WaitForIOThread(false); // never beside a queued operation on the same parameters
    params_->FileType = fileType;
    QString error;
    try {
        params_->ClearMetadata();
        abort_ = true;
        TIOProgressRecord progress;
        progress.Aborting = &abort_;
        std::unique_ptr<TTntFileStream> file;
        std::unique_ptr<TBufferedReadStream> buffered;
        if (!stream) {
            file = TTntFileStream::CreateRetryRead(fileName);
            buffered = std::make_unique<TBufferedReadStream>(*file);
        }
        abort_ = false;
        ReadParams(stream ? *stream : *buffered, fileType, OnIOThread() ? nullptr : target_,
                   *params_, progress, error);
    } catch (const std::exception& e) {
        abort_ = true;
        error = ErrorOf(e);
    }
    if (abort_) {
        params_->FileType = ioUnknown;
        if (error.isEmpty())
            error = stream ? QStringLiteral("The image parameters could not be read")
                           : QStringLiteral("The parameters of %1 could not be read").arg(fileName);
    }
    SetError(error);
    if (!stream)
        params_->FileName = fileName;
    DoFinishWork();
}

// ---- square pixels ----------------------------------------------------------------------

void TImagoIO::AdjustDpiToSquarePixels() {
    if (!PrepareTarget())
        return;
    TIEBitmap* const target = WorkTarget();
    TIOParamsVals& p = *params_;
    if (p.DpiX == p.DpiY || p.DpiX < 1 || p.DpiY < 1 || target->IsEmpty())
        return;
    int32_t newWidth = p.Width;
    int32_t newHeight = p.Height;
    if (p.Height < p.Width) {
        newHeight = int32_t(std::nearbyint(double(p.Height) / p.DpiY * p.DpiX));
        p.DpiY = p.DpiX;
        p.Height = newHeight;
    } else {
        newWidth = int32_t(std::nearbyint(double(p.Width) / p.DpiX * p.DpiY));
        p.DpiX = p.DpiY;
        p.Width = newWidth;
    }
    if (newWidth < 1 || newHeight < 1)
        return;
    std::unique_ptr<TIEBitmap> alpha;
    if (target->HasAlphaChannel()) {
        alpha = std::make_unique<TIEBitmap>();
        alpha->Assign(target->GetAlphaChannel());
    }
    TIEBitmap result;
    if (FilteredAdjustDPI) {
        TIEBitmap source;
        source.Assign(target);
        source.RemoveAlphaChannel();
        source.ConvertToPixelFormat(ie24RGB);
        if (!result.Allocate(newWidth, newHeight, ie24RGB))
            return;
        ResampleWithFilter(&source, &result, rfFastLinear);
    } else {
        if (!result.Allocate(newWidth, newHeight, target->PixelFormat()))
            return;
        StretchNearest(target, &result);
    }
    if (alpha) {
        TIEBitmap* newAlpha = result.GetAlphaChannel();
        StretchNearest(alpha.get(), newAlpha);
        newAlpha->UpdateFullFlag();
    }
    target->Assign(&result);
}

} // namespace orbipix
