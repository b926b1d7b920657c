// Archives opened as folders in the real main window: the first member fitted, stepping with the
// keys through members and folders, the pre-load on members, the caption and status line, the
// password prompt typed into, and the position remembered in the history file.
#include <atomic>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include "archivemaker.h"
#include "imaging/view/imagoview.h"
#include "modalanswerer.h"
#include "support/childprocess.h"
#include "support/testsupport.h"
#include "support/workergate.h"
#include "viewer/archive/memberpath.h"
#include "viewer/backgroundarchive.h"
#include "viewer/fileops/fileopwindows.h"
#include "viewer/gifhost.h"
#include "viewer/viewercaches.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

using test::TModalAnswerer;

class ArchiveViewer : public test::ViewerFrameTest {
protected:
    QByteArray Bmp(int width, int height, QColor colour) {
        const QString path = Path("pics") + QStringLiteral("/scratch.bmp");
        EXPECT_TRUE(test::WriteSolidBmp(path, width, height, colour));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        QFile::remove(path);
        return bytes;
    }
    // Members in an order the archive's own does not keep: the viewer shows cover, p2, p10 at
    // the top, then Vol/a1; the text is no image.
    std::vector<test::TArchiveEntry> Members() {
        return {
            {QStringLiteral("Vol/a1.bmp"), Bmp(1500, 1000, Qt::red)},
            {QStringLiteral("p10.bmp"), Bmp(1600, 1000, Qt::blue)},
            {QStringLiteral("notes.txt"), QByteArray("no picture")},
            {QStringLiteral("p2.bmp"), Bmp(1000, 1600, Qt::green)},
            {QStringLiteral("cover.bmp"), Bmp(1400, 1100, Qt::yellow)},
        };
    }
    QString WriteArchive(const char* name, const char* format, const QByteArray& password = {}) {
        const QString path = pics_ + QString::fromLatin1(name);
        const QByteArray bytes = test::MakeArchive(format, Members(), password);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // The members in a 7Z made by 7-Zip with the password, its headers encrypted too or not.
    QString WriteEncrypted7z(const char* name, bool headers, const QString& password) {
        const QString sources = Path("src7z") + QLatin1Char('/') + QString::fromLatin1(name);
        QStringList args = {QStringLiteral("a"), QStringLiteral("-bd"),
                            QStringLiteral("-p") + password};
        if (headers)
            args << QStringLiteral("-mhe=on");
        const QString path = pics_ + QString::fromLatin1(name);
        args << QStringLiteral("--") << path;
        for (const test::TArchiveEntry& e : Members()) {
            const QString file = sources + QLatin1Char('/') + e.Path;
            QDir().mkpath(QFileInfo(file).path());
            QFile f(file);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(e.Bytes);
            args << e.Path;
        }
        const QString old = QDir::currentPath();
        QDir::setCurrent(sources);
        EXPECT_EQ(test::RunChild(QStringLiteral("/usr/bin/7zz"), args), 0) << "7zz (7zip)";
        QDir::setCurrent(old);
        return path;
    }
    // The members in a RAR 5 made here with the password, its headers encrypted too or not.
    QString WriteEncryptedRar5(const char* name, bool headers, const QByteArray& password) {
        const QString path = pics_ + QString::fromLatin1(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(test::MakeEncryptedRar5(Members(), password, headers));
        return path;
    }
    // The same in a RAR 2.9/3.x.
    QString WriteEncryptedRar3(const char* name, bool headers, const QByteArray& password) {
        const QString path = pics_ + QString::fromLatin1(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(test::EncryptRar3(test::MakeRar3(Members()), password, headers));
        return path;
    }
    QColor Shown() {
        QImage grab;
        viewer_->Imago()->GrabViewImage(grab);
        return grab.isNull() ? QColor() : grab.pixelColor(grab.width() / 2, grab.height() / 2);
    }
    void Key(int key) {
        QTest::keyClick(viewer_->Imago(), Qt::Key(key));
        ASSERT_TRUE(Settle());
    }
    static QByteArray FileBytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// A compressed TAR whose next member lies past what may be unpacked to reach it is shown with
// the members before that point, and the user is warned that the rest is not read.
TEST_F(ArchiveViewer, AListingThatStopsAtTheUnpackLimitShowsWhatItFoundAndWarns) {
    TBackgroundArchiveList::Limits.MaxUnpackBytes = 1 << 20;
    TBackgroundArchiveList::Limits.MaxUnpackRatio = 1;
    const QString archive = pics_ + QStringLiteral("stops.tar.gz");
    {
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(test::MakeTar({{QStringLiteral("a.bmp"), Bmp(300, 200, Qt::red)},
                               {QStringLiteral("zeros.bin"), QByteArray(4 << 20, '\0')},
                               {QStringLiteral("b.bmp"), Bmp(300, 200, Qt::blue)}},
                              "gzip"));
    }
    TModalAnswerer answerer;
    Start(archive);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answerer.texts.isEmpty(); }, 20000));
    ASSERT_TRUE(viewer_->IsArchiveMode());
    EXPECT_EQ(Name(), QStringLiteral("a.bmp"));
    EXPECT_EQ(Shown(), QColor(Qt::red));
    EXPECT_EQ(viewer_->StatusTexts().FileId, QStringLiteral("1 / 1"));
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_TRUE(answerer.texts[0].contains(
        QStringLiteral("The archive unpacks to too much data before its next member: the members "
                       "after that point are not read.")))
        << answerer.texts[0].toStdString();
    // Under the archive layer's own bounds it lists whole and says nothing.
    form_.reset();
    TBackgroundArchiveList::Limits = {};
    TModalAnswerer quiet;
    Start(archive);
    ASSERT_TRUE(viewer_->IsArchiveMode());
    EXPECT_EQ(viewer_->StatusTexts().FileId, QStringLiteral("1 / 2"));
    EXPECT_TRUE(quiet.texts.isEmpty()) << quiet.texts.join(QLatin1Char('|')).toStdString();
}

TEST_F(ArchiveViewer, ShowsTheFirstMemberFittedAndStepsInTheViewersOrder) {
    for (const auto& [name, format] : {std::pair{"photos.cbz", "zip"}, {"photos.7z", "7zip"}}) {
        SCOPED_TRACE(name);
        const QString archive = WriteArchive(name, format);
        TModalAnswerer answerer;
        Start(archive);
        ASSERT_TRUE(viewer_->IsArchiveMode());
        EXPECT_EQ(Name(), QStringLiteral("cover.bmp"));
        EXPECT_EQ(Shown(), QColor(Qt::yellow));
        EXPECT_LT(viewer_->Imago()->Zoom(), 100);
        EXPECT_NEAR(viewer_->Imago()->Zoom(), viewer_->BestFitZoom(), 0.01);
        EXPECT_EQ(form_->windowTitle(),
                  QString::fromLatin1(name) + QStringLiteral(" - Quarnlite Orbipix 3.5"));
        EXPECT_TRUE(viewer_->StatusTexts().Caption.startsWith(
            QStringLiteral(" cover.bmp  ( 1400 x 1100 = ")));
        EXPECT_EQ(viewer_->StatusTexts().FileId, QStringLiteral("1 / 3"));
        EXPECT_EQ(viewer_->StatusTexts().Panels[3],
                  QLatin1Char(' ') + archive + QStringLiteral("/cover.bmp"));
        EXPECT_EQ(viewer_->CurrentImageInfo().FileSize, 1400 * 1100 * 3 + 54);

        // The next member is pre-loaded on a worker and shown from there.
        ASSERT_TRUE(WaitForPreload());
        EXPECT_EQ(viewer_->CachedFile(), MemberVirtualPath(archive, QStringLiteral("p2.bmp")));
        const int32_t hits = viewer_->LoadStats().NextCacheHits;
        Key(Qt::Key_Right);
        EXPECT_EQ(viewer_->LoadStats().NextCacheHits, hits + 1);

        const struct {
            int key;
            const char* name;
            QColor colour;
        } steps[] = {
            {0, "p2.bmp", Qt::green},
            {Qt::Key_Right, "p10.bmp", Qt::blue},
            {Qt::Key_Right, "a1.bmp", Qt::red},
            {Qt::Key_Right, "a1.bmp", Qt::red},
            {Qt::Key_Left, "p10.bmp", Qt::blue},
            {Qt::Key_Home, "cover.bmp", Qt::yellow},
        };
        for (const auto& s : steps) {
            if (s.key)
                Key(s.key);
            EXPECT_EQ(Name(), QString::fromLatin1(s.name)) << "key " << s.key;
            EXPECT_EQ(Shown(), s.colour) << s.name;
        }
        EXPECT_TRUE(answerer.texts.isEmpty());
        // Nothing of the archive was unpacked beside it.
        EXPECT_EQ(QDir(pics_).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                  QStringList{QString::fromLatin1(name)});
        form_.reset();
        QFile::remove(archive);
    }
}

// The Previous and Next buttons are enabled when a step has somewhere to go: a neighbour in the
// list, the other end with Loop, another folder of the archive; never in locked mode nor while
// an archive is listed.
TEST_F(ArchiveViewer, ThePreviousAndNextButtonsFollowWhereAStepCanGo) {
    ASSERT_TRUE(test::WriteSolidBmp(Pic("1.bmp"), 40, 30, Qt::red));
    ASSERT_TRUE(test::WriteSolidBmp(Pic("2.bmp"), 40, 30, Qt::blue));
    const auto buttons = [&] {
        const auto* previous = form_->findChild<QAction*>(QStringLiteral("BntPrevious"));
        const auto* next = form_->findChild<QAction*>(QStringLiteral("BntNext"));
        EXPECT_TRUE(previous && next);
        return previous && next ? std::pair{previous->isEnabled(), next->isEnabled()}
                                : std::pair{false, false};
    };
    using Pair = std::pair<bool, bool>;
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        Start(Pic("1.bmp"), [&](TProgramSettings& s) { s.SetRepeatMode(loop); });
        EXPECT_EQ(buttons(), (Pair{loop, true}));
        QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Name(), QStringLiteral("2.bmp"));
        EXPECT_EQ(buttons(), (Pair{true, loop}));
        // Locked: nothing steps, so neither is offered.
        form_->IsLockedMode = true;
        viewer_->UpdateStatusInfo();
        EXPECT_EQ(buttons(), (Pair{false, false}));
        form_->IsLockedMode = false;
    }
    // One picture with Loop: nowhere to go.
    QFile::remove(Pic("2.bmp"));
    Start(Pic("1.bmp"), [&](TProgramSettings& s) { s.SetRepeatMode(true); });
    EXPECT_EQ(buttons(), (Pair{false, false}));

    // The archive's top folder holds cover, p2 and p10, then Vol holds a1.
    const QString archive = WriteArchive("photos.cbz", "zip");
    const auto gate = std::make_shared<test::TWorkerGate>();
    TBackgroundArchiveList::WorkerTestHook = [gate] {
        gate->Hold([] { return TBackgroundArchiveList::CurrentJobAborted(); });
    };
    TModalAnswerer answerer;
    Start(Pic("1.bmp"), [&](TProgramSettings& s) {
        s.SetRepeatMode(true);
        s.SetZipAutoJump(true);
    });
    viewer_->OpenArchive(archive);
    ASSERT_TRUE(viewer_->IsArchiveOpenPending());
    EXPECT_EQ(buttons(), (Pair{false, false}));
    gate->Open();
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(viewer_->IsArchiveMode());
    form_.reset();
    TBackgroundArchiveList::WorkerTestHook = {};
    for (const bool jump : {true, false}) {
        SCOPED_TRACE(jump);
        Start(archive, [&](TProgramSettings& s) {
            s.SetRepeatMode(false);
            s.SetZipAutoJump(jump);
            s.SetZipLastFile(false);
        });
        ASSERT_EQ(Name(), QStringLiteral("cover.bmp"));
        EXPECT_EQ(buttons(), (Pair{false, true}));
        Key(Qt::Key_Right);
        Key(Qt::Key_Right);
        ASSERT_EQ(Name(), QStringLiteral("p10.bmp"));
        EXPECT_EQ(buttons(), (Pair{true, jump}));
        if (!jump)
            continue;
        Key(Qt::Key_Right);
        ASSERT_EQ(Name(), QStringLiteral("a1.bmp"));
        EXPECT_EQ(buttons(), (Pair{true, false}));
    }
}

