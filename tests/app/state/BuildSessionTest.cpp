/*
 * Drives a build session through its phases, from idle over reviewing and building to finished or
 * failed, with fakes for the runner, settings, prompts, library and clock. Tests bind a prepared
 * book, start a build whose fake runner follows a script, and hold that script at a gate while
 * they look at the intermediate state. The runner works on another thread and its reports and
 * outcome reach the session through the event loop, so many checks depend on whether events have
 * been processed yet. Later tests cover the library hand-off, late answers and destruction during
 * a build.
 */
#include "ScratchPreferences.h"
#include "AppFakes.h"

#include "text/BreakableText.h"
#include "text/BuildFailure.h"
#include "desktop/PreferencesSettings.h"
#include "UnwritableSettings.h"
#include "plan/BindValidator.h"
#include "model/BuildError.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace AppFakes;

// QTest keeps the cells of a data table by meta type, so the column types used below have to be
// known to Qt's meta-type system.
Q_DECLARE_METATYPE(BuildPhase)
Q_DECLARE_METATYPE(LibraryTarget)

namespace {

// The chapter count is fixed at 2, matching the two chapters of prepareBook.
BuildProgress progress(BuildProgress::Stage stage, double fraction, int chapterIndex = 0)
{
    return BuildProgress{stage, fraction, chapterIndex, 2};
}

// Only names the output file and does not create it. The 4 seconds and 2 chapters fit the book of
// prepareBook, whose chapters last 2 seconds each.
BuildResult resultIn(const QString &folder)
{
    BuildResult result;
    result.outputURL = QUrl::fromLocalFile(folder + QStringLiteral("/Dune.m4b"));
    result.duration = 4;
    result.chapterCount = 2;
    return result;
}

} // namespace

class BuildSessionTest : public QObject
{
    Q_OBJECT

    Environment m_fakes;
    // Holds both the chapters' source files and the output of a test. init replaces it, so nothing
    // carries over between test functions or data rows.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<AppState> m_state;
    // Shared with the script on the worker thread, which waits here until the test opens it.
    std::shared_ptr<Gate> m_gate;

    // Looks up the current state at each call. Tests that replace m_state must not keep a
    // reference from before the replacement.
    AppState &state() { return *m_state; }
    BuildSession &session() { return *m_state->buildSession(); }

    // Puts a file at the source path so that the chapter refers to something that exists. Its five
    // bytes are no audio, which is why the analysis is passed in. The title is also the file name,
    // so two chapters with one title would share a file.
    Chapter chapter(const QString &title, const Chapter::Analysis &analysis)
    {
        const QString path = m_folder->filePath(title + QStringLiteral(".mp3"));
        TestSupport::writeFileContents(path, "audio");
        Chapter made;
        made.id = QUuid::createUuid();
        made.sourceURL = QUrl::fromLocalFile(path);
        made.title = title;
        made.analysis = analysis;
        return made;
    }

    static Chapter::Analysis ready()
    {
        AudioFileInfo info;
        info.duration = 2;
        return {Chapter::Analysis::Ready{info}};
    }

    // Builds the state from the fakes as they are now. Fields of the shared fake objects, such as
    // the settings' folder, may still be changed afterwards, but a replaced locateTools needs
    // another call.
    void makeState()
    {
        m_state = std::make_unique<AppState>(m_fakes.make());
    }

    // A book that can be bound: two ready chapters and a title; the output folder is stored.
    void prepareBook(const QString &title = QStringLiteral("Dune"))
    {
        // Author and cover stay unset, which gives the pre-flight notes that a later test looks
        // for in the log.
        state().setBook(
            Audiobook{BookMetadata(), {chapter("One", ready()), chapter("Two", ready())}, std::nullopt});
        // The title goes in through the details editor, after setBook, since setBook replaces the
        // whole book.
        state().details()->setValue(BookDetails::Key::title, title);
        m_fakes.settings->folder = QUrl::fromLocalFile(m_folder->path());
    }

    // Binds and starts a build whose runner follows `script`.
    QFuture<void> build(AppFakes::BuildRunner::Script script)
    {
        // Scripts are queued, so a test that builds twice gives each build its own. The runner's
        // handlers are numbered in the same order from 0.
        m_fakes.runner->scripts.append(std::move(script));
        // startBuild acts only on a review. If bind does not lead to one, an empty future is
        // returned and no build starts.
        if (!waitFor(session().bind()) || !session().buildPhase().is(BuildPhase::Kind::reviewing))
            return {};
        return session().startBuild();
    }

