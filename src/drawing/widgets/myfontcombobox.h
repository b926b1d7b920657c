// A drop-down list of the installed scalable fonts, each face drawn in its own font (symbol faces
// by name with a sample), with the recently chosen faces repeated above a separator line at the
// top. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QComboBox>
#include <QString>

namespace orbipix {

// One installed face as the font list needs it. CharSet follows the classic character-set
// numbers: 0 for text faces, 2 for symbol faces.
struct TFontFaceInfo {
    QString Name;
    int32_t CharSet = 0;
    bool TrueType = true;
};

// The faces of the font database: one entry per family, scalable ones marked TrueType, those
// that only cover symbols with character set 2.
std::vector<TFontFaceInfo> InstalledFontFaces();

// A family as the user knows it: the font database names a family that several foundries
// make "Family [Foundry]"; the foundry is left out.
QString FamilyWithoutFoundry(const QString& family);

class TMyFontComboBox : public QComboBox {
    Q_OBJECT
public:
    // faces: where FillFontList gets the installed faces (InstalledFontFaces when empty).
    explicit TMyFontComboBox(QWidget* parent = nullptr,
                             std::function<std::vector<TFontFaceInfo>()> faces = {});

    // The face of the selected item; "Arial" when none is selected or its face is empty.
    QString FontName() const;
    // Puts the face (else "Arial", else the control's own face) on top of the recent faces and
    // selects it. Does nothing while UseFontHistory is off.
    void SetFontName(const QString& face);
    bool UseFontHistory() const { return useFontHistory_; }
    void SetUseFontHistory(bool value);
    int32_t HistoryMax() const { return historyMax_; }
    int32_t HistoryCount() const { return historyCount_; }

    // Copies the item at index to the top of the recent faces (moving it when it is one of
    // them) and selects the copy.
    void AddToHistory(int32_t index);
    // The first recent faces (at most n when n > 0), each followed by a line break; empty when
    // there are none or when every item is a recent one.
    QString GetHistoryText(int32_t n) const;
    // Sets the faces of the first HistoryMax lines as FontName, the last first, so that the
    // first line ends on top.
    void LoadHistory(const QString& text);
    void FillFontList();
    void SetDropDownRows(int32_t rows) { setMaxVisibleItems(rows); }

    // The face of an item text "face =TA".
    static QString FaceOfItem(const QString& itemText);

protected:
    // The closed box shows the face alone, as the list does, not the item's tag.
    void paintEvent(QPaintEvent* event) override;

private:
    int32_t FindFace(const QString& face) const;

    std::function<std::vector<TFontFaceInfo>()> faces_;
    bool useFontHistory_ = false;
    int32_t historyMax_ = 10;
    int32_t historyCount_ = 0;
};

} // namespace orbipix
