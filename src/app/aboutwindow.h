// The About window: the product's name and version, and links to its web site and support mail.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QUrl>

class QLabel;

namespace orbipix {

class TMForm;
class TMyButton;

class TAboutWindow : public QDialog {
    Q_OBJECT
public:
    // `theme`: 1 Bright, 2 Dark, 3 Gray (the main window's).
    explicit TAboutWindow(int32_t theme, QWidget* parent = nullptr);

    static QUrl WebSiteUrl();
    static QUrl HomePageUrl();
    static QUrl SupportMailUrl();

    QLabel* VersionLabel = nullptr;
    QLabel* LblWebsite = nullptr;
    QLabel* LblEmail = nullptr;
    TMyButton* BntHome = nullptr;
    TMyButton* BntClose = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetLinkColor(QLabel* label, bool hot);
    int32_t theme_;
};

// Puts the About command in the main window's command table.
void SetupAboutWindow(TMForm& form);

} // namespace orbipix