// Members named as JPEGs are shown by what they hold (a WebP, an HEIF and an AVIF picture), and
// a transparent member shows the background through it.
TEST_F(ArchiveViewer, MembersAreShownByTheirContentAndWithTheirTransparency) {
    ORBIPIX_REQUIRE_CORPUS();
    QImage translucent(300, 200, QImage::Format_ARGB32);
    translucent.fill(QColor(255, 0, 0, 153));
    const QString scratch = Path("pics") + QStringLiteral("/scratch.png");
    ASSERT_TRUE(translucent.save(scratch, "PNG"));
    const QByteArray png = FileBytes(scratch);
    QFile::remove(scratch);
    const auto corpus = [](const char* file) {
        return FileBytes(test::CorpusDir() + QLatin1Char('/') + QLatin1String(file));
    };
    const QString archive = pics_ + QStringLiteral("named.zip");
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(test::MakeArchive(
        "zip", {{QStringLiteral("1alpha.png"), png},
                {QStringLiteral("2webp.jpg"), corpus("webp/image-rs/simple-rgb.webp")},
                {QStringLiteral("3heic.jpg"), corpus("heic/libheif/example.heic")},
                {QStringLiteral("4avif.jpg"), corpus("avif/libheif/example.avif")}}));
    f.close();
    TModalAnswerer answerer;
    Start(archive);
    ASSERT_TRUE(viewer_->IsArchiveMode());
    ASSERT_EQ(Name(), QStringLiteral("1alpha.png"));
    const QColor shown = Shown();
    EXPECT_NEAR(shown.red(), 153, 1);
    EXPECT_EQ(shown.green(), 0);
    const struct {
        const char* name;
        int32_t width, height;
    } members[] = {{"2webp.jpg", 100, 100}, {"3heic.jpg", 1280, 854}, {"4avif.jpg", 800, 533}};
    for (const auto& m : members) {
        SCOPED_TRACE(m.name);
        Key(Qt::Key_Right);
        ASSERT_EQ(Name(), QLatin1String(m.name));
        EXPECT_FALSE(viewer_->Imago()->IsEmpty());
        EXPECT_EQ(viewer_->CurrentImageInfo().Width, m.width);
        EXPECT_EQ(viewer_->CurrentImageInfo().Height, m.height);
    }
    EXPECT_TRUE(answerer.texts.isEmpty());
}

