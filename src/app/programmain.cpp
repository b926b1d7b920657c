#include "app/programmain.h"

#include <csignal>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include "app/associationswitch.h"
#include "app/mform.h"
#include "app/settingswindow/associations.h"
#include "common/filesave.h"
#include "common/settingsfile.h"
#include "common/waits.h"
#include "common/widefiles.h"
#include "common/widgets/wideforms.h"
#include "common/workerkeeper.h"
#include "imaging/codecs/webp/webpfilt.h"
#include "platform/displayprofile/desktopsize.h"
#include "platform/locking/locking.h"
#include "platform/singleinstance/singleinstance.h"
#include "ui/fileoperation/shellquestions.h"
#include "viewer/backgroundload.h"
#include "viewer/mainviewer.h"

namespace orbipix {
namespace {

// How long a second start waits for a running instance that is still starting (no hand-over
// yet) or closing (still holding the instance lock) before it gives up.
constexpr int kHandOverWaitMilliseconds = 10000;
constexpr int kHandOverRetryMilliseconds = 100;
constexpr int kRemoveSettingsTries = 20;
constexpr int kRemoveSettingsWaitMilliseconds = 500;
// How long the program's end waits for workers still running after the window went.
constexpr int kEndWaitMilliseconds = 10000;
constexpr int kEndDecodeWaitMilliseconds = 2000;

void RunUninstall(const QString& lockFolder) {
    // Held until the end, so that "-RemoveSettings" waits for it.
    TNamedLock uninstalling(UninstallLockName(), lockFolder);
    uninstalling.TryAcquire();
    // Each image type gets back the default it had before the program took it; then the
    // settings files (the list of those defaults among them) go.
    try {
        RestoreAllAssociations(*CreateDesktopAssociations(AssociationBackupFile()));
        RemoveDesktopEntry();
    } catch (...) {
        // Uninstalling runs without a window: a type that cannot be given back keeps the program,
        // and the settings still go below.
    }
    try {
        RemoveSettingsFiles();
    } catch (...) {
        // A settings file that cannot be removed is left behind; the uninstall has no one to tell.
    }
}

void RunRemoveSettings(const QString& lockFolder) {
    for (int attempt = 0; attempt < kRemoveSettingsTries; ++attempt) {
        TNamedLock probe(UninstallLockName(), lockFolder);
        if (probe.TryAcquire())
            return;
        SleepMilliseconds(kRemoveSettingsWaitMilliseconds);
    }
}

// True when the running instance took the hand-over or never answered in time; false when it
// went away meanwhile and this start now holds the instance lock.
bool HandOver(const TCommandLine& commandLine, const QString& folder, TNamedLock& instanceLock) {
    QString path = commandLine.Count > 0 ? commandLine.Param1 : QString();
    // A path that names nothing is handed over too: the running instance says so in its window.
    const QFileInfo info(path);
    if (!path.isEmpty())
        path =
            info.exists() ? LongExpandFileName(info.absoluteFilePath()) : info.absoluteFilePath();
    if (path.size() > kMaxHandOverPathLength) {
        qWarning("The path is longer than the running Orbipix accepts: %s", qUtf8Printable(path));
        path.clear();
    }
    const QDeadlineTimer deadline(kHandOverWaitMilliseconds);
    for (;;) {
        const bool sent = path.isEmpty() ? SendBringForward(folder, 2000)
                                         : SendPathToRunningInstance(path, folder, 2000);
        if (sent)
            return true;
        // The running instance is closing: start once it has saved and gone, never beside it
        // on the same settings file.
        if (instanceLock.TryAcquire())
            return false;
        if (deadline.hasExpired()) {
            if (!path.isEmpty())
                qWarning("The running Orbipix did not answer: %s was not opened",
                         qUtf8Printable(path));
            return true;
        }
        SleepMilliseconds(kHandOverRetryMilliseconds);
    }
}

int gSignalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT close the main window as the user would, so the settings are saved. The
// signals are caught before the main window is built (which takes a while), and one that comes
// meanwhile waits in the pipe until the window can close.
void CatchTerminationSignals() {
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void CloseOnTerminationSignals(TMForm& form) {
    if (gSignalPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &form);
    QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
        char buffer[16];
        while (::read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
        }
        // A hidden main window (a start in full screen, or one still starting) does not end the
        // loop by closing.
        if (form.close())
            QCoreApplication::quit();
    });
}

// Events whose handler throws are dropped without a message, as the program's exception handler
// does: an unexpected failure in one command must not end the program.
class TOrbipixApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            // An event whose handler threw is taken as unhandled; the loop and the window go on.
            return false;
        }
    }
};

} // namespace

TCommandLine ReadCommandLine(int argc, char** argv) {
    TCommandLine commandLine;
    try {
        commandLine.Count = std::max(0, argc - 1);
        if (argc > 1 && argv && argv[1])
            commandLine.Param1 = DecodeFileName(QByteArray(argv[1]));
    } catch (...) {
        // An undecodable argument is no argument: the program starts with nothing to open.
        commandLine = TCommandLine();
    }
    return commandLine;
}