    // The build stays in its script until m_gate opens, so a test can act or look while it runs.
    QFuture<void> successfulBuild() { return build(afterGate(m_gate, resultIn(m_folder->path()))); }

    QString logOf(const LogTail &tail) { return logSince(tail); }

private Q_SLOTS:
    void init()
    {
        m_fakes = Environment();
        m_folder = std::make_unique<QTemporaryDir>();
        m_gate = std::make_shared<Gate>();
        makeState();
    }

    // A failed check leaves its test early, perhaps with a script still at the gate. Opening the
    // gate first lets that script run out before the state, which ends its build on destruction,
    // goes away.
    void cleanup()
    {
        m_gate->open();
        m_state.reset();
    }

    void thePlanWaitsForEveryChapter_data()
    {
        QTest::addColumn<QStringList>("analyses");
        QTest::addColumn<bool>("planned");
        QTest::newRow("no chapters") << QStringList{} << false;
        QTest::newRow("all ready") << QStringList{"ready", "ready"} << true;
        QTest::newRow("one pending") << QStringList{"ready", "pending"} << false;
        // One failed chapter withholds the plan just as a pending one does, although it does not
        // stop a bind.
        QTest::newRow("one failed") << QStringList{"failed", "ready"} << false;
    }

    void thePlanWaitsForEveryChapter()
    {
        QFETCH(QStringList, analyses);
        QFETCH(bool, planned);
        Audiobook book;
        for (const QString &analysis : analyses) {
            // The running number keeps the file names apart: two ready chapters become ready0 and
            // ready1.
            Chapter made = chapter(analysis + QString::number(book.chapters.size()), ready());
            // One hour at 128,000 bit/s takes 3600 × 128,000 / 8 = 57,600,000 bytes. Two such
            // chapters give the 115,200,000 bytes expected of the size estimate.
            const AudioFileInfo info(made.sourceURL, 3600, AudioFormat{AudioFormat::Mp3{}}, QStringLiteral("mp3"),
                                     std::nullopt, 44100, 2, 128000, {}, false, {});
            if (analysis == QLatin1String("ready"))
                made.analysis.value = Chapter::Analysis::Ready{info};
            else if (analysis == QLatin1String("failed"))
                made.analysis.value = Chapter::Analysis::Failed{QStringLiteral("broken")};
            else
                made.analysis.value = Chapter::Analysis::Pending{};
            book.chapters.append(made);
        }
        state().setBook(book);
        const EncodingSettings settings;
        const std::optional<BuildPlanner::Plan> plan = session().buildPlan(settings);
        QCOMPARE(plan.has_value(), planned);
        // Without a plan there is no mode or size to compare.
        if (!planned)
            return;
        // The session must pass its chapters and the settings on unchanged, so its plan equals one
        // made directly by the planner.
        QCOMPARE(*plan, BuildPlanner::plan(book.chapters, settings));
        QCOMPARE(plan->mode, ProcessingMode::transcode);
        // Two hours of MP3, re-encoded at 128 kbit/s.
        QCOMPARE(session().estimatedSize(*plan, settings), qint64(2 * 57600000));
    }

