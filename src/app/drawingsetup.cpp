#include "app/drawingsetup.h"

#include <QPointer>

#include "app/commandtable.h"
#include "app/editingsetup.h"
#include "app/mform.h"
#include "common/widefiles.h"
#include "drawing/board/drawboard.h"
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
};

TBoardMemo& FormBoardMemo(TMForm& form) {
    auto* holder =
        form.findChild<TBoardMemoHolder*>(QStringLiteral("BoardMemo"), Qt::FindDirectChildrenOnly);
    if (holder == nullptr)
        holder = new TBoardMemoHolder(&form);
    return holder->Memo;
}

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
    opener.Memo = &FormBoardMemo(form);
    return opener;
}

void OpenFromViewer(TMForm& form, TFImageViewer& viewer) {
    TImagoView* view = viewer.Imago();
    if (view == nullptr || view->IsEmpty() || form.IsLockedMode)
        return;
    viewer.CompletePendingRender();
    TDrawBoardOpener opener = BaseOpener(form, *view);
    opener.FromViewer = true;
    if (!viewer.CurrentFile().isEmpty())
        opener.FileName = ExtractNameW(viewer.CurrentFile());
    auto* board = new TDrawBoard(std::move(opener), &form);
    PrepareDrawingBoard(*board);
    board->setWindowState(Qt::WindowMaximized);
    QPointer<TFImageViewer> guard(&viewer);
    QObject::connect(board, &QDialog::finished, board, [board, guard] {
        if (board->Applied && guard)
            guard->ShownPictureEdited();
    });
    OpenModal(board);
}

} // namespace

void SetupDrawingBoard(TMForm& form, TFImageViewer& viewer) {
    form.Commands().SetHandler(TViewerCommand::DrawingBoard,
                               [&form, &viewer] { OpenFromViewer(form, viewer); });
}

std::function<bool(QWidget* owner, TImagoView& view)> ScannerDrawingBoardOpener(TMForm& form) {
    QPointer<TMForm> guard(&form);
    return [guard](QWidget* owner, TImagoView& view) {
        if (!guard || view.IsEmpty())
            return false;
        TDrawBoardOpener opener = BaseOpener(*guard, view);
        opener.FromViewer = false;
        return ExecDrawingBoard(std::move(opener), owner);
    };
}

} // namespace orbipix
