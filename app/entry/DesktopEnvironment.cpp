/*
 * Wires the interfaces the state works through to their desktop and engine implementations. make()
 * creates one shared object for each and returns them in an AppEnvironment; the tools and the
 * workspace root are given as functions instead.
 */
#include "DesktopEnvironment.h"

#include "desktop/DesktopBeep.h"
#include "desktop/DesktopClipboard.h"
#include "desktop/DesktopFileRevealer.h"
#include "desktop/DialogPrompts.h"
#include "engine/EngineAnalyzer.h"
#include "engine/EngineBuildRunner.h"
#include "engine/EngineCoverNormaliser.h"
#include "engine/EngineCoverReader.h"
#include "engine/EngineFolderScanner.h"
#include "engine/EngineHousekeeping.h"
#include "tools/FFmpegTools.h"
#include "desktop/LibraryServicePort.h"
#include "desktop/PreferencesSettings.h"
#include "desktop/SystemClock.h"
#include "model/TempWorkspace.h"

#include <QCoreApplication>

AppEnvironment DesktopEnvironment::make(std::shared_ptr<Preferences> preferences)
{
    AppEnvironment environment;
    // Held in a variable because one object serves twice: as the environment's own prompts and
    // inside the settings, which ask for the output folder through it.
    auto prompts = std::make_shared<DialogPrompts>();
    environment.prompts = prompts;
    environment.clipboard = std::make_shared<DesktopClipboard>();
    environment.beep = std::make_shared<DesktopBeep>();
    environment.fileRevealer = std::make_shared<DesktopFileRevealer>();
    // `preferences` is moved from here and must not be used further down.
    environment.settings = std::make_shared<PreferencesSettings>(std::move(preferences), prompts);
    environment.library = std::make_shared<LibraryServicePort>();
    environment.analyzer = std::make_shared<EngineAnalyzer>();
    environment.buildRunner = std::make_shared<EngineBuildRunner>();
    environment.coverNormaliser = std::make_shared<EngineCoverNormaliser>();
    environment.folderScanner = std::make_shared<EngineFolderScanner>();
    environment.coverReader = std::make_shared<EngineCoverReader>();
    environment.housekeeping = std::make_shared<EngineHousekeeping>();
    environment.clock = std::make_shared<SystemClock>();
    // Nothing is located until this is called, and each call makes a new FFmpegTools.
    // applicationDirPath() needs the QCoreApplication to exist by then.
    environment.locateTools = [] {
        return std::make_shared<const FFmpegTools>(FFmpegTools::bundled(QCoreApplication::applicationDirPath()));
    };
    // The function itself is stored, not a root worked out now.
    environment.workspaceRoot = &TempWorkspace::root;
    return environment;
}