    void canBind_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("analyses");
        QTest::addColumn<BuildPhase>("phase");
        QTest::addColumn<bool>("expected");
        // A default phase is idle, the one phase in this table from which a bind is allowed.
        const BuildPhase idle;
        QTest::newRow("ready chapters and a title") << "Dune" << QStringList{"ready", "ready"} << idle << true;
        // A failed chapter has finished its analysis, so the bind goes ahead and the review can
        // report it. Only the pending chapter two rows on has to be waited for.
        QTest::newRow("a failed chapter") << "Dune" << QStringList{"ready", "failed"} << idle << true;
        QTest::newRow("a pending chapter") << "Dune" << QStringList{"ready", "pending"} << idle << false;
        QTest::newRow("no chapters") << "Dune" << QStringList{} << idle << false;
        QTest::newRow("no title") << "" << QStringList{"ready"} << idle << false;
        // Tabs, line breaks and spaces alone count as no title.
        QTest::newRow("a title of white space") << " \t\n " << QStringList{"ready"} << idle << false;
        QTest::newRow("while reviewing") << "Dune" << QStringList{"ready"} << BuildPhase{BuildPhase::Reviewing{}}
                                         << false;
        QTest::newRow("on the result card") << "Dune" << QStringList{"ready"} << BuildPhase{BuildPhase::Finished{}}
                                            << false;
    }

    void canBind()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, analyses);
        QFETCH(BuildPhase, phase);
        QFETCH(bool, expected);
        Audiobook book;
        for (const QString &analysis : analyses) {
            // A default analysis stands for a chapter still pending.
            const Chapter::Analysis value = analysis == QLatin1String("ready") ? ready()
                : analysis == QLatin1String("failed") ? Chapter::Analysis{Chapter::Analysis::Failed{"broken"}}
                                                      : Chapter::Analysis{};
            book.chapters.append(chapter(analysis + QString::number(book.chapters.size()), value));
        }
        book.metadata.title = title;
        state().setBook(book);
        // Set directly, so that the reviewing and finished rows need no bind or build to get
        // there.
        session().setBuildPhase(phase);
        QCOMPARE(session().canBind(), expected);
        const QUrl folder = QUrl::fromLocalFile(m_folder->path());
        m_fakes.settings->folder = folder;
        // bind must obey the same rule as canBind. Where that is false, it still finishes but
        // leaves the phase as it was; otherwise the review holds the validator's report for this
        // book and folder.
        QVERIFY(waitFor(session().bind()));
        QCOMPARE(session().buildPhase(),
                 expected ? BuildPhase{BuildPhase::Reviewing{BindValidator::validate(book, folder)}} : phase);
    }

    void bindWithoutAFolderAsksForOne_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::addColumn<bool>("stored");
        QTest::newRow("cancelled") << false << false;
        QTest::newRow("chosen") << true << true;
        QTest::newRow("chosen but not stored") << true << false;
    }

    void bindWithoutAFolderAsksForOne()
    {
        QFETCH(bool, choose);
        QFETCH(bool, stored);
        prepareBook();
        // prepareBook has stored a folder, which must go again or bind would not ask.
        m_fakes.settings->folder.reset();
        // What the fake settings will hold after a successful choice has to be in place before the
        // chooser is answered.
        m_fakes.settings->chosenFolder = stored ? std::optional(QUrl::fromLocalFile(m_folder->path())) : std::nullopt;
        QSignalSpy phase(&session(), &BuildSession::buildPhaseChanged);
        const QFuture<void> done = session().bind();
        QCOMPARE(m_fakes.settings->chooserMessages,
                 QStringList{"Choose a folder for your audiobooks. You can change it later in Settings."});
        // bind stays open while the question does. It goes on, or gives up, only once the chooser
        // is answered.
        QVERIFY(!done.isFinished());
        m_fakes.settings->answerChooser(choose && stored);
        QVERIFY(waitFor(done));
        QCOMPARE(session().phase(), stored ? BuildPhase::Kind::reviewing : BuildPhase::Kind::idle);
        // A bind that gives up announces nothing, because the phase never left idle. A successful
        // one changes it once, straight to reviewing.
        QCOMPARE(phase.count(), stored ? 1 : 0);
    }

    void theChosenFolderIsStoredInThePreferences_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("stored");
        QTest::newRow("an existing folder") << "books" << true;
        QTest::newRow("a folder that cannot be stored") << "missing" << false;
        QTest::newRow("cancelled") << "" << false;
    }

    void theChosenFolderIsStoredInThePreferences()
    {
        QFETCH(QString, answer);
        QFETCH(bool, stored);
        // Only "books" exists. The answer "missing" names a folder that is not there, so the
        // preferences do not keep it and the session stays idle.
        QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("books")));
        auto preferences =
            std::make_shared<Preferences>(settingsFile(m_folder->filePath(QStringLiteral("Marlowen.conf"))));
        AppEnvironment environment = m_fakes.make();
        environment.settings = std::make_shared<PreferencesSettings>(preferences, m_fakes.prompts);
        // The environment is handed over at construction, so the state made by init is replaced.
        // prepareBook has to follow, as it fills the current state.
        m_state = std::make_unique<AppState>(environment);
        // This also stores a folder in the fake settings, but this environment uses real
        // preferences instead, so the session still has to ask.
        prepareBook();

        const QFuture<void> done = session().bind();
        QCOMPARE(m_fakes.prompts->folderMessages,
                 QStringList{"Choose a folder for your audiobooks. You can change it later in Settings."});
        // An empty answer becomes no URL at all, which is how the prompt reports a cancel.
        const std::optional<QUrl> chosen =
            answer.isEmpty() ? std::nullopt : std::optional(QUrl::fromLocalFile(m_folder->filePath(answer)));
        m_fakes.prompts->folderAnswer(chosen);
        QVERIFY(waitFor(done));
        QCOMPARE(session().phase(), stored ? BuildPhase::Kind::reviewing : BuildPhase::Kind::idle);
        QCOMPARE(preferences->destinationFolder(), stored ? chosen : std::nullopt);
    }

    // A settings file that cannot be replaced: the folder chosen at the first Bind serves every Bind
    // of the run, and the user hears once, with the file named, that it will not be remembered.
    void aFolderTheSettingsCannotKeepServesTheRun_data()
    {
        UnwritableSettings::addRows();
    }

    void aFolderTheSettingsCannotKeepServesTheRun()
    {
        QFETCH(QString, kind);
        const QString unwritable = UnwritableSettings::make(kind, m_folder->path());
        // An empty path means that this kind of obstacle cannot be set up here, since root may
        // write despite read-only permissions.
        if (unwritable.isEmpty())
            QSKIP("root writes into read-only folders");
        QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("books")));
        const QUrl books = QUrl::fromLocalFile(m_folder->filePath(QStringLiteral("books")));
        auto preferences = std::make_shared<Preferences>(settingsFile(unwritable));
        AppEnvironment environment = m_fakes.make();
        environment.settings = std::make_shared<PreferencesSettings>(preferences, m_fakes.prompts);
        m_state = std::make_unique<AppState>(environment);
        prepareBook();

        // The question is answered in the first round only. If a later bind asked again, nobody
        // would answer and its future would not finish.
        for (int bind = 0; bind < 3; ++bind) {
            const QFuture<void> done = session().bind();
            if (bind == 0)
                m_fakes.prompts->folderAnswer(books);
            QVERIFY(waitFor(done));
            QCOMPARE(session().phase(), BuildPhase::Kind::reviewing);
            // Back to idle, because a bind is refused while a review is open.
            session().dismissBuildSheet();
        }
        QCOMPARE(m_fakes.prompts->folderMessages.size(), 1);
        // The preferences give the chosen folder for the rest of the run even though their file
        // could not be written.
        QCOMPARE(preferences->destinationFolder(), books);
        QCOMPARE(m_fakes.prompts->told.size(), 1);
        QCOMPARE(m_fakes.prompts->told.first().first(), QStringLiteral("The Folder Will Not Be Remembered"));
        // The message carries the path as prepared by BreakableText, so the plain path has to go
        // through the same call before the search.
        QVERIFY2(m_fakes.prompts->told.first().last().contains(QStringLiteral("“%1”").arg(BreakableText::path(unwritable))),
                 qPrintable(m_fakes.prompts->told.first().last()));
    }

    void bindReviewsTheBookAndLogsTheIssues()
    {
        prepareBook();
        // Marks the current end of the log, so that the text read later holds only what this bind
        // wrote. It must therefore come before the bind.
        const LogTail log;
        QVERIFY(waitFor(session().bind()));
        const BindValidator::Report expected = BindValidator::validate(state().book(), QUrl::fromLocalFile(m_folder->path()));
        // A missing author and cover are listed as issues, yet they do not prevent the build.
        QVERIFY(expected.canBind());
        QCOMPARE(session().buildPhase(), BuildPhase{BuildPhase::Reviewing{expected}});
        const QString text = logOf(log);
        QVERIFY2(text.contains(QLatin1String("[INFO] Pre-flight: noAuthor\n")), qPrintable(text));
        QVERIFY(text.contains(QLatin1String("[INFO] Pre-flight: noCover\n")));
        QVERIFY(m_fakes.settings->chooserMessages.isEmpty());
    }

    // A language equal to the system's is treated as a default that detection may replace. A
    // different one, such as that from the tags, is kept even though the titles are German.
    void theLanguageIsDetectedOnlyWhileItIsTheDefault_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the system language") << BookMetadata::systemLanguageCode() << "deu";
        QTest::newRow("from the tags") << "fra" << "fra";
    }

    void theLanguageIsDetectedOnlyWhileItIsTheDefault()
    {
        QFETCH(QString, language);
        QFETCH(QString, expected);
        Audiobook book{BookMetadata(), {}, std::nullopt};
        book.metadata.title = QStringLiteral("Die Geschichte der deutschen Sprache und ihrer Dichter");
        book.metadata.language = language;
        for (const char *title : {"Erstes Kapitel: Wie die Wörter in unsere Bücher kamen",
                                  "Zweites Kapitel: Von den Brüdern Grimm und ihrem großen Wörterbuch"})
            book.chapters.append(chapter(QString::fromUtf8(title), ready()));
        state().setBook(book);
        m_fakes.settings->folder = QUrl::fromLocalFile(m_folder->path());
        const LogTail log;
        QVERIFY(waitFor(session().bind()));
        QCOMPARE(state().book().metadata.language, expected);
        // The log line is expected only when the language changes. On a German system the first
        // row starts with deu and ends with deu, so the line has to be absent.
        QCOMPARE(logOf(log).contains(QLatin1String("Language detected from titles: deu")), expected != language);
        QVERIFY(session().buildPhase().is(BuildPhase::Kind::reviewing));
    }

    // Each row breaks one condition and leaves the others met, so a refusal can be put down to
    // that condition.
    void startBuildNeedsABindableReview_data()
    {
        QTest::addColumn<bool>("errors");
        QTest::addColumn<bool>("tools");
        QTest::addColumn<bool>("folder");
        QTest::newRow("a report with errors") << true << true << true;
        QTest::newRow("no tools") << false << false << true;
        QTest::newRow("the folder is gone") << false << true << false;
    }

    void startBuildNeedsABindableReview()
    {
        QFETCH(bool, errors);
        QFETCH(bool, tools);
        QFETCH(bool, folder);
        if (!tools) {
            // The state takes its environment at construction, so the failing lookup has to be in
            // place before the state is made again.
            m_fakes.locateTools = []() -> FFmpegTools { throw FFmpegTools::LocateError(QStringLiteral("/x/ffmpeg")); };
            makeState();
        }
        prepareBook();
        BindValidator::Report report;
        if (errors)
            report.issues.append(BindValidator::Issue{BindValidator::Issue::TitleMissing{}});
        // The review is set without a bind, which lets the test pick the report. An empty one has
        // no errors, so only the missing tools or folder can hold the build back.
        session().setBuildPhase(BuildPhase{BuildPhase::Reviewing{report}});
        if (!folder)
            m_fakes.settings->folder.reset();
        QVERIFY(waitFor(session().startBuild()));
        // A refused start still finishes its future, but keeps the same review open, marks nothing
        // as running and hands the runner no book.
        QCOMPARE(session().buildPhase(), BuildPhase{BuildPhase::Reviewing{report}});
        QVERIFY(!session().hasBuildTask());
        QVERIFY(!session().buildActivity().isRunning());
        QVERIFY(m_fakes.runner->books.isEmpty());
    }

    void progressNeverGoesBack()
    {
        prepareBook();
        // A second gate in the other direction: the worker opens it when its three reports are
        // out, while m_gate holds the build open for the checks.
        auto reported = std::make_shared<Gate>();
        const QFuture<void> done = build([gate = m_gate, reported](const auto &report, std::stop_token stop) {
            report(progress(BuildProgress::Stage::encoding, 0.40, 1));
            report(progress(BuildProgress::Stage::encoding, 0.38, 1));
            report(progress(BuildProgress::Stage::finalizing, 0.40, 1));
            reported->open();
            // The wait gives false when a stop is requested, and the script then ends as a
            // cancelled build would.
            if (!gate->wait(stop))
                throw CancellationError();
            return BuildResult();
        });
        // The worker may have reported already, but no event has been processed since the start,
        // so the initial phase at 0 still stands.
        QCOMPARE(session().buildPhase(), BuildPhase{BuildPhase::Building{progress(BuildProgress::Stage::preparing, 0)}});
        QCOMPARE(session().buildStartedAt(), m_fakes.clock->time);
        QVERIFY(session().hasBuildTask());
        QVERIFY(session().buildActivity().isRunning());
        // Blocks this thread without processing events. Afterwards the three reports are queued
        // and none has been shown, so the listener connected next sees them from the first.
        QVERIFY(reported->wait());
        QSignalSpy phase(&session(), &BuildSession::buildPhaseChanged);
        QList<double> shown;
        connect(&session(), &BuildSession::buildPhaseChanged, this, [&] {
            if (const auto *building = std::get_if<BuildPhase::Building>(&session().buildPhase().value))
                shown.append(building->progress.fraction);
        });
        // Delivers the queued reports in order. 0.40 is shown, 0.38 is below it and is dropped,
        // and the finalizing report at 0.40 passes because an equal fraction is no step back.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(shown, (QList<double>{0.40, 0.40}));
        QCOMPARE(session().buildPhase(), BuildPhase{BuildPhase::Building{progress(BuildProgress::Stage::finalizing, 0.40, 1)}});
        m_gate->open();
        QVERIFY(waitFor(done));
    }

    void aCancelledBuildReturnsToTheEditor()
    {
        prepareBook();
        const Audiobook book = state().book();
        const LogTail log;
        QSignalSpy succeeded(&session(), &BuildSession::wasBoundChanged);
        // This script ends only through its stop token, so the build cannot finish before the
        // cancel.
        const QFuture<void> done = build(untilStopped());
        session().cancelBuild();
        QVERIFY(waitFor(done));
        QCOMPARE(session().phase(), BuildPhase::Kind::idle);
        // A cancel discards the build, not the user's work: the book is the same as before the
        // start.
        QCOMPARE(state().book(), book);
        QVERIFY(!session().hasBuildTask());
        QVERIFY(!session().wasBound());
        QVERIFY(!session().buildActivity().isRunning());
        const QString text = logOf(log);
        QVERIFY(text.contains(QLatin1String("[INFO] Build cancelled by the user\n")));
        QVERIFY(!text.contains(QLatin1String("Build failed")));

        // A report that a reading thread of that build sends late changes nothing.
        QSignalSpy phase(&session(), &BuildSession::buildPhaseChanged);
        m_fakes.runner->handler(0)(progress(BuildProgress::Stage::encoding, 0.9));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(phase.count(), 0);
        QCOMPARE(session().phase(), BuildPhase::Kind::idle);
    }

    void aReportOfAnEarlierBuildIsDropped()
    {
        prepareBook();
        const QFuture<void> first = build(untilStopped());
        session().cancelBuild();
        QVERIFY(waitFor(first));
        const QFuture<void> second = build(afterGate(m_gate, resultIn(m_folder->path())));
        QVERIFY(session().buildPhase().is(BuildPhase::Kind::building));

        // The session is building again, so a check of the phase alone would let this old report
        // through. Had it been accepted, 0.9 would be shown in place of the initial 0.
        m_fakes.runner->handler(0)(progress(BuildProgress::Stage::encoding, 0.9));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(session().buildPhase(), BuildPhase{BuildPhase::Building{progress(BuildProgress::Stage::preparing, 0)}});
        // The current build's own handler still works, which shows that the drop concerns the
        // older build and not reports in general.
        m_fakes.runner->handler(1)(progress(BuildProgress::Stage::encoding, 0.5));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(session().buildPhase(), BuildPhase{BuildPhase::Building{progress(BuildProgress::Stage::encoding, 0.5)}});
        m_gate->open();
        QVERIFY(waitFor(second));
    }

    void aSuccessfulBuildShowsItsResult()
    {
        prepareBook();
        int succeeded = 0;
        // Counts the calls, since the hook has to run once for the build and not again for the new
        // audiobook at the end.
        session().setOnBuildSucceeded([&] {
            ++succeeded;
            // The hook runs before the result card appears.
            QVERIFY(session().buildPhase().is(BuildPhase::Kind::building));
        });
        const Audiobook book = state().book();
        const LogTail log;
        const QFuture<void> done = successfulBuild();
        QVERIFY(!done.isFinished());
        m_gate->open();
        QVERIFY(waitFor(done));
        QCOMPARE(succeeded, 1);
        QCOMPARE(session().buildPhase(), BuildPhase{BuildPhase::Finished{resultIn(m_folder->path())}});
        // The runner gets one book, equal to the one in the editor when the build started.
        QCOMPARE(m_fakes.runner->books, QList<Audiobook>{book});
        QVERIFY(session().wasBound());
        QVERIFY(!session().hasBuildTask());
        QVERIFY(!session().buildActivity().isRunning());
        // No library target is set here, so the status stays at its default, no request is made
        // and the log mentions no hand-off, neither added nor failed.
        QCOMPARE(session().libraryStatus(), LibraryStatus());
        QVERIFY(m_fakes.library->requests.isEmpty());
        QVERIFY(!logOf(log).contains(QLatin1String("Added to ")));
        QVERIFY(!logOf(log).contains(QLatin1String("Could not add to ")));

        // Nothing changed since: a new book needs no question.
        QVERIFY(waitFor(state().newAudiobook()));
        QCOMPARE(m_fakes.prompts->newBookQuestions, 0);
        QCOMPARE(state().book(), Audiobook());
        QCOMPARE(succeeded, 1);
    }

    void theActivityEndsBeforeTheOutcomeReachesTheMainThread()
    {
        prepareBook();
        const QFuture<void> done = successfulBuild();
        // The worker can now finish, but its outcome needs the event loop to reach the session.
        // The activity therefore ends while the phase still says building, and only the later
        // waitFor brings the finished phase. A caller blocking the main thread could not wait for
        // the phase instead.
        m_gate->open();
        // No event loop runs here, as in the quit path.
        QVERIFY(session().buildActivity().waitIdle(BuildActivity::Clock::now() + std::chrono::seconds(8)));
        QVERIFY(session().buildPhase().is(BuildPhase::Kind::building));
        QVERIFY(waitFor(done));
        QVERIFY(session().buildPhase().is(BuildPhase::Kind::finished));
    }

    void aFailedBuildShowsTheFailure()
    {
        prepareBook();
        const LogTail log;
        const BuildError error = BuildError::encodingFailed(QStringLiteral("encoder log tail"));
        // The error is thrown on the worker thread and has to reach the session as a failed phase,
        // not escape from the future.
        const QFuture<void> done = build([error](const auto &, std::stop_token) -> BuildResult { throw error; });
        QVERIFY(waitFor(done));
        // The expected failure is made from the same error and output folder, so the check covers
        // what the session passes on. The encoder's log tail ends up in the details.
        const BuildFailure failure = BuildFailure::from(error, QUrl::fromLocalFile(m_folder->path()));
        QCOMPARE(session().buildPhase(), BuildPhase{BuildPhase::Failed{failure}});
        QCOMPARE(failure.details, QStringLiteral("encoder log tail"));
        QVERIFY(!session().wasBound());
        QVERIFY(logOf(log).contains(QLatin1String("[ERROR] Build failed: ")));
        session().dismissBuildSheet();
        QCOMPARE(session().phase(), BuildPhase::Kind::idle);
    }

    void theFinishedBookGoesToTheLibrary_data()
    {
        QTest::addColumn<LibraryTarget>("target");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("description");
        QTest::addColumn<LibraryStatus>("expected");
        QTest::addColumn<QString>("logged");
        QTest::newRow("player") << LibraryTarget::appleBooks << QString() << QString()
                                << LibraryStatus{LibraryStatus::Added{LibraryTarget::appleBooks}}
                                << "[INFO] Added to appleBooks: ";
        // The two texts go to different places: the sentence for the user into the status, the
        // short description into the log.
        QTest::newRow("music library refused")
            << LibraryTarget::music << "Marlowen is not allowed to write to the music library folder." << "notPermitted"
            << LibraryStatus{LibraryStatus::Failed{LibraryTarget::music,
                                                   "Marlowen is not allowed to write to the music library folder."}}
            << "[WARN] Could not add to music: notPermitted\n";
    }

    void theFinishedBookGoesToTheLibrary()
    {
        QFETCH(LibraryTarget, target);
        QFETCH(QString, failure);
        QFETCH(QString, description);
        QFETCH(LibraryStatus, expected);
        QFETCH(QString, logged);
        prepareBook();
        m_fakes.settings->target = target;
        const LogTail log;
        const QFuture<void> done = successfulBuild();
        m_gate->open();
        // Making the spy after opening the gate loses no signal, because the outcome is handled on
        // this thread and waits until status.wait() runs the event loop.
        QSignalSpy status(&session(), &BuildSession::libraryStatusChanged);
        QVERIFY(status.wait());
        QCOMPARE(session().libraryStatus(), LibraryStatus{LibraryStatus::Adding{target}});
        QVERIFY(session().buildPhase().is(BuildPhase::Kind::finished));
        // The result card is already up, but the task and its future last until the library has
        // answered.
        QVERIFY(session().hasBuildTask());
        QCOMPARE(m_fakes.library->requests.size(), 1);
        QCOMPARE(m_fakes.library->requests.first().file, resultIn(m_folder->path()).outputURL);
        QCOMPARE(m_fakes.library->requests.first().target, target);
        QVERIFY(!done.isFinished());

        using Failure = AppEnvironment::Library::Failure;
        // An empty failure text in the table stands for success and is answered with no failure at
        // all.
        m_fakes.library->requests.first().answer(failure.isEmpty() ? std::nullopt
                                                                   : std::optional(Failure{failure, description}));
        QVERIFY(waitFor(done));
        QCOMPARE(session().libraryStatus(), expected);
        QVERIFY(!session().hasBuildTask());
        QVERIFY2(logOf(log).contains(logged), qPrintable(logOf(log)));

        // A new book clears the status with the result card.
        QVERIFY(waitFor(state().newAudiobook()));
        QCOMPARE(session().libraryStatus(), LibraryStatus());
    }

    void doneDuringTheHandOffThenALateAnswer_data()
    {
        QTest::addColumn<bool>("bindAgain");
        QTest::addColumn<LibraryStatus>("expected");
        // Closing the result card does not cancel the hand-off, so its answer still sets the
        // status.
        QTest::newRow("only done") << false << LibraryStatus{LibraryStatus::Added{LibraryTarget::appleBooks}};
        // Once a new bind has begun, the status belongs to the next build. The answer for the old
        // book must not show up there, though the log still records it.
        QTest::newRow("done, then bind") << true << LibraryStatus();
    }

    void doneDuringTheHandOffThenALateAnswer()
    {
        QFETCH(bool, bindAgain);
        QFETCH(LibraryStatus, expected);
        prepareBook();
        m_fakes.settings->target = LibraryTarget::appleBooks;
        const LogTail log;
        const QFuture<void> done = successfulBuild();
        m_gate->open();
        QSignalSpy status(&session(), &BuildSession::libraryStatusChanged);
        QVERIFY(status.wait());
        session().dismissBuildSheet();
        QCOMPARE(session().phase(), BuildPhase::Kind::idle);
        if (bindAgain) {
            QVERIFY(waitFor(session().bind()));
            QVERIFY(session().buildPhase().is(BuildPhase::Kind::reviewing));
        }
        // The answer comes only after the card was closed and, in the second row, after the new
        // review has opened.
        m_fakes.library->requests.first().answer(std::nullopt);
        QVERIFY(waitFor(done));
        QCOMPARE(session().libraryStatus(), expected);
        QVERIFY(logOf(log).contains(QLatin1String("[INFO] Added to appleBooks: ")));
    }

    void aSlowHandOffLeavesTheNextBuildsHandle()
    {
        prepareBook();
        m_fakes.settings->target = LibraryTarget::appleBooks;
        const QFuture<void> first = successfulBuild();
        m_gate->open();
        QSignalSpy status(&session(), &BuildSession::libraryStatusChanged);
        QVERIFY(status.wait());
        session().dismissBuildSheet();
        // Starts while the first build still waits for the library, so two builds are unfinished
        // at once and only the second may own the session's task.
        const QFuture<void> second = build(untilStopped());
        QVERIFY(session().buildPhase().is(BuildPhase::Kind::building));

        m_fakes.library->requests.first().answer(std::nullopt);
        QVERIFY(waitFor(first));
        // The end of the first build must leave the second one's handle alone. If it cleared it,
        // the session would look idle in hasBuildTask while a build runs.
        QVERIFY(session().hasBuildTask());
        QVERIFY(session().buildPhase().is(BuildPhase::Kind::building));
        session().cancelBuild();
        QVERIFY(waitFor(second));
        QCOMPARE(session().phase(), BuildPhase::Kind::idle);
        QVERIFY(!session().hasBuildTask());
    }

    void anEditDuringTheBuildMakesNewAudiobookAsk()
    {
        prepareBook();
        const QFuture<void> done = successfulBuild();
        // The build works on the book as it was at the start, so this edit is in no finished file.
        // That is why a new audiobook asks here although wasBound is true, while an unchanged book
        // is replaced without a question.
        state().details()->setValue(BookDetails::Key::title, QStringLiteral("Dune Messiah"));
        m_gate->open();
        QVERIFY(waitFor(done));
        QVERIFY(session().wasBound());
        const QFuture<void> asked = state().newAudiobook();
        QCOMPARE(m_fakes.prompts->newBookQuestions, 1);
        QCOMPARE(state().book().metadata.title, QStringLiteral("Dune Messiah"));
        // Declining keeps everything in place, including the result card.
        m_fakes.prompts->newBookAnswer(false);
        QVERIFY(waitFor(asked));
        QVERIFY(session().buildPhase().is(BuildPhase::Kind::finished));
    }

    void dismissIsIgnoredWhileBuilding()
    {
        prepareBook();
        const QFuture<void> done = build(untilStopped());
        session().dismissBuildSheet();
        QVERIFY(session().buildPhase().is(BuildPhase::Kind::building));
        // The request finishes at once without a question. A question here could lead to the book
        // being replaced under the running build.
        QVERIFY(waitFor(state().newAudiobook()));
        QCOMPARE(m_fakes.prompts->newBookQuestions, 0);
        QVERIFY(session().buildPhase().is(BuildPhase::Kind::building));
        session().cancelBuild();
        QVERIFY(waitFor(done));
    }

    void destroyingTheStateStopsTheBuild()
    {
        prepareBook();
        const QFuture<void> done = build(untilStopped());
        QVERIFY(session().buildActivity().isRunning());
        // The script ends only on a stop request, so destruction has to send one. No event loop
        // runs before the next check, so the future must be finished by the time the destructor
        // returns.
        m_state.reset();
        QVERIFY(done.isFinished());
    }
};

QTEST_GUILESS_MAIN(BuildSessionTest)
#include "BuildSessionTest.moc"
