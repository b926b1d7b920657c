// The e-mail attachments an earlier run left in the settings folder go when the program starts,
// once the mail program has had long enough to read them.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include "app/mform.h"
#include "app/outputsetup.h"
#include "editing/email/emailwindow.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

class EmailFolder : public test::ViewerFrameTest {};

TEST_F(EmailFolder, AStartRemovesTheOldAttachments) {
    ASSERT_TRUE(test::WriteSolidBmp(Pic("a.bmp"), 40, 30, Qt::red));
    ASSERT_NO_FATAL_FAILURE(Start(Pic("a.bmp")));
    const QString folder = EmailFolderOf(*form_);
    form_.reset();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString old = folder + QStringLiteral("/a.jpg");
    const QString young = folder + QStringLiteral("/b.jpg");
    for (const QString& path : {old, young}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("picture");
        // Written out first: the write would give the file the time of now again.
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(
                                      path == old ? -2 * kEmailAttachmentKeepSeconds : -60),
                                  QFileDevice::FileModificationTime));
    }
    ASSERT_NO_FATAL_FAILURE(Start(Pic("a.bmp")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(old); }, 20000));
    EXPECT_TRUE(QFile::exists(young));
}

} // namespace
} // namespace orbipix
