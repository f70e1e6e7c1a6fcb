#pragma once

#include "MediaInspector.h"

#include <QByteArray>

// The one JSON object the inspector helper prints on its standard output: what the media framework
// made of one file ({"playable": true, "hasArtwork": false}), or why it could not tell
// ({"error": {"kind": "readFailed", "details": "…"}}). The chapter tracks are not part of it: the
// engine reads them itself.
namespace InspectorReply {

QByteArray encode(const MediaInspector::Inspection &inspection);
// A cancellation is never a reply: the helper is killed instead.
QByteArray encode(const MediaInspector::Error &error);

// Gives the inspection of a reply, or throws the error it carries as a MediaInspector::Error of the
// same kind and details; anything that is not a reply throws readFailed naming what was wrong.
MediaInspector::Inspection decode(const QByteArray &reply);

} // namespace InspectorReply