TEST_F(ArchiveViewer, OpensTheCorpusComicBooks) {
    ORBIPIX_REQUIRE_CORPUS();
    for (const char* name : {"Captain_Science_001-cbi.cbr", "Captain_Science_001.cb7"}) {
        SCOPED_TRACE(name);
        TModalAnswerer answerer;
        Start(test::CorpusDir() + QStringLiteral("/archives/comic/") + QLatin1String(name));
        ASSERT_TRUE(viewer_->IsArchiveMode());
        EXPECT_EQ(Name(), QStringLiteral("CaptainScience#1_01.jpg"));
        EXPECT_FALSE(viewer_->Imago()->IsEmpty());
        Key(Qt::Key_Right);
        EXPECT_EQ(Name(), QStringLiteral("CaptainScience#1_02.jpg"));
        EXPECT_EQ(viewer_->CurrentImageInfo().Width, 110);
        EXPECT_TRUE(answerer.texts.isEmpty());
        form_.reset();
    }
}

// The listing runs on a worker (a long one decompresses a whole TAR): the window answers keys
// meanwhile and says what it does, and the archive replaces the picture once it is listed. Esc
// gives a listing up and the picture stays; a newer open replaces an older one still listing;
// closing the window tells a listing to stop and does not wait for it to end by itself.
TEST_F(ArchiveViewer, TheListingRunsOnAWorkerWhileTheWindowAnswers) {
    const QString first = WriteArchive("first.cbz", "zip");
    const QString second = WriteArchive("second.cbz", "zip");
    ASSERT_TRUE(test::WriteSolidBmp(Pic("shown.bmp"), 400, 300, Qt::magenta));
    const auto gate = std::make_shared<test::TWorkerGate>();
    const auto letGo = qScopeGuard([gate] { gate->Open(); });
    std::atomic<int> held{0}, stopped{0};
    TBackgroundArchiveList::WorkerTestHook = [&, gate] {
        ++held;
        gate->Hold([] { return TBackgroundArchiveList::CurrentJobAborted(); });
        if (TBackgroundArchiveList::CurrentJobAborted())
            ++stopped;
    };
    TModalAnswerer answerer;
    Start(Pic("shown.bmp"));
    const QColor magenta = Shown();

    // Listing: the hourglass panel and the status line say so; a key is answered.
    viewer_->OpenArchive(first);
    ASSERT_TRUE(viewer_->IsArchiveOpenPending());
    ASSERT_NE(viewer_->ProcessingPanel(), nullptr);
    EXPECT_TRUE(viewer_->ProcessingPanel()->isVisible());
    EXPECT_EQ(viewer_->ProcessingPanel()->text(), QStringLiteral("Retrieving information ..."));
    const auto statusText = [&] {
        return form_->findChild<QLabel*>(QStringLiteral("StatusPanel3"))->text();
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return statusText().startsWith(QStringLiteral(" Reading archive first.cbz ...")); },
        5000))
        << statusText().toStdString();
    const double zoom = viewer_->Imago()->Zoom();
    QTest::keyClick(viewer_->Imago(), Qt::Key_Plus);
    EXPECT_GT(viewer_->Imago()->Zoom(), zoom);
    EXPECT_TRUE(viewer_->IsArchiveOpenPending());
    EXPECT_FALSE(viewer_->IsArchiveMode());
    EXPECT_EQ(Name(), QStringLiteral("shown.bmp"));
    gate->Open();
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(viewer_->IsArchiveMode());
    EXPECT_EQ(viewer_->ArchivePath(), first);
    EXPECT_EQ(Name(), QStringLiteral("cover.bmp"));
    EXPECT_EQ(Shown(), QColor(Qt::yellow));
    EXPECT_FALSE(viewer_->ProcessingPanel()->isVisible());
    EXPECT_EQ(stopped, 0);

    // Esc gives the listing up: the archive shown stays, and the window stays open.
    viewer_->OpenImageFile(Pic("shown.bmp"));
    ASSERT_TRUE(Settle());
    gate->Close();
    viewer_->OpenArchive(second);
    ASSERT_TRUE(viewer_->IsArchiveOpenPending());
    QTest::keyClick(viewer_->Imago(), Qt::Key_Escape);
    EXPECT_FALSE(viewer_->IsArchiveOpenPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped == 1; }, 10000));
    EXPECT_TRUE(form_->isVisible());
    EXPECT_FALSE(viewer_->IsArchiveMode());
    EXPECT_EQ(Name(), QStringLiteral("shown.bmp"));
    EXPECT_EQ(Shown(), magenta);
    EXPECT_FALSE(viewer_->ProcessingPanel()->isVisible());

    // A newer open wins over the one still listing.
    viewer_->OpenArchive(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held == 3; }, 5000));
    viewer_->OpenArchive(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped == 2; }, 10000));
    gate->Open();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(viewer_->ArchivePath(), second);
    EXPECT_EQ(Shown(), QColor(Qt::yellow));

    // Closing the window while a listing runs.
    gate->Close();
    viewer_->OpenArchive(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held == 5; }, 5000));
    form_.reset();
    // Told to stop, it ends on its own.
    EXPECT_TRUE(TBackgroundDecode::WaitForAllJobs(60000));
    EXPECT_EQ(stopped, 3);
    EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join(QLatin1Char('|')).toStdString();
}

