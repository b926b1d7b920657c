// "Duplicate File Names Found": an incoming file beside the existing file of its target name.
// In its decision mode it asks what to do with every incoming file whose name exists already
// (attach a number, replace all, skip all); in its information mode it only shows both files.
#pragma once

#include <cstdint>

#include <QImage>

#include "common/systemhelpers.h"
#include "common/widgets/wideforms.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace orbipix {

struct TDuplicateInfo {
    // Card source: the full path; device sources: the name only.
    QString IncomingPath;
    QString ExistingPath;
    // Device sources: a preview of the incoming file and what the device says about it.
    QImage IncomingBitmap;
    QString IncomingName;
    TDateTime IncomingDate = 0;
    int64_t IncomingSize = 0;
};

class TDuplicateNameWin : public TTntForm {
    Q_OBJECT
public:
    TDuplicateNameWin(const TDuplicateInfo& info, bool informationMode, QWidget* owner);

    // 0 closed without OK, 1 attach a number, 2 replace all, 3 skip all.
    int32_t Answer() const { return answer_; }

    QLabel* Filename1 = nullptr;
    QLabel* FileDate1 = nullptr;
    QLabel* FileSize1 = nullptr;
    QLabel* Filename2 = nullptr;
    QLabel* FileDate2 = nullptr;
    QLabel* FileSize2 = nullptr;
    QLabel* ImagoView1 = nullptr;
    QLabel* ImagoView2 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QRadioButton* RD1 = nullptr;
    QRadioButton* RD2 = nullptr;
    QRadioButton* RD3 = nullptr;
    QPushButton* BntOK = nullptr;
    QPushButton* BntCancel = nullptr;

    void BntOKClick();

private:
    void FillSide(bool incoming);

    TDuplicateInfo info_;
    int32_t answer_ = 0;
};

// A preview of a picture file within width x height; null when it cannot be read.
QImage LoadPreview(const QString& path, int width, int height);

} // namespace orbipix
