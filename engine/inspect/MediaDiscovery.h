#pragma once

#include "build/MediaInspector.h"

#include <QByteArray>

// GStreamer's discoverer, asked about one file: whether it plays and whether its tags carry a
// picture. Only the inspector helper links GStreamer, so that its plug-ins and everything they load
// stay out of the application.
namespace MediaDiscovery {

constexpr int timeoutSeconds = 30;

// `path` is the file's local path as the system encodes it. Errors, missing plug-ins and invalid
// files are answers (the file does not play); throws MediaInspector::Error when the framework cannot
// be set up, the file cannot be read or the discovery times out.
MediaInspector::Inspection discover(const QByteArray &path);

} // namespace MediaDiscovery