// An encrypted archive (ZIP, 7Z, RAR 5 or RAR 2.9/3.x with its data or also its headers
// encrypted) asks once; a wrong password is refused with the message and nothing is opened; a
// cancelled prompt shows nothing at all.
TEST_F(ArchiveViewer, AsksForThePasswordOnceAndRefusesAWrongOne) {
    for (const QString& archive : {WriteArchive("locked.cbz", "zip", "s3cret"),
                                   WriteEncrypted7z("locked.cb7", false, QStringLiteral("s3cret")),
                                   WriteEncrypted7z("locked.7z", true, QStringLiteral("s3cret")),
                                   WriteEncryptedRar5("locked.cbr", false, "s3cret"),
                                   WriteEncryptedRar5("locked.rar", true, "s3cret"),
                                   WriteEncryptedRar3("locked3.cbr", false, "s3cret"),
                                   WriteEncryptedRar3("locked3.rar", true, "s3cret")}) {
        SCOPED_TRACE(archive.toStdString());
        const struct {
            std::optional<QString> typed;
            bool opens;
            QStringList messages;
        } cases[] = {
            {QStringLiteral("s3cret"), true, {}},
            {QStringLiteral("guess"), false, {QStringLiteral("Invalid Password.")}},
            {std::nullopt, false, {}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed.value_or(QStringLiteral("(cancelled)")).toStdString());
            TModalAnswerer answerer(c.typed);
            Start(archive);
            EXPECT_EQ(answerer.prompts, 1);
            EXPECT_EQ(viewer_->IsArchiveMode(), c.opens);
            if (c.opens) {
                EXPECT_EQ(Shown(), QColor(Qt::yellow));
                for (const int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right})
                    Key(key);
                EXPECT_EQ(Shown(), QColor(Qt::red));
            }
            // Once every read under way (the pre-load of the next member) has ended, still
            // only the one prompt.
            ASSERT_TRUE(QTest::qWaitFor([] { return TBackgroundDecode::LiveJobs() == 0; }, 20000));
            ASSERT_TRUE(TWorkerKeeper::WaitForAll(60000));
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(answerer.prompts, 1);
            ASSERT_EQ(answerer.texts.size(), c.messages.size());
            for (qsizetype i = 0; i < c.messages.size(); ++i)
                EXPECT_TRUE(answerer.texts[i].contains(c.messages[i]))
                    << answerer.texts[i].toStdString();
            form_.reset();
        }
    }
}

