/*
 * Presents a finished build: rows of facts about the book, a prompt for rating or support, and
 * actions that open the result. The rows are built anew when the session reports a change of its
 * phase or library status. The actions ask the session for the result each time and do nothing
 * without one. When opening fails, the reason leaves through reportOpenFailure as a title and a
 * text.
 */
#include "ResultCardController.h"

#include "desktop/DesktopFileRevealer.h"
#include "desktop/LibraryService.h"
#include "LibraryTargetName.h"
#include "LocaleFormat.h"
#include "OpenFailure.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QVariantMap>

// The revealer is a callable taking the file and a failure callback; when it is empty,
// showInFolder does nothing.
ResultCardController::ResultCardController(QObject *parent)
    : StateController(parent), m_revealer([](const QUrl &file, std::function<void()> failed) {
          DesktopFileRevealer().reveal({file}, std::move(failed));
      })
{
}

QList<ResultCardController::GridRow> ResultCardController::rows(const BuildResult &result,
                                                                const LibraryStatus &libraryStatus)
{
    using Kind = GridRow::Kind;
    QList<GridRow> rows;
    rows.append({Kind::Plain, tr("Chapters"), QString::number(result.chapterCount), {}});
    rows.append({Kind::Plain, tr("Duration"), format(result.duration), {}});
    // This row has no label and directly follows the duration it qualifies.
    if (result.isShorterThanSources())
        rows.append({Kind::Warning, {},
                     tr("Shorter than the added files (%1). Some audio may be missing: listen to the end of the book.")
                         .arg(format(result.sourceDuration)),
                     {}});
    rows.append({Kind::Plain, tr("Format"), formatText(result), {}});
    rows.append({Kind::Plain, tr("Size"), LocaleFormat::fileSize(result.fileSize), {}});
    // Each status that names a target adds one library row. Any other matches no branch, so the
    // table is then a row shorter.
    std::visit(
        [&rows](const auto &status) {
            using T = std::decay_t<decltype(status)>;
            if constexpr (std::is_same_v<T, LibraryStatus::Adding>)
                rows.append({Kind::Adding, tr("Library"), tr("Adding to %1…").arg(displayName(status.target)), {}});
            else if constexpr (std::is_same_v<T, LibraryStatus::Added>)
                rows.append({Kind::Added, tr("Library"), tr("Added to %1").arg(displayName(status.target)), {}});
            else if constexpr (std::is_same_v<T, LibraryStatus::Failed>)
                rows.append({Kind::LibraryFailed, tr("Library"),
                             tr("Not added to %1. %2").arg(displayName(status.target), status.message), {}});
        },
        libraryStatus.value);
    // Passing the count as n lets a translation choose its plural form.
    rows.append({Kind::Verified, tr("Verified"), tr("All %n checks passed", nullptr, int(result.verification.checks.size())),
                 result.verification.text()});
    rows.append({Kind::File, tr("File"), result.outputURL.fileName(), {}});
    return rows;
}

QString ResultCardController::format(double seconds)
{
    return LocaleFormat::duration(seconds);
}

QString ResultCardController::formatText(const BuildResult &result)
{
    // The fraction is cut off: 127900 gives 127 kbps.
    const qint64 kbps = result.bitrate / 1000;
    if (result.processingMode == ProcessingMode::passthrough)
        return tr("AAC · %1 kbps, original (not re-encoded)").arg(kbps);
    return QStringLiteral("AAC · %1 kbps").arg(kbps);
}

ResultCardController::Prompt ResultCardController::prompt(bool asksForRating, bool isSupporter)
{
    // Rating goes first: a user who is not a supporter sees the support prompt only once no rating
    // is asked for.
    if (asksForRating)
        return Prompt::Rating;
    if (!isSupporter)
        return Prompt::Support;
    return Prompt::None;
}

ResultCardController::Prompt ResultCardController::prompt() const
{
    // Without a store it is unknown whether the user is a supporter, so nothing is asked.
    if (m_support == nullptr)
        return Prompt::None;
    return prompt(m_support->asksForRating(), m_support->isSupporter());
}

QString ResultCardController::openInLibraryText() const
{
    const bool music = preferences() && preferences()->libraryTarget() == LibraryTarget::music;
    return music ? tr("Open in Music Library") : tr("Open in Audiobook Player");
}

