#pragma once

#include "state/AppEnvironment.h"
#include "state/Preferences.h"

#include <memory>

// The application's own environment: the desktop's dialogs, clipboard, sound and file manager, the
// stored preferences, the library hand-off and the engine, with the tools in the helpers folder.
namespace DesktopEnvironment {

AppEnvironment make(std::shared_ptr<Preferences> preferences);

} // namespace DesktopEnvironment