// An encrypted archive whose members are all too large to be read gives the listing nothing to
// try the password on: the first member to show is read for that on a worker, where the window
// answers keys meanwhile and Esc gives the open up; its failure is told once the read has ended,
// and what was shown stays.
TEST_F(ArchiveViewer, TheEncryptedFirstMemberIsReadOnAWorkerWhileTheWindowAnswers) {
    const QString archive = WriteArchive("locked.cbz", "zip", "s3cret");
    TBackgroundArchiveList::Limits.MaxMemberBytes = 5;
    ASSERT_TRUE(test::WriteSolidBmp(Pic("shown.bmp"), 400, 300, Qt::magenta));
    const auto gate = std::make_shared<test::TWorkerGate>();
    const auto letGo = qScopeGuard([gate] { gate->Open(); });
    std::atomic<int> jobs{0}, holding{0};
    // The second job of an open is the member's read: it is held.
    TBackgroundArchiveList::WorkerTestHook = [&, gate] {
        if (++jobs % 2)
            return;
        ++holding;
        gate->Hold([] { return TBackgroundArchiveList::CurrentJobAborted(); });
        --holding;
    };
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape);
        gate->Close();
        jobs = 0;
        TModalAnswerer answerer(QStringLiteral("s3cret"));
        Start(Pic("shown.bmp"));
        const QColor magenta = Shown();
        viewer_->OpenArchive(archive);
        ASSERT_TRUE(QTest::qWaitFor([&] { return holding == 1; }, 10000));
        EXPECT_EQ(answerer.prompts, 1);
        EXPECT_TRUE(viewer_->IsArchiveOpenPending());
        EXPECT_TRUE(viewer_->ProcessingPanel()->isVisible());
        const double zoom = viewer_->Imago()->Zoom();
        QTest::keyClick(viewer_->Imago(), Qt::Key_Plus);
        EXPECT_GT(viewer_->Imago()->Zoom(), zoom);
        EXPECT_TRUE(answerer.texts.isEmpty());
        if (escape) {
            QTest::keyClick(viewer_->Imago(), Qt::Key_Escape);
            EXPECT_FALSE(viewer_->IsArchiveOpenPending());
            ASSERT_TRUE(QTest::qWaitFor([&] { return holding == 0; }, 10000));
            ASSERT_TRUE(TWorkerKeeper::WaitForAll(60000));
            QCoreApplication::processEvents();
            EXPECT_TRUE(answerer.texts.isEmpty())
                << answerer.texts.join(QLatin1Char('|')).toStdString();
        } else {
            gate->Open();
            ASSERT_TRUE(Settle());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !answerer.texts.isEmpty(); }, 10000));
            EXPECT_EQ(answerer.texts.size(), 1);
            EXPECT_TRUE(answerer.texts[0].contains(
                QStringLiteral("The archive member is too large to be read.")))
                << answerer.texts[0].toStdString();
        }
        EXPECT_FALSE(viewer_->IsArchiveMode());
        EXPECT_EQ(Name(), QStringLiteral("shown.bmp"));
        EXPECT_EQ(Shown(), magenta);
        EXPECT_FALSE(viewer_->ProcessingPanel()->isVisible());
        EXPECT_EQ(answerer.prompts, 1);
        form_.reset();
    }
}

