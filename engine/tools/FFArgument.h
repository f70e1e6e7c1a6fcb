#pragma once

#include <QString>
#include <QUrl>

// How the engine names a local file on a tool command line, input and output alike.
namespace FFArgument {

// "file:" followed by the standardised plain path: "." and ".." resolved, no percent escapes. The
// prefix keeps a name such as "-i.mp3" or "pipe:1" from being read as an option or a protocol.
QString path(const QUrl &fileURL);

} // namespace FFArgument
