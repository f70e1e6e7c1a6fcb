/*
 * Builds the checklist the review card shows and hands its two buttons on to the build session.
 * follow() ties the book, the build phase and the preferences to update(), which reads the
 * reviewing phase's report, asks the session for a plan, runs rows() and headline(), stores the
 * results and emits one signal. rows() and headline() work from their arguments alone, so the same
 * input gives the same checklist. Outside the reviewing phase update() stops early and the card
 * keeps what it last held.
 */
#include "ReviewCardController.h"

#include "LocaleFormat.h"
#include "text/PlanText.h"
#include "plan/AACBitrate.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace {

// For the free functions of this namespace; the class's members find the tr that Q_OBJECT declares
// first. The context is the class name, so both look up the same translations. An n of -1 means
// the text has no plural form to choose.
QString tr(const char *text, int n = -1)
{
    return QCoreApplication::translate("ReviewCardController", text, nullptr, n);
}

// Counts inside a sentence are plain digits, like the rest of the card's numbers.
QString number(qint64 value)
{
    return QString::number(value);
}

// Gives the first issue holding the asked-for case, or null when there is none. The pointer leads
// into the given list, so it is good only as long as that list is left unchanged.
template <typename Case>
const Case *find(const QList<BindValidator::Issue> &issues)
{
    for (const BindValidator::Issue &issue : issues) {
        if (const auto *found = std::get_if<Case>(&issue.value))
            return found;
    }
    return nullptr;
}

// The issues that the title, author and cover rows already show have no row of their own.
std::optional<QString> issueText(const BindValidator::Issue &issue)
{
    using I = BindValidator::Issue;
    // The last branch takes every case not named above it, so a newly added case compiles without
    // a word here and stays off the card until it gets a branch.
    return std::visit(
        [](const auto &value) -> std::optional<QString> {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, I::UnreadableFile>)
                return tr("File “%1” cannot be decoded").arg(value.fileName);
            else if constexpr (std::is_same_v<T, I::MissingFile>)
                return tr("File “%1” was moved or deleted").arg(value.fileName);
            else if constexpr (std::is_same_v<T, I::DestinationMissing>)
                return tr("Output folder “%1” does not exist").arg(value.path);
            else if constexpr (std::is_same_v<T, I::DestinationNotWritable>)
                return tr("Output folder “%1” is not writable").arg(value.path);
            else if constexpr (std::is_same_v<T, I::NoChapters>)
                return tr("No audio files");
            else if constexpr (std::is_same_v<T, I::AnalysisPending>)
                return tr("Some files are still being analyzed");
            else
                return std::nullopt;
        },
        issue.value);
}

} // namespace

QString ReviewCardController::Row::accessibilityText() const
{
    // Each kind has its own whole sentence for translators, and the switch has no default so that
    // a compiler can warn about a kind left out. The return below it serves only a value outside
    // the enum.
    switch (kind) {
    case Kind::Ok:
        return tr("OK: %1").arg(text);
    case Kind::Warning:
        return tr("Warning: %1").arg(text);
    case Kind::Error:
        return tr("Problem: %1").arg(text);
    }
    return text;
}

ReviewCardController::ReviewCardController(QObject *parent) : StateController(parent) {}

