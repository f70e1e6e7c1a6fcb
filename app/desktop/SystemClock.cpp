/*
 * Reads the system time anew at each call, as local time.
 */
#include "SystemClock.h"

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}
