#pragma once

#include "MediaInspector.h"

#include <QUrl>
#include <chrono>

// The media framework of this platform, asked through our inspector helper, a child process that
// runs GStreamer's discoverer on the file: the framework's plug-ins and the libraries they load
// stay out of this process. GStreamer reports no chapters for MPEG-4, so the chapter tracks come
// from our own reader of the file's chapter track.
class HelperMediaInspector : public MediaInspector
{
public:
    // The discovery's own time limit, which the helper keeps, plus the time a first start may take
    // to build the framework's plug-in registry.
    static constexpr std::chrono::milliseconds defaultWaitLimit = std::chrono::seconds(30 + 30);

    // `helper` is the helper's executable (FFmpegTools::inspectorURL()). Past `waitLimit` the
    // helper is killed and the inspection times out.
    explicit HelperMediaInspector(const QUrl &helper, std::chrono::milliseconds waitLimit = defaultWaitLimit);

    // A triggered stop token kills the helper at once.
    Inspection inspect(const QUrl &fileURL, std::stop_token stop) const override;

private:
    Inspection discover(const QString &path, std::stop_token stop) const;

    QUrl m_helper;
    std::chrono::milliseconds m_waitLimit;
};
