#pragma once

#include "state/AppEnvironment.h"

// The system's alert sound.
class DesktopBeep : public AppEnvironment::Beep
{
public:
    void beep() override;
};
