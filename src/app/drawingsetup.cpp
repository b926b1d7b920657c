/*
 * Opens the drawing board over a picture in two ways: modal without waiting from the viewer's
 * command, and waiting with a yes or no result from the scanner's opener. Both start from the same
 * base opener, which carries the folders and a memo kept on the form, and both join the board's
 * controls through the same function. They differ in where the snapshots live: on the form for the
 * viewer, in the opener's closure for the scanner.
 */
#include "app/drawingsetup.h"

#include <memory>

#include <QPointer>

#include "app/commandtable.h"
#include "app/editingsetup.h"
#include "app/mform.h"
#include "common/widefiles.h"
#include "drawing/board/drawboard.h"
#include "drawing/boardui/boardjoin.h"
#include "drawing/merge/boardmerge.h"
#include "imaging/view/imagoview.h"
#include "viewer/imageviewer.h"

namespace orbipix {
namespace {

// What outlives each board window (the clipboard memo, the callout group counter), kept by the
// main window as a child object.
class TBoardMemoHolder : public QObject {
public:
    explicit TBoardMemoHolder(QObject* parent) : QObject(parent) {
        setObjectName(QStringLiteral("BoardMemo"));
    }
    TBoardMemo Memo;
    // The viewer's snapshots of its last annotations.
    TBoardSnapshotList ViewerSnapshots;
};

// Made on first use and found by name afterwards, so the name must stay unique among the form's
// direct children. As a child it goes with the form, which lets boards hold plain pointers into
// it.
TBoardMemoHolder& FormBoardMemo(TMForm& form) {
    auto* holder =
        form.findChild<TBoardMemoHolder*>(QStringLiteral("BoardMemo"), Qt::FindDirectChildrenOnly);
    if (holder == nullptr)
        holder = new TBoardMemoHolder(&form);
    return *holder;
}

// The board with its pages' controls, canvas handling and callout commands joined.
void JoinBoardParts(TDrawBoard& board) {
    TBoardUi* ui = JoinBoardUi(board);
    QPointer<TDrawBoard> guard(&board);
    ui->Commands().AddCalloutTextBox = [guard](int32_t frame) {
        return guard ? guard->AddCalloutTextBox(frame) : -1;
    };
    ui->Commands().RecolorCalloutShapes = [guard] {
        if (guard)
            guard->RecolorCalloutShapes();
    };
}

// An empty folder stays empty, since a lone slash would mean the root; /a/b becomes /a/b/ and
// /a/b/ is left alone.
QString WithSlash(const QString& folder) {
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder
                                                                 : folder + QLatin1Char('/');
}

TDrawBoardOpener BaseOpener(TMForm& form, TImagoView& view) {
    TDrawBoardOpener opener;
    opener.TargetView = &view;
    opener.SettingsFolders =
        TBoardSettingsFolders{WithSlash(form.ProgramFolder), WithSlash(form.SettingsFolder),
                              WithSlash(form.LocalSettingsFolder)};
    opener.Memo = &FormBoardMemo(form).Memo;
    return opener;
}

void OpenFromViewer(TMForm& form, TFImageViewer& viewer) {
    TImagoView* view = viewer.Imago();
    if (view == nullptr || view->IsEmpty() || form.IsLockedMode)
        return;
    // Done before the view is handed over, so that the board does not start from a render still
    // pending.
    viewer.CompletePendingRender();
    TDrawBoardOpener opener = BaseOpener(form, *view);
    opener.FromViewer = true;
    if (!viewer.CurrentFile().isEmpty())
        opener.FileName = ExtractNameW(viewer.CurrentFile());
    opener.Snapshots = &FormBoardMemo(form).ViewerSnapshots;
    QPointer<TFImageViewer> guard(&viewer);
    opener.AfterMerge = [guard] {
        if (guard)
            guard->ShownPictureEdited();
    };
    auto* board = new TDrawBoard(std::move(opener), &form);
    PrepareDrawingBoard(*board);
    JoinBoardParts(*board);
    board->setWindowState(Qt::WindowMaximized);
    OpenModal(board);
}

} // namespace

void SetupDrawingBoard(TMForm& form, TFImageViewer& viewer) {
    form.Commands().SetHandler(
        TViewerCommand::DrawingBoard,
        OnLoadedPicture(viewer, [&form, &viewer] { OpenFromViewer(form, viewer); }));
}

std::function<bool(QWidget* owner, TImagoView& view)> ScannerDrawingBoardOpener(TMForm& form) {
    QPointer<TMForm> guard(&form);
    // Each scanner board keeps its own snapshots.
    auto snapshots = std::make_shared<TBoardSnapshotList>();
    return [guard, snapshots](QWidget* owner, TImagoView& view) {
        if (!guard || view.IsEmpty())
            return false;
        TDrawBoardOpener opener = BaseOpener(*guard, view);
        opener.FromViewer = false;
        // Copies of the closure share one list, so boards opened through the same opener reuse it,
        // and it stays alive behind this plain pointer.
        opener.Snapshots = snapshots.get();
        return ExecDrawingBoard(std::move(opener), owner, JoinBoardParts);
    };
}

} // namespace orbipix