TStartMode StartModeOf(const TCommandLine& commandLine) {
    if (commandLine.Count >= 1 && commandLine.Param1 == QStringLiteral("-Unstall"))
        return smUninstall;
    if (commandLine.Count >= 1 && commandLine.Param1 == QStringLiteral("-RemoveSettings"))
        return smRemoveSettings;
    if (commandLine.Count >= 1 && commandLine.Param1 == QStringLiteral("--associate"))
        return smAssociate;
    return smNormal;
}

QString MultiInstancesMarkerName() {
    return QStringLiteral("MultiInstances.db");
}

// The last thing the program does: workers that cannot stop halfway (a decode, an encode) and
// still run once the window has gone are waited for a while; one still running after that would
// meet the static objects it uses already destroyed, so the program then ends without running
// their destructors (the settings were saved when the window closed).
struct TEndAfterWorkers {
    ~TEndAfterWorkers() {
        // The viewer waited for its decodes when its window closed; those left were told to
        // stop, which the start-up decode was only just now.
        const bool kept = TWorkerKeeper::WaitForAll(kEndWaitMilliseconds);
        if (kept && TBackgroundDecode::WaitForAllJobs(kEndDecodeWaitMilliseconds))
            return;
        std::fflush(nullptr);
        ::_exit(0);
    }
};

// Stops a decode started for the command-line picture that nobody will take, before the
// program's static objects go (the decode uses them).
struct TStartupDecodeStop {
    ~TStartupDecodeStop() {
        if (StartupPrefetch())
            StartupPrefetch()(QString(), QSize());
    }
};

int RunProgram(int argc, char** argv) {
    IgnoreFileSizeSignal();
    const TCommandLine commandLine = ReadCommandLine(argc, argv);
    const TStartMode mode = StartModeOf(commandLine);
    if (mode != smNormal) {
        // The maintenance switches need no display.
        QCoreApplication app(argc, argv);
        const QString folder = PrivateRuntimeFolder();
        if (mode == smUninstall) {
            RunUninstall(folder);
        } else if (mode == smAssociate) {
            try {
                AssociateAllExtensions(*CreateDesktopAssociations(AssociationBackupFile()),
                                       QCoreApplication::applicationFilePath());
            } catch (...) {
                // This start has no window to tell; the settings window shows each type's real
                // state.
            }
        } else
            RunRemoveSettings(folder);
        return 0;
    }

    CatchTerminationSignals();
    TEndAfterWorkers endAfterWorkers;
    // The command-line picture starts decoding while the user interface comes up, at the scale a
    // view as large as the desktop needs (a smaller view takes the same decode).
    TStartupDecodeStop stopUntakenDecode;
    if (commandLine.Count > 0 && StartupPrefetch()) {
        const QSize desktop = DesktopSizeBeforeGui();
        if (!desktop.isEmpty())
            StartupPrefetch()(commandLine.Param1, desktop);
    }

    TOrbipixApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("orbipix"));
    if (!EnsureWebPLibrary())
        qWarning("WebP images cannot be opened or saved: %s", qUtf8Printable(WebPSupportProblem()));

    // Without a private runtime folder there is no safe place for the lock and the socket:
    // every start is then a full instance.
    const QString folder = PrivateRuntimeFolder();
    TNamedLock instanceLock(InstanceLockName(), folder);
    if (!folder.isEmpty() && !instanceLock.TryAcquire() &&
        !IsExistingFile(ProgramFolderPath() + MultiInstancesMarkerName())) {
        if (HandOver(commandLine, folder, instanceLock))
            return 0;
    }

    // The font configuration is read on a worker while the main window is built: its first text
    // (the toolbar, the caption over a full-screen picture) then finds it read instead of waiting
    // for it; the library keeps whichever reading ends first. Not before the application object,
    // whose loading of the platform plug-in it would slow down, nor for a start that hands over.
    TWorkerKeeper::Start([] { FcInit(); });
    InstallShellQuestionDialogs();
    TMFormStart start;
    start.CommandLinePath = commandLine.Count > 0 ? commandLine.Param1 : QString();
    TMForm form(start);
    if (!start.CommandLinePath.isEmpty() && StartupPrefetch()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize whole = screen ? screen->size() : QSize();
        StartupPrefetch()(start.CommandLinePath, form.StartsMaximized() || form.WantsFullScreenStart
                                                     ? whole
                                                     : form.size());
    }
    TTntApplication::SetTitle(QStringLiteral("Orbipix"));

    THandOverServer server;
    if (instanceLock.Held()) {
        server.OnBringForward = [&form] { form.WMBringForward(); };
        server.OnPath = [&form](const QString& path) { form.WMCopyData(path); };
        server.Listen(folder);
        QObject::connect(&form, &TMForm::ClosingStarted, &server, [&server] { server.Close(); });
    }
    CloseOnTerminationSignals(form);
    form.ShowAtStart();
    try {
        app.exec();
    } catch (...) {
        // The loop has ended either way; the program exits as after a close.
    }
    return 0;
}

} // namespace orbipix
