/*
 * Supplies the current time to code that knows only AppEnvironment::Clock.
 */
#pragma once

#include "state/AppEnvironment.h"

class SystemClock : public AppEnvironment::Clock
{
public:
    QDateTime now() const override;
};
