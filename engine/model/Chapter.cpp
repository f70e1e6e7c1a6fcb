/*
 * Answers questions about a chapter from its analysis state and replaces it with ready chapters
 * once its file's info is known. A duration or info exists only while the analysis holds Ready.
 */
#include "Chapter.h"

#include "model/FileNameCleaner.h"
#include "model/TextRules.h"

std::optional<double> Chapter::duration() const
{
    const auto *ready = std::get_if<Analysis::Ready>(&analysis.value);
    if (!ready)
        return std::nullopt;
    // A segment wins over the file's length: 60 to 90 seconds of an hour-long file counts as 30.
    return segment ? segment->length() : ready->info.duration;
}

std::optional<AudioFileInfo> Chapter::info() const
{
    const auto *ready = std::get_if<Analysis::Ready>(&analysis.value);
    if (!ready)
        return std::nullopt;
    return ready->info;
}

QString Chapter::filename() const
{
    return TextRules::lastPathComponent(sourceURL);
}

QList<Chapter> Chapter::splitting(const AudioFileInfo &info,
                                  const std::function<QString(qsizetype)> &untitled) const
{
    // The copy keeps the id, the source and any segment; only the analysis and the title change.
    if (info.chapters.size() < 2) {
        Chapter whole = *this;
        whole.analysis.value = Analysis::Ready{info};
        const auto tag = info.tags.constFind(QStringLiteral("title"));
        whole.title = FileNameCleaner::chapterTitle(
            title, filename(),
            tag == info.tags.constEnd() ? std::nullopt : std::optional<QString>(*tag));
        return {whole};
    }

    QList<Chapter> parts;
    parts.reserve(info.chapters.size());
    // k counts from 1 because untitled expects that, hence the k - 1 for the list. Each part
    // carries the whole file's info, and its segment marks its span.
    for (qsizetype k = 1; k <= info.chapters.size(); ++k) {
        const EmbeddedChapter &mark = info.chapters.at(k - 1);
        // The first part keeps the id, so the selection and any inline editing stay with it.
        parts.append(Chapter{
            k == 1 ? id : QUuid::createUuid(),
            sourceURL,
            mark.title.isEmpty() ? untitled(k) : mark.title,
            Analysis{Analysis::Ready{info}},
            Segment{mark.start, mark.end},
        });
    }
    return parts;
}
