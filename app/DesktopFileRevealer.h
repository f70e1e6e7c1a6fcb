#pragma once

#include "AppEnvironment.h"

// Shows files in the desktop's file manager through its D-Bus interface, or, without one, opens the
// folder of the first file.
class DesktopFileRevealer : public AppEnvironment::FileRevealer
{
public:
    void reveal(const QList<QUrl> &files) override;
};