// The last position in an archive is written to the history file at shutdown and shown when
// the archive is opened again; without the setting nothing is kept.
TEST_F(ArchiveViewer, ReopensAnArchiveWhereItWasLeft) {
    const QString archive = WriteArchive("album.cbz", "zip");
    for (const bool remember : {true, false}) {
        SCOPED_TRACE(remember);
        const auto settings = [&](TProgramSettings& s) { s.SetZipLastFile(remember); };
        Start(archive, settings);
        const QString history =
            AddTrailingBackslash(form_->SettingsFolder) + QStringLiteral("QNOXSettings2.db");
        QFile::remove(history);
        Key(Qt::Key_End);
        EXPECT_EQ(Name(), QStringLiteral("p10.bmp"));
        Key(Qt::Key_Right);
        EXPECT_EQ(Name(), QStringLiteral("a1.bmp"));
        form_->close();
        form_.reset();
        EXPECT_EQ(QFile::exists(history), remember);
        if (remember) {
            QFile f(history);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            EXPECT_TRUE(bytes.startsWith("\xFF\xFE{\0[\0"));
            EXPECT_TRUE(bytes.endsWith(QByteArray("*\0"
                                                  "1\0#\0"
                                                  "0\0\r\0\n\0",
                                                  12)));
        }
        Start(archive, settings);
        EXPECT_EQ(Name(), remember ? QStringLiteral("a1.bmp") : QStringLiteral("cover.bmp"));
        form_.reset();
    }
}

