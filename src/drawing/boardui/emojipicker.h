// The emoji side of the board's floating list: the pictures of "Draw.db" to choose from. A
// picture chosen while one emoji is selected replaces its picture; otherwise it becomes the
// picture of the next object, which the next click on the canvas places. User-interface thread
// only.
#pragma once

#include <cstdint>
#include <functional>

#include <QFrame>
#include <QString>

#include "drawing/boardui/boardhost.h"

class QListWidget;
class QToolButton;

namespace orbipix {

class TBoardToolPages;

class TEmojiPicker : public QFrame {
    Q_OBJECT
public:
    // drawDbPath: the container's file.
    TEmojiPicker(TBoardUiHost& host, TBoardCommands& commands, TBoardToolPages& pages,
                 QString drawDbPath);

    // Fills the list on first use and shows it; select: the index to select (-1 none).
    void ShowEmojiList(int32_t select);
    // keepTool false with the Emoji tool down goes back to the Select tool.
    void HideEmojiList(bool keepTool);
    // The Emoji tool's button: the list, unless it is shown.
    void BntEmojiClick();
    // The single selected emoji's picture is to be changed: the list with it selected.
    void ChangeEmojiClick();
    // Chooses the item (as a click on it does).
    void ChooseItem(int32_t index);
    bool IsOpen() const { return isVisible(); }
    QListWidget* List() const { return list_; }

private:
    void Fill();

    TBoardUiHost& host_;
    TBoardCommands& commands_;
    TBoardToolPages& pages_;
    QString path_;
    bool filled_ = false;
    QListWidget* list_;
    QToolButton* close_;
};

} // namespace orbipix
