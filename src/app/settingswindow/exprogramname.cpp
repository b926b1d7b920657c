/*
 * Builds and checks a small dialog that edits one external program's display name and parameters.
 * The caller fills it through the setters, runs it, and reads the trimmed texts back once it was
 * accepted. OK goes through checks that keep the dialog open until both texts can be stored as
 * part of a list line; Cancel closes it without them.
 */
#include "app/settingswindow/exprogramname.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace orbipix {

// The grid has three columns: captions, fields and the "?" button, which sits beside the
// parameters because it explains them. The middle column takes the extra width. Widgets have the
// dialog as parent and are deleted with it.
TExProgramName::TExProgramName(QWidget* owner) : TTntForm(owner) {
    setObjectName(QStringLiteral("ExProgramName"));
    setWindowTitle(QStringLiteral("External Program"));
    SetBorderStyle(bsDialog);
    auto* grid = new QGridLayout(this);
    ProgramText = new QLabel(this);
    ProgramText->setObjectName(QStringLiteral("ProgramText"));
    ProgramText->setWordWrap(true);
    // Plain text keeps a path with characters such as < or & from being read as markup.
    ProgramText->setTextFormat(Qt::PlainText);
    EditDisplayName = new QLineEdit(this);
    EditDisplayName->setObjectName(QStringLiteral("EditDisplayName"));
    ParametersEdit = new QLineEdit(this);
    ParametersEdit->setObjectName(QStringLiteral("Parameters"));
    grid->addWidget(new QLabel(QStringLiteral("Program:"), this), 0, 0);
    grid->addWidget(ProgramText, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Display name:"), this), 1, 0);
    grid->addWidget(EditDisplayName, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Parameters:"), this), 2, 0);
    grid->addWidget(ParametersEdit, 2, 1);
    BntHelp = new QPushButton(QStringLiteral("?"), this);
    BntHelp->setObjectName(QStringLiteral("BntHelp"));
    // Push buttons in a dialog become the default while they have the focus. Without this, Enter
    // could open the help or cancel instead of pressing OK.
    BntHelp->setAutoDefault(false);
    grid->addWidget(BntHelp, 2, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BntCancel->setObjectName(QStringLiteral("BntCancel"));
    BntCancel->setAutoDefault(false);
    buttons->addWidget(Button1);
    buttons->addWidget(BntCancel);
    grid->addLayout(buttons, 3, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    connect(Button1, &QPushButton::clicked, this, &TExProgramName::Button1Click);
    connect(BntCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BntHelp, &QPushButton::clicked, this, &TExProgramName::BntHelpClick);
}

void TExProgramName::showEvent(QShowEvent* event) {
    // The layout has its real size only once the dialog is shown, so the width is raised here: 300
    // becomes 376, while 500 stays.
    TTntForm::showEvent(event);
    // At least the size the layout needs at any scale, never narrower than the design's.
    resize(std::max(width(), 376), height());
    EditDisplayName->setFocus();
}

void TExProgramName::SetProgram(const QString& text) {
    ProgramText->setText(text);
}
void TExProgramName::SetDisplayName(const QString& text) {
    EditDisplayName->setText(text);
}
void TExProgramName::SetParameters(const QString& text) {
    ParametersEdit->setText(text);
}
QString TExProgramName::DisplayName() const {
    // Trimmed here, so that the checks in Button1Click and the caller see the same text and a name
    // of blanks counts as empty.
    return EditDisplayName->text().trimmed();
}
QString TExProgramName::Parameters() const {
    return ParametersEdit->text().trimmed();
}

void TExProgramName::Button1Click() {
    // The first check that fails shows its message and returns before accept(), so the dialog
    // stays open with the typed texts intact. Empty parameters are allowed, an empty name is not.
    if (DisplayName().isEmpty()) {
        QMessageBox::information(this, windowTitle(),
                                 QStringLiteral("Display name can not be empty."));
        EditDisplayName->setFocus();
        return;
    }
    // The list is kept one line per program with these separators: a name holding one would
    // split or shift the entries when they are read back.
    if (!FitsListLine(DisplayName()) || !FitsListLine(Parameters())) {
        QMessageBox::information(
            this, windowTitle(),
            QStringLiteral("Display name and parameters can not contain line breaks or "
                           "\":Program_LocationIs:\" or \":Program_ParametersIs:\"."));
        EditDisplayName->setFocus();
        return;
    }
    accept();
}

bool TExProgramName::FitsListLine(const QString& text) {
    // The comparison is case-sensitive and looks anywhere in the text: "Edit:Program_LocationIs:x"
    // is refused, "Edit: x" is fine. Both separators are barred from both fields, because either
    // one would be taken for a field border.
    return !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')) &&
           !text.contains(QStringLiteral(":Program_LocationIs:")) &&
           !text.contains(QStringLiteral(":Program_ParametersIs:"));
}

QString TExProgramName::PlaceholderHelp() {
    // Joined with line breaks for a message box; the empty strings give the blank lines between
    // the sections. The names in brackets are what the user types, so they must match the
    // placeholders replaced when the program is started.
    return QStringList{
        QStringLiteral("(filename) - the full name of the file including the path"),
        QStringLiteral("(filepath) - the path of the file"),
        QStringLiteral("(filebodyWithExt) - the body part of the file name WITH extension"),
        QStringLiteral("(filebodyWithoutExt) - the body part of the file name WITHOUT extension"),
        QString(),
        QStringLiteral("Take /home/me/images/ABC.jpg for example:"),
        QStringLiteral("   Example1: (filename)=/home/me/images/ABC.jpg"),
        QStringLiteral("   Example2: (filepath)=/home/me/images/"),
        QStringLiteral("   Example3: (filebodyWithExt)=ABC.jpg"),
        QStringLiteral("   Example4: (filebodyWithoutExt)=ABC"),
        QString(),
        QStringLiteral("A complicated example:"),
        QStringLiteral("   -q -h (filename) (filepath)(filebodyWithoutExt).ppm"),
        QStringLiteral("   is equal to:"),
        QStringLiteral("   -q -h /home/me/images/ABC.jpg /home/me/images/ABC.ppm"),
        QString(),
        QStringLiteral("Each word is passed to the program as one argument; quotes group words "
                       "with blanks.")}
        .join(QLatin1Char('\n'));
}

void TExProgramName::BntHelpClick() {
    QMessageBox::information(this, windowTitle(), PlaceholderHelp());
}

} // namespace orbipix
