/*
 * Sounds the desktop's alert by way of QApplication.
 */
#include "DesktopBeep.h"

#include <QApplication>

void DesktopBeep::beep()
{
    QApplication::beep();
}
