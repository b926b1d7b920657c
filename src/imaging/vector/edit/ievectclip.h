// Copying, cutting and pasting the selected vector objects through the clipboard, so that they
// travel between layers and between runs of the program. The data is the project's own MIME
// type: a signed 32-bit little-endian count N, then N object records of the current IEV version
// in z-order, each picture object followed by its picture as a complete PNG file. The reader
// trusts nothing of it (another program may offer anything under that type): it stops at the
// end of the data and at the first damaged record, and a pasted picture always gets an entry of
// its own in the layer's picture table. Call on the user-interface thread only.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

class QClipboard;

namespace orbipix {

class TIEVObjectStore;

inline const QString kIEVClipboardMimeType = QStringLiteral("application/x-imago-vect");

// The clipboard data of the selected objects, bottom to top (the z-order, not the order of
// selection). Raises EWriteError when a picture cannot be encoded.
QByteArray IEVClipboardData(TIEVObjectStore& store);

// Adds the objects of clipboard data on top of the z-order, moved by (dx, dy), and appends them
// to the selection without a selection event (objects that are not selectable stay
// unselected). Returns how many objects were added; reading stops at the end of the data or at
// the first damaged record, which is dropped whole (why then says what was wrong).
int32_t IEVAddClipboardObjects(TIEVObjectStore& store, const QByteArray& data, int32_t dx,
                               int32_t dy, QString* why = nullptr);

// The selected objects replace the clipboard's content. Returns the data's size in bytes (4
// with nothing selected); 0, with nothing changed, when there is no clipboard or a picture
// cannot be encoded. Without a clipboard given, the application's.
int64_t IEVCopySelectionToClipboard(TIEVObjectStore& store, QClipboard* clipboard = nullptr);

// Copies, then removes the selected objects (taking an undo snapshot first when the store's
// ObjAutoUndo is on). The copy's size; 0, with nothing removed, when the copy failed.
int64_t IEVCutSelectionToClipboard(TIEVObjectStore& store, QClipboard* clipboard = nullptr);

// When the clipboard holds object data: takes an undo snapshot (ObjAutoUndo), removes the
// selected objects and adds the clipboard's in their place, moved by (dx, dy), and repaints.
// True when data was found and its size differs from `expected` by at most 10 bytes; when
// `expected` is above 0 and differs by more, the objects are moved by (10, 10) instead (a paste
// of another copy than the caller's last one). False, with nothing changed, when the clipboard
// holds no object data.
bool IEVPasteClipboardObjects(TIEVObjectStore& store, int32_t dx, int32_t dy, int64_t expected,
                              QClipboard* clipboard = nullptr);

} // namespace orbipix
