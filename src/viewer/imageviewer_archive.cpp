// Archives as folders: opening (listing, the folder tree, the remembered position), showing a
// folder of the archive, stepping across its folders, the password prompt and the history of
// positions. Members are shown through the ordinary load: their list paths name them
// (memberpath.h), and the workers read them into memory.
#include <algorithm>

#include <QLabel>
#include <QTimer>

#include "common/programsettings.h"
#include "common/widefiles.h"
#include "imaging/view/imagoview.h"
#include "platform/archive/archivefile.h"
#include "viewer/archive/archivehistory.h"
#include "viewer/archive/archivestate.h"
#include "viewer/archive/memberpath.h"
#include "viewer/archive/passwordquery.h"
#include "viewer/backgroundarchive.h"
#include "viewer/backgroundload.h"
#include "viewer/imageviewer.h"
#include "viewer/viewercaches.h"
#include "viewer/viewerhost.h"

namespace orbipix {

int32_t TFImageViewer::ArchiveListWaitMs = 50;

bool TFImageViewer::IsArchiveMode() const {
    return archive_ != nullptr;
}

QString TFImageViewer::ArchivePath() const {
    return archive_ ? archive_->Path : QString();
}

const TArchiveListing* TFImageViewer::ArchiveListing() const {
    return archive_ ? &archive_->Listing : nullptr;
}

int TFImageViewer::CurrentArchiveFolder() const {
    return archive_ ? archive_->CurrentFolder : -1;
}

std::optional<QByteArray> TFImageViewer::AskArchivePassword(const QString& archivePath) {
    const bool panel = processingPanel_ && processingPanel_->isVisible();
    if (panel)
        processingPanel_->hide();
    form_.IsModalDialogOpen = true;
    form_.SuspendTopMost();
    std::optional<QByteArray> answer;
    try {
        answer = PasswordQuery(DialogOwnerWindow(), QStringLiteral("Enter password"),
                               QStringLiteral("Enter password for the encrypted file:\n") +
                                   FileNameForDisplay(ExtractNameW(archivePath)));
    } catch (...) {
        // No password could be asked for: answer stays empty, which the listing takes as Cancel.
    }
    form_.IsModalDialogOpen = false;
    form_.RestoreTopMost();
    if (panel)
        processingPanel_->show();
    return answer;
}

void TFImageViewer::OpenArchive(const QString& path) {
    const QString file = LongExpandFileName(path);
    // A newer open wins over one still being listed.
    DropArchiveOpen();
    if (!archiveList_)
        archiveList_ = std::make_unique<TBackgroundArchiveList>();
    if (!archiveListTimer_) {
        archiveListTimer_ = new QTimer(this);
        archiveListTimer_->setInterval(10);
        connect(archiveListTimer_, &QTimer::timeout, this, [this] { PollArchiveOpen(); });
    }
    ShowProcessingPanel(true, QStringLiteral("Retrieving information ..."));
    form_.ShowHourglassAlways();
    archiveList_->Start(file);
    archiveListTimer_->start();
    // A small archive is listed at once, without a turn of the loop.
    if (archiveList_->WaitFor(ArchiveListWaitMs))
        PollArchiveOpen();
    else
        // The steps wait for the listing: the buttons say so meanwhile.
        emit StatusChanged();
}

bool TFImageViewer::IsArchiveOpenPending() const {
    return archiveList_ && archiveList_->Started();
}

void TFImageViewer::AbandonArchiveOpen() {
    if (!IsArchiveOpenPending())
        return;
    archiveList_->Clear();
    archiveOpening_.reset();
    EndArchiveOpen(false);
}

void TFImageViewer::DropArchiveOpen() {
    // Whoever waited for the end of that open has a newer request to follow.
    archiveOpenEnded_ = {};
    AbandonArchiveOpen();
}

void TFImageViewer::WhenArchiveOpenEnds(std::function<void(bool opened)> then) {
    if (!then)
        return;
    if (IsArchiveOpenPending())
        archiveOpenEnded_ = std::move(then);
    else
        then(IsArchiveMode());
}

void TFImageViewer::EndArchiveOpen(bool opened) {
    if (archiveListTimer_)
        archiveListTimer_->stop();
    form_.RestoreDefaultCursor();
    ShowProcessingPanel(false);
    UpdateStatusInfo();
    if (auto then = std::exchange(archiveOpenEnded_, {}))
        then(opened);
}

void TFImageViewer::PollArchiveOpen() {
    if (!IsArchiveOpenPending() || archiveListAsking_)
        return;
    TBackgroundArchiveList& list = *archiveList_;
    if (list.PasswordWanted()) {
        // Asked here, on the window's thread; the worker waits for the answer.
        archiveListAsking_ = true;
        const QString file = list.Path();
        std::optional<QByteArray> answer;
        try {
            answer = AskArchivePassword(file);
        } catch (...) {
            // answer stays empty, which the listing takes as Cancel: the open ends quietly.
        }
        archiveListAsking_ = false;
        // Abandoned or replaced while the question was up: the answer is for nobody.
        if (IsArchiveOpenPending() && list.Path() == file)
            list.AnswerPassword(answer);
        return;
    }
    if (list.Busy()) {
        if (statusPanels_[3]) {
            QString text = QStringLiteral(" Reading archive ") +
                           FileNameForDisplay(ExtractNameW(list.Path())) + QStringLiteral(" ...");
            if (const int32_t progress = list.Progress(); progress > 0 && progress < 100)
                text += QStringLiteral(" %1 %").arg(progress);
            if (statusPanels_[3]->text() != text)
                statusPanels_[3]->setText(text);
        }
        return;
    }
    const QString file = list.Path();
    std::optional<TArchiveListResult> listed = list.Take();
    std::unique_ptr<TArchiveOpening> opening = std::move(archiveOpening_);
    // The end is told once the archive is shown or refused.
    std::function<void(bool)> then = std::exchange(archiveOpenEnded_, {});
    EndArchiveOpen(false);
    if (listed) {
        if (opening)
            FinishArchiveMemberRead(std::move(*opening), std::move(*listed));
        else
            FinishArchiveOpen(file, std::move(*listed));
    }
    // The first member is still being read: the end is told after it.
    if (IsArchiveOpenPending()) {
        archiveOpenEnded_ = std::move(then);
        return;
    }
    if (then)
        then(IsArchiveMode());
}

void TFImageViewer::FinishArchiveOpen(const QString& file, TArchiveListResult listed) {
    TProgramSettings* s = Settings();
    auto state = std::make_unique<TArchiveState>();
    state->Path = file;
    state->PasswordAsked = listed.PasswordAsked;
    QString error = listed.Error;
    const archive::TArchiveStatus status = listed.Status;
    const archive::TArchiveListInfo& info = listed.Info;
    const auto refuse = [&](const QString& text) {
        form_.ShowMessageBox(text, mtError, QString(), DialogOwnerWindow(), MsgButtons({mbOK}));
    };
    if (status != archive::TArchiveStatus::Ok) {
        // Nothing changes: the view keeps what it showed.
        if (!listed.PasswordCancelled)
            refuse(error);
        return;
    }
    state->Listing = BuildArchiveListing(listed.Members, SupportedExtensions());
    state->Password = listed.Password;
    // A listing that stopped before the archive's end says why.
    const QString stopped = info.Stop == archive::TArchiveStatus::UnpackLimit
                                ? archive::TArchiveFile::StatusText(info.Stop)
                                : QString();
    if (state->Listing.MemberCount == 0) {
        if (listed.PasswordCancelled)
            return;
        refuse(stopped.isEmpty() ? QStringLiteral("Image files not found.") : stopped);
        return;
    }
    TArchiveListing& listing = state->Listing;
    const std::vector<int32_t> folders = listing.FoldersWithMembers();
    int32_t node = folders.front(), index = 0;
    const int64_t size = IdentifyFile(file).Size;
    if (size > 0)
        state->HistoryKey = ArchiveHistoryKey(ExtractNameW(file), size, listing.MemberCount);
    const bool remember = s && s->ZipLastFile();
    if (!archiveHistory_)
        archiveHistory_ = std::make_unique<TArchiveHistory>();
    if (remember) {
        if (!archiveHistory_->Loaded()) {
            archiveHistory_->SetFolders(form_.ArchiveHistoryFolders());
            archiveHistory_->Read();
        }
        if (const auto at = archiveHistory_->Find(state->HistoryKey)) {
            const int32_t f = at->FolderIndex, i = at->ImageIndex;
            if (f < int32_t(listing.Nodes.size()) &&
                int32_t(listing.Nodes[size_t(f)].Members.size()) > i) {
                node = f;
                index = i;
            }
        }
    }
    const archive::TArchiveMember first = listing.Nodes[size_t(node)].Members[size_t(index)];
    if (first.Encrypted && !listed.PasswordVerified) {
        // The first member to show is read on the worker when the archive is encrypted and the
        // listing could not try the password: a wrong password is said before the archive
        // replaces what is shown, and the window answers meanwhile. The password is asked for
        // here only when the listing did not ask.
        auto opening = std::make_unique<TArchiveOpening>();
        opening->State = std::move(state);
        opening->Node = node;
        opening->Index = index;
        opening->Stopped = stopped;
        opening->PasswordCancelled = listed.PasswordCancelled;
        archiveList_->StartMemberRead(file, listed.Password, !listed.PasswordAsked, first);
        archiveOpening_ = std::move(opening);
        ShowProcessingPanel(true, QStringLiteral("Retrieving information ..."));
        form_.ShowHourglassAlways();
        archiveListTimer_->start();
        emit StatusChanged();
        return;
    }
    ShowOpenedArchive(std::move(state), node, index, stopped);
}

void TFImageViewer::FinishArchiveMemberRead(TArchiveOpening opening, TArchiveListResult read) {
    std::unique_ptr<TArchiveState> state = std::move(opening.State);
    state->PasswordAsked = state->PasswordAsked || read.PasswordAsked;
    if (read.Status != archive::TArchiveStatus::Ok) {
        if (!opening.PasswordCancelled && !read.PasswordCancelled)
            form_.ShowMessageBox(read.Error, mtError, QString(), DialogOwnerWindow(),
                                 MsgButtons({mbOK}));
        return;
    }
    state->Password = read.Password;
    read.Password.fill('\0');
    ShowOpenedArchive(std::move(state), opening.Node, opening.Index, opening.Stopped);
}

void TFImageViewer::ShowOpenedArchive(std::unique_ptr<TArchiveState> state, int32_t node,
                                      int32_t index, const QString& stopped) {
    const QString file = state->Path;
    // The archive replaces the folder or archive shown.
    if (archive_)
        CloseArchive();
    DropPendingLoad();
    caches_->FolderScan.Clear();
    ClearNextImageCache();
    ClearResampleCache(false);
    FPreviousDirection = 0;
    SetCurrentFolder(ExtractPathW(file));
    SetArchivePassword(file, state->Password);
    archive_ = std::move(state);
    ShowArchiveFolder(node, index);
    // The first member could not be shown: the archive is left again.
    if (archive_ && !IsLoadPending() && imago_->IsEmpty()) {
        CloseArchive();
        ClearView();
        form_.ShowMessageBox(QStringLiteral("Failed to read the file."), mtError, QString(),
                             DialogOwnerWindow(), MsgButtons({mbOK}));
    } else if (archive_ && !stopped.isEmpty()) {
        form_.ShowMessageBox(stopped, mtWarning, QString(), DialogOwnerWindow(),
                             MsgButtons({mbOK}));
    }
    FocusImageView();
}

void TFImageViewer::ShowArchiveFolder(int node, int index) {
    if (!archive_ || node < 0 || node >= int(archive_->Listing.Nodes.size()))
        return;
    RememberArchivePosition();
    const TArchiveFolderNode& folder = archive_->Listing.Nodes[size_t(node)];
    std::vector<TMyFileInfo> entries;
    entries.reserve(folder.Members.size());
    for (const archive::TArchiveMember& m : folder.Members) {
        TMyFileInfo info;
        info.Path = MemberVirtualPath(archive_->Path, m.Path);
        info.MemberIndex = m.Index;
        info.Size = std::max<int64_t>(m.Size, 0);
        entries.push_back(std::move(info));
    }
    // Already in the member order.
    FFileList.Clear();
    FFileList.Assign(std::move(entries));
    archive_->CurrentFolder = node;
    emit ArchiveChanged();
    if (FFileList.IsEmpty())
        return ClearView();
    FCurrentIndex = index >= 0 && index < FFileList.Count() ? index : 0;
    ShowEntry(FCurrentIndex, GetNextFileName());
}

bool TFImageViewer::HasArchiveFolderStep(bool forward) const {
    TProgramSettings* s = Settings();
    if (!archive_ || !s || !s->ZipAutoJump())
        return false;
    const std::vector<int32_t> folders = archive_->Listing.FoldersWithMembers();
    const int32_t current = archive_->CurrentFolder;
    if (s->RepeatMode() && folders.size() > 1)
        return true;
    return std::any_of(folders.begin(), folders.end(),
                       [&](int32_t node) { return forward ? node > current : node < current; });
}

bool TFImageViewer::StepArchiveFolder(bool forward, bool wrap) {
    TProgramSettings* s = Settings();
    if (!archive_ || !s || !s->ZipAutoJump())
        return false;
    const std::vector<int32_t> folders = archive_->Listing.FoldersWithMembers();
    if (folders.size() < 2)
        return false;
    const auto at = std::find(folders.begin(), folders.end(), archive_->CurrentFolder);
    if (at == folders.end())
        return false;
    int32_t next = -1;
    if (forward)
        next = at + 1 != folders.end() ? *(at + 1) : wrap ? folders.front() : -1;
    else
        next = at != folders.begin() ? *(at - 1) : wrap ? folders.back() : -1;
    if (next < 0)
        return false;
    const int32_t count = int32_t(archive_->Listing.Nodes[size_t(next)].Members.size());
    ShowArchiveFolder(next, forward ? 0 : count - 1);
    return true;
}

void TFImageViewer::RememberArchivePosition() {
    TProgramSettings* s = Settings();
    if (!archive_ || !archiveHistory_ || !s || !s->ZipLastFile() ||
        archive_->HistoryKey.isEmpty() || imago_->IsEmpty() || archive_->CurrentFolder < 0 ||
        FCurrentIndex < 0 || FCurrentIndex >= FFileList.Count())
        return;
    archiveHistory_->Remember(archive_->HistoryKey, {archive_->CurrentFolder, FCurrentIndex});
}

void TFImageViewer::CloseArchive() {
    if (!archive_)
        return;
    RememberArchivePosition();
    DropPendingLoad();
    ClearNextImageCache();
    ForgetArchivePassword(archive_->Path);
    archive_.reset();
    FFileList.Clear();
    FCurrentIndex = -1;
    UpdateCaption();
    emit ArchiveChanged();
}

void TFImageViewer::SaveArchiveHistory() {
    RememberArchivePosition();
    TProgramSettings* s = Settings();
    if (!archiveHistory_ || !s || !s->ZipLastFile())
        return;
    if (!archiveHistory_->Loaded())
        archiveHistory_->SetFolders(form_.ArchiveHistoryFolders());
    // A history that cannot be written is not worth a message at shutdown.
    archiveHistory_->Write(form_.ArchiveHistoryShared());
}

} // namespace orbipix
