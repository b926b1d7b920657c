/*
 * Finds out which desktop is running and sets or reads its wallpaper and background colour through
 * that desktop's own command-line programs. DetectDesktop picks a kind from environment texts, and
 * the kind given to TDesktopWallpaper decides which programs, keys and style words are used.
 * SetWallpaper and SetColor build lists of calls that Run hands to the runner one by one, stopping
 * at the first failure. Queries whose output is needed go to the runner directly. RunDesktopCall
 * carries out a single call as a child process and answers with its exit code, or -1 when it could
 * not be run, the same convention Run reads.
 */
#include "platform/desktop/wallpaper.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include "platform/desktop/childprogram.h"

namespace orbipix {
namespace {

// Matches anywhere in the text and in any case, so "X-Cinnamon" counts as "cinnamon".
bool Names(const QString& text, const char* name) {
    return text.contains(QLatin1String(name), Qt::CaseInsensitive);
}

// The schema of each gsettings desktop.
QString BackgroundSchema(TDesktopKind kind) {
    // The default serves GNOME; the callers here pass only Gnome, Cinnamon or Mate, so another
    // kind needs its own case before it is used with this.
    switch (kind) {
    case TDesktopKind::Cinnamon:
        return QStringLiteral("org.cinnamon.desktop.background");
    case TDesktopKind::Mate:
        return QStringLiteral("org.mate.background");
    default:
        return QStringLiteral("org.gnome.desktop.background");
    }
}

// Each style in each desktop's words: GNOME's picture-options, XFCE's image-style, Plasma's
// fill mode, and the root-window setters' options.
struct TStyleNames {
    const char* Gnome;
    const char* Xfce;
    int Plasma;
    const char* Feh;
    const char* Xwallpaper;
};

const TStyleNames& NamesOf(TWallpaperStyle style) {
    // The rows are picked by the style's integer value, so their order must follow the enum's. A
    // new style needs a row here, a larger array and a higher clamp limit.
    static const TStyleNames names[4] = {{"centered", "1", 6, "--bg-center", "--center"}, // Center
                                         {"scaled", "4", 1, "--bg-max", "--maximize"},    // Fit
                                         {"zoom", "5", 2, "--bg-fill", "--zoom"},         // Cover
                                         {"wallpaper", "2", 3, "--bg-tile", "--tile"}};   // Tile
    // A value outside the table lands on its nearest end: -1 gives the centre row and 7 the tile
    // row.
    return names[std::clamp(int(style), 0, 3)];
}

QString GnomeOption(TWallpaperStyle style) {
    return QString::fromLatin1(NamesOf(style).Gnome);
}

// A text as a JavaScript string literal: the file name can hold quotes and newlines, and must
// stay data in the script the shell runs.
QString ScriptString(const QString& text) {
    // The text is wrapped in an array because a JSON document holds an array or an object. Compact
    // output has no spaces, so cutting one character from each end removes just the brackets:
    // ["a\"b"] becomes "a\"b", with its quotes and escape kept.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

bool OnPath(const QString& program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace

// The first match wins, so the order of the tests matters: "GNOME:MATE" gives Mate, because the
// GNOME group is tested last of the named desktops. "ubuntu:GNOME" with session "ubuntu" passes
// the earlier tests and gives Gnome. A display only counts when no name matched.
TDesktopKind DetectDesktop(const QString& currentDesktop, const QString& session,
                           const QString& display) {
    // The colon keeps the end of one text and the start of the other from forming a name together.
    const QString names = currentDesktop + QLatin1Char(':') + session;
    if (Names(names, "cinnamon"))
        return TDesktopKind::Cinnamon;
    if (Names(names, "mate"))
        return TDesktopKind::Mate;
    if (Names(names, "kde") || Names(names, "plasma"))
        return TDesktopKind::Kde;
    if (Names(names, "xfce"))
        return TDesktopKind::Xfce;
    if (Names(names, "gnome") || Names(names, "unity") || Names(names, "budgie") ||
        Names(names, "pantheon"))
        return TDesktopKind::Gnome;
    if (!display.isEmpty())
        return TDesktopKind::BareX;
    return TDesktopKind::Unknown;
}

TDesktopKind DetectDesktop() {
    return DetectDesktop(qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                         qEnvironmentVariable("DESKTOP_SESSION"), qEnvironmentVariable("DISPLAY"));
}

// Gives -1 when the program is not on PATH, does not start, or runs past 20 seconds; ending by a
// signal also comes back as -1 through run.Code. In the first three cases out is left untouched.
int RunDesktopCall(const TDesktopCall& call, QString* out) {
    const QString program = QStandardPaths::findExecutable(call.Program);
    if (program.isEmpty())
        return -1;
    QByteArray bytes;
    // Without out, a null output makes RunChildProgram send the program's output to /dev/null.
    const TChildRun run = RunChildProgram(program, call.Arguments, out ? &bytes : nullptr, 20000);
    if (!run.Started || run.TimedOut)
        return -1;
    // Filled whatever the exit code is, so callers must check for 0 before they use the text.
    if (out)
        *out = QString::fromUtf8(bytes);
    return run.Code;
}

// The runner is called without a check, so it must be callable. Replacing it redirects the calls
// but not the OnPath lookups, which still search the real PATH.
TDesktopWallpaper::TDesktopWallpaper(TDesktopKind kind, TDesktopRunner runner)
    : kind_(kind), runner_(std::move(runner)) {}

TWallpaperResult TDesktopWallpaper::NoInterface() const {
    return {false, QStringLiteral("No way to set the desktop wallpaper was found: this desktop "
                                  "offers none of the settings interfaces the program knows.")};
}

// Calls before a failing one stay in effect, since nothing is rolled back. An empty list counts as
// success, so a caller that found nothing to set must report that itself.
TWallpaperResult TDesktopWallpaper::Run(const std::vector<TDesktopCall>& calls) {
    for (const TDesktopCall& call : calls) {
        const int code = runner_(call, nullptr);
        if (code == -1)
            return {false, QStringLiteral("The desktop's setting program \"%1\" could not be run.")
                               .arg(call.Program)};
        if (code != 0)
            return {false, QStringLiteral("The desktop refused the wallpaper (\"%1\" ended with "
                                          "code %2).")
                               .arg(call.Program)
                               .arg(code)};
    }
    return {true, QString()};
}

// An empty file means no picture. Each desktop handles that in its own way below, and the style is
// then mostly left out.
TWallpaperResult TDesktopWallpaper::SetWallpaper(const QString& file, TWallpaperStyle style) {
    const QString uri = file.isEmpty() ? QString() : QUrl::fromLocalFile(file).toString();
    const QString gs = QStringLiteral("gsettings");
    switch (kind_) {
    case TDesktopKind::Gnome: {
        const QString schema = BackgroundSchema(kind_);
        std::vector<TDesktopCall> calls;
        // Switching the option to "none" hides the picture; the stored picture-uri is not changed.
        if (file.isEmpty()) {
            calls.push_back({gs,
                             {QStringLiteral("set"), schema, QStringLiteral("picture-options"),
                              QStringLiteral("none")}});
        } else {
            calls.push_back(
                {gs, {QStringLiteral("set"), schema, QStringLiteral("picture-uri"), uri}});
            // Newer GNOME shows a separate picture in dark mode; set it when the key exists.
            QString keys;
            // This query bypasses Run because its failure is no error: the dark key is just left
            // out. The output is split into lines so that the whole key name must match. Setting a
            // key the schema lacks would fail and make Run stop before picture-options.
            if (runner_({gs, {QStringLiteral("list-keys"), schema}}, &keys) == 0 &&
                keys.split(QLatin1Char('\n')).contains(QStringLiteral("picture-uri-dark")))
                calls.push_back(
                    {gs, {QStringLiteral("set"), schema, QStringLiteral("picture-uri-dark"), uri}});
            calls.push_back({gs,
                             {QStringLiteral("set"), schema, QStringLiteral("picture-options"),
                              GnomeOption(style)}});
        }
        return Run(calls);
    }
    case TDesktopKind::Cinnamon:
    case TDesktopKind::Mate: {
        const QString schema = BackgroundSchema(kind_);
        const QString key = kind_ == TDesktopKind::Mate ? QStringLiteral("picture-filename")
                                                        : QStringLiteral("picture-uri");
        const QString value = kind_ == TDesktopKind::Mate ? file : uri;
        if (file.isEmpty())
            return Run({{gs,
                         {QStringLiteral("set"), schema, QStringLiteral("picture-options"),
                          QStringLiteral("none")}}});
        return Run({{gs, {QStringLiteral("set"), schema, key, value}},
                    {gs,
                     {QStringLiteral("set"), schema, QStringLiteral("picture-options"),
                      GnomeOption(style)}}});
    }
    // One script sets the picture on all desktops that Plasma reports. There is no separate branch
    // for an empty file: the script still runs, with an empty text as the image.
    case TDesktopKind::Kde: {
        const QString script =
            QStringLiteral("var all = desktops(); for (var i = 0; i < all.length; i++) { "
                           "var d = all[i]; d.wallpaperPlugin = \"org.kde.image\"; "
                           "d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", "
                           "\"General\"]; d.writeConfig(\"Image\", %1); "
                           "d.writeConfig(\"FillMode\", %2); }")
                .arg(ScriptString(uri))
                .arg(NamesOf(style).Plasma);
        // The plain qdbus is not looked up first; if it is missing too, RunDesktopCall gives -1
        // and Run names it in its message.
        const QString qdbus =
            OnPath(QStringLiteral("qdbus6")) ? QStringLiteral("qdbus6") : QStringLiteral("qdbus");
        return Run({{qdbus,
                     {QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
                      QStringLiteral("org.kde.PlasmaShell.evaluateScript"), script}}});
    }
    case TDesktopKind::Xfce: {
        QString list;
        const QString xq = QStringLiteral("xfconf-query");
        // The property names are asked for, since XFCE keeps them per monitor and workspace.
        // Without the list there is nothing to address, so a failure here ends the attempt.
        if (runner_(
                {xq, {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-l")}},
                &list) != 0)
            return NoInterface();
        std::vector<TDesktopCall> calls;
        for (const QString& property : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString p = property.trimmed();
            // A property such as "/backdrop/screen0/monitor0/workspace0/last-image" gets the file,
            // and its neighbour ending in "/image-style" gets the style's number, "5" for Cover.
            // With an empty file, last-image keeps its value and image-style becomes "0".
            if (p.endsWith(QLatin1String("/last-image")) && !file.isEmpty())
                calls.push_back({xq,
                                 {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"),
                                  QStringLiteral("-p"), p, QStringLiteral("-s"), file}});
            else if (p.endsWith(QLatin1String("/image-style")))
                calls.push_back({xq,
                                 {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"),
                                  QStringLiteral("-p"), p, QStringLiteral("-s"),
                                  file.isEmpty() ? QStringLiteral("0")
                                                 : QString::fromLatin1(NamesOf(style).Xfce)}});
        }
        // Run would report success for an empty list although nothing was set.
        if (calls.empty())
            return NoInterface();
        return Run(calls);
    }
    case TDesktopKind::BareX:
        if (file.isEmpty())
            return {true, QString()}; // the colour call paints the root window
        // feh is preferred when both setters are installed. The "--" before the file ends its
        // options, so a name starting with "-" is still read as a file.
        if (OnPath(QStringLiteral("feh")))
            return Run({{QStringLiteral("feh"),
                         {QStringLiteral("--no-fehbg"), QString::fromLatin1(NamesOf(style).Feh),
                          QStringLiteral("--"), file}}});
        if (OnPath(QStringLiteral("xwallpaper")))
            return Run({{QStringLiteral("xwallpaper"),
                         {QString::fromLatin1(NamesOf(style).Xwallpaper), file}}});
        return NoInterface();
    case TDesktopKind::Unknown:
        break;
    }
    // Also catches a kind value outside the enum, which matches no case.
    return NoInterface();
}

TWallpaperResult TDesktopWallpaper::SetColor(QColor colour) {
    // This form is "#rrggbb" and drops any transparency: red 255, green 128, blue 0 gives
    // "#ff8000".
    const QString name = colour.name(QColor::HexRgb);
    switch (kind_) {
    case TDesktopKind::Gnome:
    case TDesktopKind::Cinnamon:
    case TDesktopKind::Mate:
        return Run({{QStringLiteral("gsettings"),
                     {QStringLiteral("set"), BackgroundSchema(kind_),
                      QStringLiteral("primary-color"), name}}});
    case TDesktopKind::BareX:
        if (OnPath(QStringLiteral("xsetroot")))
            return Run({{QStringLiteral("xsetroot"), {QStringLiteral("-solid"), name}}});
        return NoInterface();
    default:
        // Plasma and XFCE keep the colour behind the picture per screen; nothing to set here.
        return {true, QString()};
    }
}

// An invalid QColor stands for "not known": another kind of desktop, a failed query, or an answer
// that is no colour.
QColor TDesktopWallpaper::Color() {
    if (kind_ != TDesktopKind::Gnome && kind_ != TDesktopKind::Cinnamon &&
        kind_ != TDesktopKind::Mate)
        return {};
    QString out;
    if (runner_({QStringLiteral("gsettings"),
                 {QStringLiteral("get"), BackgroundSchema(kind_), QStringLiteral("primary-color")}},
                &out) != 0)
        return {};
    out = out.trimmed();
    // gsettings prints a string value in single quotes, so "'#ff8000'" and its line end must be
    // reduced to "#ff8000" before QColor can parse it.
    out.remove(QLatin1Char('\''));
    const QColor colour(out);
    return colour.isValid() ? colour : QColor();
}

} // namespace orbipix
