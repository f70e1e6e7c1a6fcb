#pragma once

#include "model/LibraryTarget.h"

#include <QString>

// The name a library target shows in the windows.
QString displayName(LibraryTarget target);
