#pragma once

#include "state/AppEnvironment.h"

// The scan of dropped files and folders as the engine does it.
class EngineFolderScanner : public AppEnvironment::FolderScanner
{
public:
    FileScanner::Result scan(const QList<QUrl> &urls, std::stop_token stop) override;
};
