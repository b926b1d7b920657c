/*
 * Shows an incoming file and the existing file of its target name side by side, each with a
 * preview, name, date and size. The constructor builds both sides and the option group, adapts
 * them to decision or information mode, then lets FillSide fill the labels, which must exist by
 * then. In decision mode BntOKClick turns the checked radio button into a number in answer_ and
 * accepts the dialog; leaving it by Cancel keeps answer_ at 0. LoadPreview needs no window and can
 * be called on its own.
 */
#include "devices/import/duplicatenamewin.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/dpiscale.h"
#include "common/texthelpers.h"
#include "common/widefiles.h"

namespace orbipix {

// The limit is applied twice because the reader scales before it applies the rotation stored in
// the picture. A 4000 x 3000 photo for a 160 x 120 box is decoded at 160 x 120; if it is then
// turned by 90 degrees it becomes 120 x 160, and the second step brings it down to 90 x 120.
// Smaller pictures are not enlarged.
QImage LoadPreview(const QString& path, int width, int height) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A format that does not report its size before reading gives an invalid QSize, skips this
    // step and is scaled after read() instead.
    if (size.isValid() && (size.width() > width || size.height() > height))
        reader.setScaledSize(size.scaled(width, height, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (!image.isNull() && (image.width() > width || image.height() > height))
        image = image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

namespace {

QLabel* CentredLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// In this pattern mm is the month, so the minutes are written as nn.
QString DateText(TDateTime date) {
    return FormatDateTimeW(QStringLiteral("yyyy-mm-dd hh:nn:ss"), date);
}

} // namespace

TDuplicateNameWin::TDuplicateNameWin(const TDuplicateInfo& info, bool informationMode,
                                     QWidget* owner)
    : TTntForm(owner), info_(info) {
    setObjectName(QStringLiteral("TDuplicateNameWin"));
    setWindowTitle(informationMode ? QStringLiteral("File Information")
                                   : QStringLiteral("Duplicate File Names Found"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* sides = new QHBoxLayout;
    // The group and label parameters are references to member pointers, so each call creates one
    // side and stores its widgets where FillSide later finds them. The order of the two calls puts
    // the incoming file on the left.
    auto makeSide = [this, sides](const QString& caption, QGroupBox*& group, QLabel*& view,
                                  QLabel*& name, QLabel*& date, QLabel*& size) {
        group = new QGroupBox(caption, this);
        auto* box = new QVBoxLayout(group);
        view = new QLabel(group);
        // The fixed size keeps both sides alike whatever the pictures measure. It is 2 units more
        // each way than the 160 x 120 limit FillSide uses, so a preview fits without being cut.
        view->setFixedSize(ScaleByDPI(162), ScaleByDPI(122));
        view->setAlignment(Qt::AlignCenter);
        box->addWidget(view, 0, Qt::AlignHCenter);
        name = CentredLabel(group);
        date = CentredLabel(group);
        size = CentredLabel(group);
        box->addWidget(name);
        box->addWidget(date);
        box->addWidget(size);
        sides->addWidget(group);
    };
    makeSide(informationMode ? QStringLiteral("Source") : QStringLiteral("Incoming file"),
             GroupBox2, ImagoView1, Filename1, FileDate1, FileSize1);
    makeSide(informationMode ? QStringLiteral("Destination") : QStringLiteral("Existing file"),
             GroupBox3, ImagoView2, Filename2, FileDate2, FileSize2);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    layout->addLayout(sides);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* options = new QVBoxLayout(GroupBox1);
    auto* label1 = new QLabel(QStringLiteral("Some incoming files have same names as existing "
                                             "files in the destination folder. Select an option:"),
                              GroupBox1);
    label1->setWordWrap(true);
    options->addWidget(label1);
    RD1 = new QRadioButton(QStringLiteral("Automatically attach a number to the incoming names "
                                          "to ensure every name is UNIQUE"),
                           GroupBox1);
    // The three buttons share one parent and so exclude each other. Checking one here means OK has
    // a choice to read even if the user touches nothing.
    RD1->setChecked(true);
    options->addWidget(RD1);
    options->addWidget(
        new QLabel(QStringLiteral("Pattern: Name, Name_2, Name_3, Name_4 ..."), GroupBox1));
    RD2 = new QRadioButton(QStringLiteral("Replace ALL existing files that have duplicate names"),
                           GroupBox1);
    RD3 = new QRadioButton(QStringLiteral("Skip ALL incoming files that have duplicate names"),
                           GroupBox1);
    options->addWidget(RD2);
    options->addWidget(RD3);
    RD1->setObjectName(QStringLiteral("RD1"));
    RD2->setObjectName(QStringLiteral("RD2"));
    RD3->setObjectName(QStringLiteral("RD3"));
    layout->addWidget(GroupBox1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    BntOK = new QPushButton(QStringLiteral("OK"), this);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BntOK->setObjectName(QStringLiteral("BntOK"));
    BntCancel->setObjectName(QStringLiteral("BntCancel"));
    buttons->addWidget(BntOK);
    buttons->addWidget(BntCancel);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(BntOK, &QPushButton::clicked, this, &TDuplicateNameWin::BntOKClick);
    // In information mode this button is the one reading "OK", so confirming there also ends in
    // reject().
    connect(BntCancel, &QPushButton::clicked, this, &QDialog::reject);

    if (informationMode) {
        // One button only, reading "OK", which closes without an answer.
        GroupBox1->hide();
        BntOK->hide();
        BntCancel->setText(QStringLiteral("OK"));
        BntCancel->setDefault(true);
    } else {
        BntOK->setDefault(true);
    }
    FillSide(true);
    FillSide(false);
    // An empty path fails this test too. The side is hidden along with the "(None)" FillSide wrote
    // into it, and adjustSize() runs last so that the window fits what remains visible.
    if (!QFileInfo(info_.ExistingPath).isFile())
        GroupBox3->hide();
    adjustSize();
}

// Takes the first source that applies: a supplied bitmap with the device's data, a file on disk,
// the device's data without a picture, and finally "(None)". The first and third exist for the
// incoming side only.
void TDuplicateNameWin::FillSide(bool incoming) {
    QLabel* view = incoming ? ImagoView1 : ImagoView2;
    QLabel* name = incoming ? Filename1 : Filename2;
    QLabel* date = incoming ? FileDate1 : FileDate2;
    QLabel* size = incoming ? FileSize1 : FileSize2;
    const QString path = incoming ? info_.IncomingPath : info_.ExistingPath;
    const int width = ScaleByDPI(160);
    const int height = ScaleByDPI(120);
    if (incoming && !info_.IncomingBitmap.isNull()) {
        view->setPixmap(QPixmap::fromImage(info_.IncomingBitmap.scaled(
            width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        name->setText(ExtractNameW(info_.IncomingName));
        date->setText(DateText(info_.IncomingDate));
        // A size of 0 counts as unknown, so an entry reported with 0 bytes also reads "n/a".
        size->setText(info_.IncomingSize > 0
                          ? FormatByteSize(QStringLiteral(" "), info_.IncomingSize)
                          : QStringLiteral("n/a"));
        return;
    }
    const QFileInfo file(path);
    if (file.isFile()) {
        name->setText(file.fileName());
        date->setText(DateText(GetFileModifiedTime(path)));
        size->setText(FormatByteSize(QStringLiteral(" "), file.size()));
        const QImage preview = LoadPreview(path, width, height);
        // A file that cannot be read as a picture keeps its name, date and size; only the view
        // stays blank.
        if (!preview.isNull())
            view->setPixmap(QPixmap::fromImage(preview));
        return;
    }
    if (incoming && !info_.IncomingName.isEmpty()) {
        // A device entry without a preview still shows what the device said.
        view->hide();
        name->setText(ExtractNameW(info_.IncomingName));
        date->setText(DateText(info_.IncomingDate));
        size->setText(info_.IncomingSize > 0
                          ? FormatByteSize(QStringLiteral(" "), info_.IncomingSize)
                          : QStringLiteral("n/a"));
        return;
    }
    view->hide();
    name->setText(QStringLiteral("(None)"));
}

void TDuplicateNameWin::BntOKClick() {
    // With exactly one button checked, neither RD1 nor RD2 means RD3, hence the plain 3 at the
    // end.
    answer_ = RD1->isChecked() ? 1 : (RD2->isChecked() ? 2 : 3);
    accept();
}

} // namespace orbipix