void ResultCardController::follow()
{
    if (state() != nullptr) {
        connect(session(), &BuildSession::buildPhaseChanged, this, &ResultCardController::update);
        connect(session(), &BuildSession::libraryStatusChanged, this, &ResultCardController::update);
        connect(state(), &AppState::coverChanged, this, &ResultCardController::bookChanged);
    }
    followDetails({BookDetails::Key::title, BookDetails::Key::author}, [this] { Q_EMIT bookChanged(); });
    // Preferences announce every key through one signal, so the filter keeps unrelated changes
    // from emitting preferencesChanged.
    if (preferences() != nullptr)
        connect(preferences(), &Preferences::changed, this, [this](Preferences::Key key) {
            if (key == Preferences::Key::libraryTarget)
                Q_EMIT preferencesChanged();
        });
    Q_EMIT bookChanged();
    // Fills the rows for a build that finished before the connections were made.
    update();
}

void ResultCardController::dismiss()
{
    if (session() != nullptr)
        session()->dismissBuildSheet();
}

void ResultCardController::setSupport(SupportStore *support)
{
    if (!m_support.replace(support))
        return;
    if (support != nullptr) {
        connect(support, &SupportStore::asksForRatingChanged, this, &ResultCardController::promptChanged);
        connect(support, &SupportStore::isSupporterChanged, this, &ResultCardController::promptChanged);
    }
    Q_EMIT supportChanged();
    // A new store can give another prompt without sending either of its own signals.
    Q_EMIT promptChanged();
}

// The pointer leads into the phase the session holds, so it must not be kept: once that phase is
// replaced it may no longer be valid. Null in any phase but finished.
const BuildResult *ResultCardController::result() const
{
    const auto *finished = session() ? std::get_if<BuildPhase::Finished>(&session()->buildPhase().value) : nullptr;
    return finished ? &finished->result : nullptr;
}

void ResultCardController::update()
{
    const BuildResult *finished = result();
    // Outside the finished phase the last rows stay, so the card keeps its content after the
    // result is gone.
    if (finished == nullptr)
        return;
    QVariantList list;
    // Each row becomes a map, so that a view can read its fields by these key names.
    for (const GridRow &row : rows(*finished, session()->libraryStatus()))
        list.append(QVariantMap{{QStringLiteral("kind"), QVariant::fromValue(row.kind)},
                                {QStringLiteral("label"), row.label},
                                {QStringLiteral("text"), row.text},
                                {QStringLiteral("tooltip"), row.tooltip}});
    m_rows = list;
    Q_EMIT rowsChanged();
}

void ResultCardController::showInFolder()
{
    const BuildResult *finished = result();
    if (finished == nullptr || !m_revealer)
        return;
    // The failure callback may run after this controller is destroyed; the guarded pointer then
    // reads as null and the report is skipped. The URL is copied because the result may be gone by
    // then too.
    const QPointer<ResultCardController> self(this);
    const QUrl book = finished->outputURL;
    m_revealer(book, [self, book] {
        if (self)
            self->reportOpenFailure(OpenFailure::Kind::showInFolder, book);
    });
}

void ResultCardController::openInLibrary()
{
    const BuildResult *finished = result();
    if (finished == nullptr || preferences() == nullptr)
        return;
    // Any setting but music counts as appleBooks, the same split that openInLibraryText makes for
    // its wording.
    const LibraryTarget target =
        preferences()->libraryTarget() == LibraryTarget::music ? LibraryTarget::music : LibraryTarget::appleBooks;
    const bool music = target == LibraryTarget::music;
    // A platform set in m_libraryPlatform takes the place of the system's.
    LibraryService service(m_libraryPlatform != nullptr ? *m_libraryPlatform : LibraryPlatform::system());
    // The app is looked up before the reveal, so that a missing app and a reveal that fails get
    // different messages.
    if (!service.appURL(target))
        reportOpenFailure(music ? OpenFailure::Kind::openInMusicLibrary : OpenFailure::Kind::openInPlayer,
                          finished->outputURL);
    else if (!service.reveal(finished->outputURL, target))
        reportOpenFailure(music ? OpenFailure::Kind::musicLibraryFailed : OpenFailure::Kind::playerFailed,
                          finished->outputURL);
}

void ResultCardController::reportOpenFailure(OpenFailure::Kind kind, const QUrl &url)
{
    const OpenFailure::Message message = OpenFailure::message(kind, url);
    // Nothing is displayed here: whoever listens to the signal shows the message.
    Q_EMIT openFailed(message.title, message.text);
}
