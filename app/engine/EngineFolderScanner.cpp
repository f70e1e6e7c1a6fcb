/*
 * Forwards each scan to FileScanner and keeps nothing between scans.
 */
#include "EngineFolderScanner.h"

FileScanner::Result EngineFolderScanner::scan(const QList<QUrl> &urls, std::stop_token stop)
{
    return FileScanner::scan(urls, std::move(stop));
}
