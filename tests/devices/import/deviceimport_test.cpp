/*
 * Drives the import window from start to finish against a temporary folder that stands in for a
 * camera. The test starts an import, and a callback queued on the copy dialog downloads the files,
 * deletes the originals and closes the dialog. All this happens inside the click on the start
 * button, so the checks on the copied and deleted files can follow directly after it.
 */
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "common/programsettings.h"
#include "devices/import/downloadmemorycard.h"
#include "devices/import/portablesource.h"
#include "support/cameralibraryleaks.h"
#include "support/waitfor.h"

namespace orbipix {
namespace {

// Creates the parent folders first. A failed ASSERT leaves just this helper, and the calling test
// runs on.
void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(DeviceImport, CopiesFromACameraAndDeletesWhatWasCopied) {
    QTemporaryDir phone;
    QTemporaryDir pictures;
    Write(phone.path() + QStringLiteral("/DCIM/100CAM/IMG_0001.JPG"), "jpeg bytes");
    Write(phone.path() + QStringLiteral("/DCIM/100CAM/MVI_0002.MOV"), "movie bytes!");
    Write(phone.path() + QStringLiteral("/Android/x.jpg"), "not taken");
    // Set before the device list is created, so that the list can find the folder as a camera.
    qputenv("ORBIPIX_CAMERA_FOLDER", phone.path().toUtf8());

    TProgramSettings settings{TSettingsEnvironment{}};
    settings.SetMCLoation2(pictures.path());
    settings.SetMCSubFolder(sfNone);
    TImportMemory memory;
    TImportOpener opener;
    opener.Settings = &settings;
    opener.Memory = &memory;
    opener.Devices = std::make_shared<TPortableDeviceList>();
    // An empty volume list keeps the drives of the machine running the test out of the window.
    opener.Volumes = [] { return std::vector<TImportVolume>(); };
    opener.IsViewable = [](const QString& ext) { return ext == u".JPG"; };
    QString opened;
    opener.OpenImported = [&opened](const QString& file) { opened = file; };
    TDownloadMemoryCard window(std::move(opener));
    window.show();
    QApplication::processEvents();
    ASSERT_EQ(window.DriveList->currentText(), QStringLiteral("Directory Browse"));

    int rows = 0;
    window.OnCopyWindow = [&rows](TDownloadDialog& dialog) {
        // The steps are queued because the hook has to return before the dialog can run its own
        // event loop. Using the dialog as context drops the call if the dialog is destroyed first.
        QTimer::singleShot(0, &dialog, [&dialog, &rows] {
            // Clicking a disabled button does nothing, so the listing has to be ready before the
            // download is started.
            test::WaitFor([&] { return dialog.BntDownload->isEnabled(); });
            rows = dialog.ListView->topLevelItemCount();
            dialog.BntDownload->click();
            // "Delete these 2 files?" and "2 original files ... deleted", each answered OK.
            int answered = 0;
            // The click on BntDel does not return while its message boxes are open. A timer that
            // is already running answers them from within their event loops.
            auto* answer = new QTimer(&dialog);
            QObject::connect(answer, &QTimer::timeout, [&answered] {
                QWidget* box = QApplication::activeModalWidget();
                // The copy dialog is itself modal, so it can be the active one between two boxes
                // and must be passed over.
                if (!box || qobject_cast<TDownloadDialog*>(box))
                    return;
                // The button text may hold a mnemonic ampersand, which is removed before
                // comparing. The search ends after one click because that click closes the box.
                for (QPushButton* b : box->findChildren<QPushButton*>())
                    if (b->text().remove(u'&') == u"OK") {
                        ++answered;
                        b->click();
                        return;
                    }
            });
            answer->start(20);
            dialog.BntDel->click();
            answer->stop();
            EXPECT_EQ(answered, 2);
            dialog.BntCancel->click();
        });
    };
    window.BntStart->click();
    // Removed again so that later tests in this process do not see the folder as a camera.
    qunsetenv("ORBIPIX_CAMERA_FOLDER");
    EXPECT_EQ(rows, 2);
    QFile copy(pictures.path() + QStringLiteral("/IMG_0001.JPG"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("jpeg bytes"));
    EXPECT_TRUE(QFileInfo::exists(pictures.path() + QStringLiteral("/MVI_0002.MOV")));
    // The movie was copied too, but IsViewable accepts just .JPG, so the picture is the file
    // handed on for opening.
    EXPECT_EQ(opened, pictures.path() + QStringLiteral("/IMG_0001.JPG"));
    EXPECT_FALSE(QFileInfo::exists(phone.path() + QStringLiteral("/DCIM/100CAM/IMG_0001.JPG")));
    EXPECT_TRUE(QFileInfo::exists(phone.path() + QStringLiteral("/Android/x.jpg")));
}

} // namespace
} // namespace orbipix
