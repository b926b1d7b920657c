// The state of the viewer frame's fast paths (imageviewer_cache.cpp): the next-image pre-load,
// the reduced first decode with its full-resolution reload, and the resample cache. Owned by the
// frame and used on the user-interface thread only; the workers behind the two decoders get
// plain values.
#pragma once

#include <cstdint>
#include <functional>

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include "viewer/backgroundload.h"
#include "viewer/resamplecache.h"

namespace orbipix {

// What the load pipeline did, for tests and measurements.
struct TViewerLoadStats {
    int32_t UiDecodes = 0;     // fresh decodes of a file to show (no cache, no start-up decode)
    int32_t UiResamples = 0;   // rescales of a shown picture to the view
    int32_t UiCacheCopies = 0; // copies of a shown picture into the resample cache
    int32_t NextCacheHits = 0;
    int32_t ResampleCacheHits = 0;
    int32_t PreloadsStarted = 0;
    int32_t FullResSwaps = 0;
    int32_t Previews = 0; // rapid steps' previews shown
};

// A file whose decode runs while the picture before it stays shown.
struct TPendingLoad {
    QString File;
    int64_t Size = 0;
    QDateTime Time;
    QString Next;
    // The entry after it in the folder list is queued once both are known.
    bool NextFromList = false;
    // The decode is the pre-load of this file, taken over when it was asked for.
    bool FromPreload = false;
    // Asked for soon after the load before it: the user is stepping quickly.
    bool QuickStep = false;
    // Asked for sooner after the load before it than a full decode takes (a held arrow key): a
    // preview stands in until the steps stop.
    bool RapidStep = false;
    // The decode was started before the file was asked for (the pre-load, the start-up decode):
    // when it fails or the file changed since, Fresh decodes it again.
    bool Adopted = false;
    TDecodeRequest Fresh;
    bool Active = false;
    bool HourglassShown = false;
};

// What a folder scan does once the list is read.
enum class TFolderScanThen { FindShown, ShowFirst, Refresh };

// A step asked for before the folder's list was read, carried out when it is: where it starts
// from, then so many entries on. A later absolute step (first, last, an index, a file) replaces
// what was recorded; relative steps add up, so two presses of Right go two entries on.
enum class TDeferredFrom { None, Shown, First, Last, Index, File, Removed };
struct TDeferredStep {
    TDeferredFrom From = TDeferredFrom::None;
    int Index = -1;
    QString File; // File: the entry to show (opened by name when not listed); Removed: the
                  // deleted entry whose place the next one takes
    int Offset = 0;
    bool Wrap = false;
    bool WholeImage = false;
    bool Reload = false; // the entry is shown again even when it is the shown one
    bool HourglassShown = false;
    bool Active() const { return From != TDeferredFrom::None; }
};

// The state of the three fast paths, owned by the viewer frame.
struct TViewerCaches {
    // ---- the load of the picture to show, and the folder list ----
    TBackgroundDecode ImagoLoad;
    TPendingLoad Pending;
    TBackgroundFolderScan FolderScan;
    TFolderScanThen FolderScanThen = TFolderScanThen::FindShown;
    QString FolderScanFile; // the file to find in the list
    int FolderScanOldIndex = -1;
    // A step took the folder's names before the scan ended: the list is the names until then.
    bool FolderNamesApplied = false;
    TDeferredStep Deferred;
    // A command asked for while the picture it works on was still loading: run once that
    // picture is shown. Serial counts the commands remembered and dropped, so that a run
    // already posted for one that was dropped does nothing.
    struct TAfterLoad {
        std::function<void()> Command;
        QString File;
        uint64_t Serial = 0;
    } AfterLoad;
    // Set while a file is opened by name: its load queues the list's next entry.
    bool NextFromList = false;
    // Runs while a load or a scan is pending.
    QTimer PollTimer;

    // ---- a page step in a multi-page file ----
    TBackgroundDecode PageLoad;
    QString PageFile;
    int32_t PageIndex = -1;
    // Fitted when the first of the steps was asked for: the page comes fitted too.
    bool PageAtBestFit = false;
    bool PageHourglass = false;

    // ---- next-image pre-load ----
    QString FNextRequestFile;      // queued; emptied once handled
    bool SlideShowPreload = false; // the queued request is the slide show's own
    QString FCachedFile;           // whose decode runs or waits in ImagoCacheNext
    bool FCachedPreview = false;   // that decode is a preview (stepping rapidly)
    bool QueuedPreview = false;    // the queued request is for a preview
    TBackgroundDecode ImagoCacheNext;
    int32_t FCacheViewWidth = 0;
    int32_t FCacheViewHeight = 0;
    int32_t FCacheOrigWidth = 0;
    int32_t FCacheOrigHeight = 0;
    QTimer CacheTimer;
    bool CacheTimerBusy = false;
    // When the last load was asked for: loads closer together than TFImageViewer::QuickStepMs
    // are a user stepping quickly, whose next picture is decoded at once instead of after a
    // pause.
    QElapsedTimer LastLoadAsked;
    // The worker's copy of the picture just taken from the pre-load, for the resample cache;
    // dropped once stored or when the shown picture changes before that.
    std::unique_ptr<TIEBitmap> FTakenCacheCopy;
    QString FTakenCacheCopyFile;

    // ---- the slide show's slides, made by the workers of its loads ----
    TSlideMaker SlideMaker; // the show's; none outside a show
    int32_t SlideMakerTag = 0;
    // The slide of the shown picture; dropped when the picture changes.
    QImage ShownSlide;
    int32_t ShownSlideTag = 0;
    QString ShownSlideFile;

    // ---- reduced first decode and full-resolution reload ----
    int32_t FReducedOrigWidth = 0;
    int32_t FReducedOrigHeight = 0;
    TBackgroundDecode ImagoCache2;
    int32_t FFullResWidth = 0;
    int32_t FFullResHeight = 0;
    int32_t FSwapCountdown = 0;
    // The picture shown is a preview from a rapid step: once the steps stop, the reload brings
    // the picture a normal load shows (then its full resolution as usual).
    bool PreviewShown = false;
    // The reload running is that picture, not the full resolution.
    bool RefiningPreview = false;
    QTimer JPEGLoadTimer;
    QTimer UpdateImageTimer;

    // ---- resample cache ----
    TResampleCache Resample{kResampleSlots};

    TViewerLoadStats Stats;

    // Nine slots, as on every system this program runs on.
    static constexpr int32_t kResampleSlots = 9;
    // Ticks of 50 ms before the swap while the picture is fitted (2 s) and otherwise.
    static constexpr int32_t kSwapTicksFitted = 40;
    static constexpr int32_t kRedrawStepLimit = 4;
};

} // namespace orbipix