QList<ReviewCardController::Row> ReviewCardController::rows(const BindValidator::Report &report,
                                                            const Audiobook &book,
                                                            const EncodingSettings &settings,
                                                            const std::optional<BuildPlanner::Plan> &plan)
{
    using I = BindValidator::Issue;
    using Kind = Row::Kind;
    QList<Row> rows;
    // The file and duration rows are Ok even for an empty book: with 0 chapters this row stays and
    // the NoChapters issue adds an Error row at the end.
    rows.append({Kind::Ok, tr("Audio files: %n file(s)", nullptr, int(book.chapters.size()))});
    rows.append({Kind::Ok, tr("Total duration: %1").arg(LocaleFormat::duration(book.knownDuration()))});

    // Whether the title is missing is the report's decision, not a test of the book's text here. A
    // missing title is an Error, while a missing author or cover is only a Warning.
    if (find<I::TitleMissing>(report.issues))
        rows.append({Kind::Error, tr("Title is missing")});
    else
        rows.append({Kind::Ok, tr("Title: %1").arg(book.metadata.title)});

    if (find<I::NoAuthor>(report.issues))
        rows.append({Kind::Warning, tr("Author is empty")});
    else
        rows.append({Kind::Ok, tr("Author: %1").arg(book.metadata.author)});

    // A report without a cover issue and a book without a cover give no cover row at all. The
    // low-resolution issue carries a single side, printed twice: a side of 300 reads "300 × 300".
    if (find<I::NoCover>(report.issues))
        rows.append({Kind::Warning, tr("No cover")});
    else if (const auto *low = find<I::LowResolutionCover>(report.issues))
        rows.append({Kind::Warning, tr("Cover: %1 × %2, low resolution").arg(number(low->side), number(low->side))});
    else if (book.cover)
        rows.append({Kind::Ok, tr("Cover: %1 × %2").arg(number(book.cover->pixelWidth), number(book.cover->pixelHeight))});

    rows.append({Kind::Ok, settings.enableChapters ? tr("Chapters: Yes") : tr("Chapters: Off (Settings)")});

    if (plan) {
        // The bitrate comes from the plan's own version of the settings, not from the stored ones
        // directly. The whole-number division drops the remainder: 64000 gives 64, and 127999
        // gives 127.
        const qint64 kbps = AACBitrate::effective(plan->encodingSettings(settings)) / 1000;
        switch (plan->mode) {
        case ProcessingMode::passthrough:
            rows.append({Kind::Ok, tr("Audio: passthrough, no re-encoding")});
            break;
        case ProcessingMode::transcode:
            rows.append({Kind::Ok, tr("Audio: re-encoded to AAC %1 kbps").arg(number(kbps))});
            break;
        case ProcessingMode::hybrid: {
            // With 2 of 5 files re-encoded at 64000, the row says "2 of 5 files re-encoded to AAC
            // 64 kbps, the rest copied".
            const PlanText::HybridCounts counts = PlanText::hybridCounts(*plan);
            rows.append({Kind::Ok, tr("Audio: %1 of %2 files re-encoded to AAC %3 kbps, the rest copied")
                                       .arg(number(counts.reencoded), number(counts.total), number(kbps))});
            break;
        }
        }
    }

    if (report.plannedOutput)
        rows.append({Kind::Ok, tr("Output: %1").arg(Preferences::displayPath(*report.plannedOutput))});

    // The remaining problems come last, in the report's order, and always as errors.
    for (const I &issue : report.issues) {
        if (const std::optional<QString> text = issueText(issue))
            rows.append({Kind::Error, *text});
    }
    return rows;
}

QString ReviewCardController::headline(const BindValidator::Report &report)
{
    return report.canBind() ? tr("Ready to Bind") : tr("Fix These Problems First");
}

void ReviewCardController::follow()
{
    // The session is used on the strength of the state alone, so a state must come with a session;
    // update() relies on the same.
    if (state() != nullptr) {
        connect(state(), &AppState::bookChanged, this, &ReviewCardController::update);
        connect(session(), &BuildSession::buildPhaseChanged, this, &ReviewCardController::update);
    }
    followEncodingPreferences([this] { update(); });
    // The chapters row prints enableChapters, so that key gets a connection of its own; this one
    // ignores the other keys.
    if (preferences() != nullptr)
        connect(preferences(), &Preferences::changed, this, [this](Preferences::Key key) {
            if (key == Preferences::Key::enableChapters)
                update();
        });
    // Fills the card at once instead of waiting for the first change.
    update();
}

void ReviewCardController::startBuild()
{
    if (session() != nullptr)
        session()->startBuild();
}

void ReviewCardController::dismiss()
{
    if (session() != nullptr)
        session()->dismissBuildSheet();
}

void ReviewCardController::update()
{
    if (state() == nullptr || preferences() == nullptr)
        return;
    // Points into the session's current phase, so it must not be kept beyond this call.
    const auto *reviewing = std::get_if<BuildPhase::Reviewing>(&session()->buildPhase().value);
    if (reviewing == nullptr)
        return;
    // Read once, so that the rows and the plan rest on the same settings.
    const EncodingSettings settings = preferences()->encodingSettings();
    QVariantList list;
    for (const Row &row : rows(reviewing->report, state()->book(), settings, session()->buildPlan(settings)))
        list.append(QVariantMap{{QStringLiteral("kind"), QVariant::fromValue(row.kind)},
                                {QStringLiteral("text"), row.text},
                                {QStringLiteral("accessibilityText"), row.accessibilityText()}});
    m_rows = list;
    m_headline = headline(reviewing->report);
    m_canBind = reviewing->report.canBind();
    // The rows, headline and canBind share this signal, so it must follow all three assignments;
    // sent earlier, QML would read a new list beside an old headline.
    Q_EMIT rowsChanged();
}
