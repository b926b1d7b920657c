// The emoji side of the board's floating list: the pictures of "Draw.db" to choose from. A
// picture chosen while one emoji is selected replaces its picture; otherwise it becomes the
// picture of the next object, which the next click on the canvas places. The pictures are
// decoded on a worker when the list is first wanted and join the list as they come, so that it
// opens at once. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QFrame>
#include <QImage>
#include <QString>

#include "drawing/boardui/boardhost.h"
#include "drawing/emoji/emojidb.h"

class QListWidget;
class QToolButton;

namespace orbipix {

class TBackgroundJob;
class TBoardToolPages;

class TEmojiPicker : public QFrame {
    Q_OBJECT
public:
    // drawDbPath: the container's file.
    TEmojiPicker(TBoardUiHost& host, TBoardCommands& commands, TBoardToolPages& pages,
                 QString drawDbPath);
    ~TEmojiPicker() override;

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
    // The pictures are still being decoded (the list holds those in so far).
    bool Filling() const;

    // Test hook: run by the decoding worker before each picture; stopped tells that the picker
    // is going.
    static std::function<void(const std::function<bool()>& stopped)> DecodeTestHook;

private:
    struct TDecoded {
        int32_t Number = 0;
        QImage Picture;
    };
    void Fill();
    // Moves the pictures the worker has handed over into the list.
    void TakeDecoded();
    void SelectRow(int32_t row);

    TBoardUiHost& host_;
    TBoardCommands& commands_;
    TBoardToolPages& pages_;
    QString path_;
    bool filled_ = false;
    // The container the worker read, for placing a chosen picture.
    TDrawDb db_;
    bool dbRead_ = false;
    // A row asked for before it was in; selected when it comes (-1 none).
    int32_t pendingSelect_ = -1;
    bool restoreScroll_ = true;
    std::mutex decodedLock_;
    std::vector<TDecoded> decoded_;
    QListWidget* list_;
    QToolButton* close_;
    // Ends before the list goes.
    std::unique_ptr<TBackgroundJob> fillJob_;
};

} // namespace orbipix
