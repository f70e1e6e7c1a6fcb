/*
 * Console program that checks the bundled FFmpeg by running it with -version, printing what it
 * finds and returning 1 when the tools cannot be located or run.
 */
#include "AppTranslations.h"
#include "Preferences.h"
#include "tools/FFmpegError.h"
#include "tools/FFmpegTools.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Marlowen"));
    AppTranslations::install();
    Preferences::registerDefaults();
    QTextStream out(stdout);

    out << "Marlowen has no window yet: only its engine is built so far.\n";
    try {
        const FFmpegTools tools = FFmpegTools::bundled(QCoreApplication::applicationDirPath());
        const auto result = tools.ffmpeg({QStringLiteral("-version")})->run();
        // Only the first line of the output is kept: section 0 to 0, split at line breaks.
        out << "Using " << QString::fromUtf8(result.standardOutput).section(u'\n', 0, 0) << '\n';
    } catch (const FFmpegTools::LocateError &error) {
        out << "Bundled FFmpeg not found: " << error.missingExecutable() << '\n';
        return 1;
    } catch (const FFmpegError &error) {
        out << "Bundled FFmpeg failed to start: " << error.details() << '\n';
        return 1;
    }
    return 0;
}
