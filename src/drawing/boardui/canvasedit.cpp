#include "drawing/boardui/canvasedit.h"

#include "imaging/vector/edit/ievtextedit.h"
#include "imaging/vector/view/imagovect.h"

namespace orbipix {

bool CanvasIsTextEditing(TImagoVect& canvas) {
    return canvas.TextEditing().IsTextEditing();
}

void CanvasStartTextEdit(TImagoVect& canvas, int32_t hobj, bool atEnd) {
    if (atEnd)
        canvas.TextEditing().StartTextEditAtEnd(hobj);
    else
        canvas.TextEditing().StartTextEdit(hobj);
}

} // namespace orbipix
