/*
 * Holds the state a bind moves through and turns the workflow's reports into change signals. The
 * workflow calls back through its State interface, and each callback that changes something opens
 * a scope on the shared StateChanges, updates the held fields and leaves the signals to emitDue.
 * The values set in updateDerived depend on the book, the phase and the saved snapshot, so it has
 * to run after those change and before emitDue.
 */
#include "BuildSession.h"

#include "state/SizeEstimate.h"

BuildSession::BuildSession(AppEnvironment environment, std::shared_ptr<const FFmpegTools> tools,
                           StateChanges &changes, Book &book, QObject *parent)
    : QObject(parent), m_book(book), m_fields(changes), m_build(std::move(environment), std::move(tools), *this)
{
}

BuildSession::~BuildSession() = default;

void BuildSession::reset()
{
    m_fields.assign(m_buildPhase, BuildPhase());
    // A plain member without a signal of its own; wasBound follows when updateDerived next runs.
    m_savedBook.reset();
    m_fields.assign(m_libraryStatus, LibraryStatus());
}

void BuildSession::updateDerived(bool analysing)
{
    const Audiobook &book = m_book.book();
    m_fields.assign(m_wasBound, m_savedBook.has_value());
    // A title of nothing but spaces trims to empty and blocks binding, and so does any open card.
    m_fields.assign(m_canBind, m_buildPhase->is(BuildPhase::Kind::idle) && !book.chapters.isEmpty() && !analysing
                                   && !book.metadata.title.trimmed().isEmpty());
}

void BuildSession::setBuildPhase(const BuildPhase &phase)
{
    const StateChanges::Scope change(m_fields.changes());
    m_fields.assign(m_buildPhase, phase);
}

void BuildSession::dismissBuildSheet()
{
    if (m_buildPhase->is(BuildPhase::Kind::building))
        return;
    setBuildPhase(BuildPhase());
}

void BuildSession::showReview(const std::optional<QString> &language, const BindValidator::Report &report)
{
    const StateChanges::Scope change(m_fields.changes());
    if (language)
        m_book.setLanguage(*language);
    // With the status cleared, a late answer from an earlier hand-off no longer matches it and
    // leaves it alone.
    m_fields.assign(m_libraryStatus, LibraryStatus());
    m_fields.assign(m_buildPhase, BuildPhase{BuildPhase::Reviewing{report}});
}

void BuildSession::buildStarted(const BuildProgress &progress, const QDateTime &at)
{
    const StateChanges::Scope change(m_fields.changes());
    m_fields.assign(m_buildPhase, BuildPhase{BuildPhase::Building{progress}});
    m_fields.assign(m_buildStartedAt, at);
    // hasBuildTask reads the workflow and not a held field, so no assignment marks its signal due.
    m_fields.markDue(&BuildSession::buildTaskChanged);
}

void BuildSession::buildSucceeded(const Audiobook &snapshot, const BuildResult &result)
{
    const StateChanges::Scope change(m_fields.changes());
    // Stored before the callback runs, so isSaved already compares against this build's snapshot
    // there.
    m_savedBook = snapshot;
    if (m_onBuildSucceeded)
        m_onBuildSucceeded();
    m_fields.assign(m_buildPhase, BuildPhase{BuildPhase::Finished{result}});
}

void BuildSession::setLibraryStatus(const LibraryStatus &status)
{
    const StateChanges::Scope change(m_fields.changes());
    m_fields.assign(m_libraryStatus, status);
}

void BuildSession::buildTaskEnded()
{
    const StateChanges::Scope change(m_fields.changes());
    m_fields.markDue(&BuildSession::buildTaskChanged);
}

std::optional<BuildPlanner::Plan> BuildSession::buildPlan(const EncodingSettings &settings) const
{
    const QList<Chapter> &chapters = m_book.book().chapters;
    if (chapters.isEmpty())
        return std::nullopt;
    for (const Chapter &chapter : chapters) {
        if (!std::holds_alternative<Chapter::Analysis::Ready>(chapter.analysis.value))
            return std::nullopt;
    }
    return BuildPlanner::plan(chapters, settings);
}

qint64 BuildSession::estimatedSize(const BuildPlanner::Plan &plan, const EncodingSettings &settings) const
{
    return SizeEstimate::estimatedSize(m_book.book(), plan, settings);
}