TEST_F(ArchiveViewer, AnAnimatedGifMemberPlaysFromMemoryAndAResizeKeepsItPlaying) {
    const QString gif = Path("anim.gif");
    ASSERT_TRUE(test::WriteAnimatedGif(gif, {QStringLiteral("red"), QStringLiteral("blue")}));
    QFile f(gif);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QString archive = pics_ + QStringLiteral("anim.cbz");
    QFile out(archive);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(test::MakeArchive("zip", {{QStringLiteral("a.gif"), bytes}}));
    out.close();

    Start(archive);
    ASSERT_TRUE(viewer_->IsArchiveMode());
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->ShowsAnimation(); }, 10000))
        << "the member's animation does not play";
    TGifPic* pic = viewer_->GifPic();
    QList<int> frames;
    QObject::connect(pic, &TGifPic::FramePainted, pic, [&](int frame) { frames << frame; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames.size() >= 2; }, 5000));
    // An archive's animation goes on through a resize (only a file's restarts).
    form_->resize(form_->width() + 50, form_->height() + 30);
    ASSERT_TRUE(viewer_->IsGifReplayPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer_->IsGifReplayPending(); }, 10000));
    const qsizetype painted = frames.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames.size() >= painted + 2; }, 5000));
    EXPECT_TRUE(viewer_->ShowsAnimation());
    EXPECT_EQ(pic->GifFile(), MemberVirtualPath(archive, QStringLiteral("a.gif")));
}

