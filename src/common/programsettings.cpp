/*
 * Creates, stores and prints the program's settings, and converts the editor and music lists to
 * and from their text form. One macro list is expanded twice here, into the constructor's defaults
 * and into a table of names and member pointers; saving, loading and the readable listing all go
 * through that table. The defaults depend on an environment read from the screen and from a scroll
 * bar width shared by the process, so that width has to be set before the environment is taken.
 */
#include "common/programsettings.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <type_traits>

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QStringList>
#include <QStringLiteral>

#include "common/cp1252.h"
#include "common/dpiscale.h"
#include "common/widefiles.h"

namespace orbipix {
namespace {

const QString kLocationMarker = QStringLiteral(":Program_LocationIs:");
const QString kParametersMarker = QStringLiteral(":Program_ParametersIs:");
// Copies of list fields are at most this many characters.
constexpr qsizetype kMaxListField = 500;

// The lines of a list text, split at carriage returns, line feeds or both.
QStringList ListLines(const QString& text) {
    // The pair comes first in the pattern so that "\r\n" counts as one break and not as two with
    // an empty line between.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(breaks);
    // A final line break leaves an empty last piece: "a\r\n" splits into "a" and "". Dropping it
    // gives one line, and an empty text gives none.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Atomic, so the width may be set and read on different threads; 17 stands until the first set.
std::atomic<int32_t>& SystemScrollBarWidth() {
    static std::atomic<int32_t> width{17};
    return width;
}

} // namespace

void SetSystemScrollBarWidth(int32_t width) {
    SystemScrollBarWidth() = std::clamp(width, 0, 100);
}

TSettingsEnvironment CurrentSettingsEnvironment() {
    TSettingsEnvironment env;
    // Screens can be queried only under a QGuiApplication. Without one the reference values are
    // returned, including a bar width of 17 whatever was set.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return env;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        env.ScreenWidth = screen->geometry().width();
        // Rounded, then held at 96 or more: 119.6 becomes 120, while 72 becomes 96, so layouts are
        // not shrunk.
        env.ScreenDpi =
            std::max(96, static_cast<int32_t>(std::lround(screen->logicalDotsPerInch())));
    }
    env.VerticalScrollBarWidth = SystemScrollBarWidth().load();
    return env;
}

// Only the 335 is scaled. The bar width counts by its difference from the default 17, so a bar of
// 20 adds 3 pixels.
int32_t TProgramSettings::DefaultZipWidth(const TSettingsEnvironment& env) {
    return ScaleValueForDpi(335, env.ScreenDpi) + env.VerticalScrollBarWidth - 17;
}

namespace {

// Texts of the property list are UTF-8 literals; every other default is of its type.
template <class T, class D>
T SettingDefault(const D& value) {
    if constexpr (std::is_same_v<T, QString>)
        return QString::fromUtf8(value);
    else
        return T(value);
}

} // namespace

TProgramSettings::TProgramSettings(const TSettingsEnvironment& env) {
// The list's defaults are evaluated in this scope, so the parameter must keep the name `env`: a
// ScreenWidth of 800 makes Maximized true, 1024 makes it false.
#define ORBIPIX_SETTINGS_DEFAULT(type, name, def) F##name = SettingDefault<type>(def);
    ORBIPIX_PROGRAM_SETTINGS(ORBIPIX_SETTINGS_DEFAULT)
#undef ORBIPIX_SETTINGS_DEFAULT
}

std::span<const TPublishedProperty<TProgramSettings>> TProgramSettings::Properties() {
    using P = TPublishedProperty<TProgramSettings>;
// The stored name is the list entry's own spelling, so renaming an entry also changes the name
// under which its value is looked up.
#define ORBIPIX_SETTINGS_PROPERTY(type, name, def) P{#name, &TProgramSettings::F##name},
    // Static, because the returned span only points at the array.
    static const P properties[] = {ORBIPIX_PROGRAM_SETTINGS(ORBIPIX_SETTINGS_PROPERTY)};
#undef ORBIPIX_SETTINGS_PROPERTY
    return properties;
}

void SaveSettingsToStream(const TProgramSettings& settings, TStream& stream) {
    WriteComponent(stream, settings, QByteArray(TProgramSettings::kClassName), settings.Name(),
                   TProgramSettings::Properties());
}

TProgramSettings LoadSettingsFromStream(TStream& stream, const TSettingsEnvironment& env) {
    // Defaults go in first and the stream's values over them. If reading throws, this local object
    // is discarded and the caller gets no half-read settings.
    TProgramSettings settings(env);
    QByteArray name;
    ReadComponent(stream, settings, QByteArray(TProgramSettings::kClassName),
                  TProgramSettings::Properties(), &name);
    settings.SetName(name);
    return settings;
}

namespace {

// Keeps a text on one output line. Backslashes are doubled so that an escape can be told from
// literal text: a tab becomes \t, character 0x1B becomes \x1b.
QString EscapedText(const QString& text) {
    QString out;
    for (QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace

QStringList DescribeSettings(const TProgramSettings& settings) {
    QStringList lines;
    for (const auto& p : TProgramSettings::Properties()) {
        const QString value = std::visit(
            [&](auto member) -> QString {
                const auto& v = settings.*member;
                using V = std::decay_t<decltype(v)>;
                // The choice goes by exact type: TColor is unsigned and int32_t signed, which is
                // what keeps colours apart from plain integers.
                if constexpr (std::is_same_v<V, int32_t>) {
                    return QString::number(v);
                } else if constexpr (std::is_same_v<V, bool>) {
                    return v ? QStringLiteral("True") : QStringLiteral("False");
                } else if constexpr (std::is_same_v<V, TColor>) {
                    // An unnamed colour is printed as a signed number: RGBColor(235, 235, 235)
                    // gives 15461355, but 0x80000019 gives -2147483623.
                    const auto ident = ColorToIdent(v);
                    return ident ? QString::fromLatin1(*ident)
                                 : QString::number(static_cast<int32_t>(v));
                } else if constexpr (std::is_same_v<V, TFontStyles>) {
                    QStringList names;
                    for (TFontStyle s : kFontStyles)
                        if (v.Contains(s))
                            names << QString::fromLatin1(FontStyleName(s));
                    return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
                } else if constexpr (std::is_same_v<V, QByteArray>) {
                    return EscapedText(Cp1252ToUnicode(v));
                } else {
                    return EscapedText(v);
                }
            },
            p.Field);
        lines << QString::fromLatin1(p.Name) + QLatin1Char('=') + value;
    }
    return lines;
}

// Nothing is escaped, so names and paths must hold no marker or line break. Blank parameters leave
// out their marker, and the icon index is not stored.
QString ExProgramsToStringText(const TExProgramList& editors) {
    QString text;
    for (const TExProgram& e : editors) {
        text += e.Name + kLocationMarker + e.ProgramPath;
        if (!e.Parameters.trimmed().isEmpty())
            text += kParametersMarker + Cp1252ToUnicode(e.Parameters);
        text += QStringLiteral("\r\n");
    }
    return text;
}

QString SlideShowMP3ToStringText(const TSlideShowMP3List& music) {
    QString text;
    for (const TSlideShowMP3& m : music)
        text += m.Name + kLocationMarker + m.Path + QStringLiteral("\r\n");
    return text;
}

TExProgramList ExProgramsFromStringText(const QString& text) {
    TExProgramList editors;
    for (const QString& line : ListLines(text)) {
        // Positions as 1-based character indexes, 0 when the marker is absent.
        const qsizetype a = line.indexOf(kLocationMarker) + 1;
        // For "Paint:Program_LocationIs:/bin/p" a is 6 and, the marker being 20 long, pathStart is
        // 26. With parameters after it b is 32, so the path has 32 - 26 = 6 characters.
        const qsizetype b = line.indexOf(kParametersMarker) + 1;
        const qsizetype pathStart = a + kLocationMarker.size();
        QString path;
        QString parameters;
        // A parameters marker that comes before the path or directly at its start matches neither
        // branch, and the path stays empty.
        if (b == 0) {
            path = line.mid(pathStart - 1, kMaxListField);
        } else if (b > pathStart) {
            path = line.mid(pathStart - 1, b - pathStart);
            parameters = line.mid(b + kParametersMarker.size() - 1, kMaxListField);
        }
        // a is 0 without a marker and 1 with an empty name; both are rejected before the disk is
        // asked about the path.
        if (a > 1 && IsExistingFile(path))
            editors.push_back({line.left(a - 1), path, -1, UnicodeToCp1252(parameters)});
    }
    return editors;
}

TSlideShowMP3List SlideShowMP3FromStringText(const QString& text) {
    TSlideShowMP3List music;
    for (const QString& line : ListLines(text)) {
        const qsizetype a = line.indexOf(kLocationMarker) + 1;
        // Everything after the marker is the path, up to the length limit. Without a marker this
        // cuts at a meaningless place, but the test of a below discards the result.
        const QString path = line.mid(a + kLocationMarker.size() - 1, kMaxListField);
        if (a > 1 && IsExistingFile(path))
            music.push_back({line.left(a - 1), path, -1});
    }
    return music;
}

} // namespace orbipix
