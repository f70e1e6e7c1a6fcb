#pragma once

#include "build/AudioPipeline.h"

#include <algorithm>
#include <mutex>

// Passes progress on with a fraction that never goes back, for a path that may start over another way.
class OnwardProgress
{
public:
    explicit OnwardProgress(const AudioPipeline::Progress &progress) : m_progress(progress) {}

    AudioPipeline::Progress handler()
    {
        return [this](int index, double fraction) {
            const std::lock_guard guard(m_lock);
            m_reported = std::max(m_reported, fraction);
            if (m_progress)
                m_progress(index, m_reported);
        };
    }

private:
    const AudioPipeline::Progress &m_progress;
    std::mutex m_lock;
    double m_reported = 0;
};