// C copies the shown member, by its own name and without the archive's folders, into the chosen
// folder; a file of that name is replaced only when the question is answered Yes.
TEST_F(ArchiveViewer, CopiesTheShownMemberToAFolderAndAsksBeforeReplacing) {
    const QString archive = WriteArchive("album.cbz", "zip");
    Start(archive);
    Key(Qt::Key_End);
    Key(Qt::Key_Right);
    ASSERT_EQ(Name(), QStringLiteral("a1.bmp"));
    const QString out = Path("out");
    ASSERT_TRUE(QDir().mkpath(out));
    const QString target = out + QStringLiteral("/a1.bmp");
    const QByteArray member = Members()[0].Bytes;

    // Each C: the destination typed into the copy window, then the question answered with
    // `answer` (none expected when empty); the texts of the questions are kept.
    QStringList questions;
    const auto copy = [&](const char* answer) {
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (auto* w = qobject_cast<TCopyMoveFolder*>(modal)) {
                EXPECT_EQ(w->windowTitle(), QStringLiteral("Copy \"a1.bmp\" to Folder"));
                w->FolderText->setFocus();
                w->FolderText->clear();
                QTest::keyClicks(w->FolderText, out);
                QTest::keyClick(w->FolderText, Qt::Key_Return);
            } else if (auto* button = modal->findChild<QPushButton*>(QString::fromLatin1(answer))) {
                questions << modal->findChild<QLabel*>(QStringLiteral("Message"))->text();
                button->click();
            }
        });
        timer.start(20);
        Key(Qt::Key_C);
        // The copy runs on a worker; its failure, if any, would be a box the timer leaves up.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer_->IsFileOperationPending(); }, 20000));
    };
    copy("");
    EXPECT_EQ(FileBytes(target), member);
    EXPECT_TRUE(questions.isEmpty());

    ASSERT_TRUE(test::WriteSolidBmp(target, 10, 10, Qt::white));
    const QByteArray older = FileBytes(target);
    copy("No");
    EXPECT_EQ(FileBytes(target), older);
    copy("Yes");
    EXPECT_EQ(FileBytes(target), member);
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(questions[0], QStringLiteral("This folder already contains a file named \"a1.bmp\"."
                                           "\n\nWould you like to overwrite the existing file?"));
    // Nothing else was written into the folder.
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("a1.bmp")});
}

} // namespace
} // namespace orbipix
