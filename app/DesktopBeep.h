#pragma once

#include "AppEnvironment.h"

// The system's alert sound.
class DesktopBeep : public AppEnvironment::Beep
{
public:
    void beep() override;
};
