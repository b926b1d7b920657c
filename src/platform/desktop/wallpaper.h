// Setting the desktop wallpaper and colour through the desktop's own interface: GNOME and its
// relatives through gsettings, KDE Plasma through its shell's script call, XFCE through
// xfconf-query, a bare X server through a root-window setter. Every call is a program with its
// arguments as separate argv entries (never a shell), found on PATH; where no known interface
// answers, the result says so in words the user can act on.
#pragma once

#include <functional>
#include <vector>

#include <QColor>
#include <QString>
#include <QStringList>

namespace orbipix {

enum class TWallpaperStyle { Center = 0, Fit = 1, Cover = 2, Tile = 3 };

enum class TDesktopKind { Unknown, Gnome, Cinnamon, Mate, Kde, Xfce, BareX };

// The desktop named by XDG_CURRENT_DESKTOP (and DESKTOP_SESSION); BareX when neither names one
// but an X display is set.
TDesktopKind DetectDesktop(const QString& currentDesktop, const QString& session,
                           const QString& display);
TDesktopKind DetectDesktop();

struct TDesktopCall {
    QString Program;
    QStringList Arguments;
};

// Runs a call and returns its exit code (-1 when it could not start), its standard output in out.
using TDesktopRunner = std::function<int(const TDesktopCall& call, QString* out)>;
// QProcess with the program found on PATH, 20 s at most.
int RunDesktopCall(const TDesktopCall& call, QString* out);

struct TWallpaperResult {
    bool Ok = false;
    QString Message; // why it failed, for the user
};

class TDesktopWallpaper {
public:
    explicit TDesktopWallpaper(TDesktopKind kind = DetectDesktop(),
                               TDesktopRunner runner = RunDesktopCall);

    // An empty file clears the wallpaper (the colour alone shows).
    TWallpaperResult SetWallpaper(const QString& file, TWallpaperStyle style);
    TWallpaperResult SetColor(QColor colour);
    // The desktop's background colour; invalid when it cannot be read.
    QColor Color();
    TDesktopKind Kind() const { return kind_; }

private:
    TWallpaperResult Run(const std::vector<TDesktopCall>& calls);
    TWallpaperResult NoInterface() const;

    TDesktopKind kind_;
    TDesktopRunner runner_;
};

} // namespace orbipix
