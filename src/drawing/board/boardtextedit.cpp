/*
 * Forwards the board's text editing calls to the editor owned by the view, keeping no state
 * itself.
 */
#include "drawing/board/boardtextedit.h"

#include "imaging/vector/edit/ievtextedit.h"
#include "imaging/vector/view/imagovect.h"

namespace orbipix {

bool IsEditingText(TImagoVect& view) {
    return view.TextEditing().IsTextEditing();
}

void StartTextEditAtEnd(TImagoVect& view, int32_t hobj) {
    view.TextEditing().StartTextEditAtEnd(hobj);
}

} // namespace orbipix
