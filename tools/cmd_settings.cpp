// settings defaults OUT: the settings file of a freshly created settings object.
// settings dump IN: the settings file loaded as at start-up (with its repairs), one line per
// property. Without a screen the settings see the reference one (1024 pixels wide, 96 DPI).
#include "common/settingsfile.h"
#include "toolframe.h"

namespace orbipix::tool {

int RunSettings(TToolContext& context) {
    const QString what = context.Arg(0);
    context.ExpectArgs(2);
    const QString file = context.Arg(1);
    const TSettingsEnvironment env = CurrentSettingsEnvironment();
    if (what == QLatin1String("defaults")) {
        QString error;
        if (!WriteSettingsFile(TProgramSettings(env), file, &error))
            throw TToolFailure{error};
        return kExitSuccess;
    }
    if (what == QLatin1String("dump")) {
        QString error;
        const auto settings = LoadSettingsFile(file, env, &error);
        if (!settings)
            throw TToolFailure{error};
        for (const QString& line : DescribeSettings(*settings))
            context.out << line << '\n';
        return kExitSuccess;
    }
    throw TUsageError{QStringLiteral("settings: unknown action \"%1\"").arg(what)};
}

} // namespace orbipix::tool
