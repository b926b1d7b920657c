/*
 * Drives the music player with a fake backend that logs each request, so that playing order,
 * passing over bad files, repeating and stopping can be checked without sound. The test plays the
 * backend's part: it emits the end or failure of a file, and the player's reaction shows in its
 * index, state and log. The last test runs the Qt Multimedia backend on generated files instead.
 */
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/music/musicplayer.h"

namespace orbipix {
namespace {

// A mono 16-bit PCM WAV of the given length: a quiet tone.
bool WriteWav(const QString& path, int milliseconds) {
    const int rate = 8000;
    const int samples = rate * milliseconds / 1000;
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts what follows its own field: 36 header bytes plus two bytes a sample. At
    // 100 ms there are 800 samples, so 1600 data bytes and a size of 1636.
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2)
        << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    // The sign flips after 8 samples, giving a square wave with a 16-sample period: 500 Hz at this
    // rate.
    for (int i = 0; i < samples; ++i)
        out << qint16((i / 8) % 2 ? 200 : -200);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Records what the player asks for; the test says when a file ends or fails.
class FakeBackend : public TMusicBackend {
public:
    void Start(const QString& path) override {
        log << QStringLiteral("start ") + QFileInfo(path).fileName();
    }
    void Pause() override { log << QStringLiteral("pause"); }
    void Resume() override { log << QStringLiteral("resume"); }
    void Stop() override { log << QStringLiteral("stop"); }
    // Events are processed after the signal, so that a reaction the player may have queued has run
    // before the caller checks it.
    void End() {
        emit Ended();
        QCoreApplication::processEvents();
    }
    void Fail() {
        emit Failed();
        QCoreApplication::processEvents();
    }
    QStringList log;
};

struct MusicFiles {
    MusicFiles() {
        for (const char* n : {"a.wav", "b.wav", "c.wav"})
            EXPECT_TRUE(WriteWav(dir.filePath(QString::fromLatin1(n)), 100));
    }
    QString Path(const char* n) const { return dir.filePath(QString::fromLatin1(n)); }
    QTemporaryDir dir;
};

TEST(MusicPlayer, PlaysTheListInOrderPassingOverWhatCannotBePlayedThenStops) {
    MusicFiles files;
    auto* backend = new FakeBackend;
    TMusicPlayer player(nullptr, backend);
    EXPECT_FALSE(player.Play()) << "an empty list plays nothing";
    player.SetPlaylist(
        {files.Path("missing.wav"), files.Path("a.wav"), files.Path("b.wav"), files.Path("c.wav")});
    // Drops whatever setting the list logged, so that the log compared below begins with the first
    // start.
    backend->log.clear();
    ASSERT_TRUE(player.Play());
    EXPECT_EQ(player.State(), TMusicPlayer::TState::Playing);
    EXPECT_EQ(player.CurrentIndex(), 1) << "the missing first file is passed over";
    player.Pause();
    EXPECT_EQ(player.State(), TMusicPlayer::TState::Paused);
    ASSERT_TRUE(player.Play());
    backend->End();
    EXPECT_EQ(player.CurrentIndex(), 2);
    backend->Fail();
    EXPECT_EQ(player.CurrentIndex(), 3) << "a file the decoder refuses is passed over";
    backend->End();
    EXPECT_EQ(player.State(), TMusicPlayer::TState::Stopped);
    EXPECT_EQ(player.CurrentIndex(), -1);
    // The missing file never reaches the backend, and playing after a pause resumes rather than
    // starting a.wav again.
    const QStringList expected = {QStringLiteral("start a.wav"), QStringLiteral("pause"),
                                  QStringLiteral("resume"),      QStringLiteral("start b.wav"),
                                  QStringLiteral("start c.wav"), QStringLiteral("stop")};
    EXPECT_EQ(backend->log, expected);
    EXPECT_EQ(player.Failed(), (QStringList{files.Path("missing.wav"), files.Path("b.wav")}));
}

TEST(MusicPlayer, ARepeatedListStartsAgainAndStopsWhenNothingPlays) {
    MusicFiles files;
    auto* backend = new FakeBackend;
    TMusicPlayer player(nullptr, backend);
    player.SetRepeat(true);
    player.SetPlaylist({files.Path("a.wav"), files.Path("b.wav")});
    ASSERT_TRUE(player.Play(1));
    backend->End();
    EXPECT_EQ(player.CurrentIndex(), 0) << "after the last file the first";
    backend->Fail();
    EXPECT_EQ(player.CurrentIndex(), 1);
    // Both files have now failed in a row; b.wav having played to its end earlier does not keep
    // the repeat going.
    backend->Fail();
    EXPECT_EQ(player.State(), TMusicPlayer::TState::Stopped) << "every file refused";
    // A new list stops what plays.
    player.SetPlaylist({files.Path("a.wav")});
    ASSERT_TRUE(player.Play());
    player.SetPlaylist({});
    EXPECT_EQ(player.State(), TMusicPlayer::TState::Stopped);
}

// Qt Multimedia itself: the WAV is taken and timed, a damaged file is refused. (No sound
// device is needed; without one nothing is heard.)
TEST(MusicPlayer, QtMultimediaLoadsAWavAndRefusesADamagedOne) {
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("a short tone.wav"));
    const QString broken = dir.filePath(QStringLiteral("broken.wav"));
    ASSERT_TRUE(WriteWav(good, 500));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    f.write(QByteArray("RIFF\x10\0\0\0WAVEjunkjunk", 20));
    f.close();
    TQtMusicBackend backend;
    backend.Start(good);
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.Duration() > 0; }, 10000));
    EXPECT_NEAR(backend.Duration(), 500, 50);
    backend.Stop();
    // The spy exists before Start, and its count is read first, since wait sees only signals
    // emitted after it is called.
    QSignalSpy failed(&backend, &TMusicBackend::Failed);
    backend.Start(broken);
    EXPECT_TRUE(failed.count() > 0 || failed.wait(10000));
}

} // namespace
} // namespace orbipix
