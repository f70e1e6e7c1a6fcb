#include "EditingFakes.h"

#include "entry/AppDelegate.h"
#include "ScratchPreferences.h"
#include "support/SupportStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace EditingFakes;
using AppFakes::LogTail;
using AppFakes::logSince;
using AppFakes::waitFor;

class AppDelegateTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    EditingFakes::Environment m_fakes;
    // Declared before the store, which is built from it, so that it is destroyed after the store.
    std::unique_ptr<ScratchPreferences> m_preferences;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<SupportStore> m_support;

    // Files named out of natural order; the import keeps the given order while sorting is off.
    QString file(const QString &name) const { return m_folder.filePath(name); }

    // The chapters' files in book order.
    QStringList chapterFiles() const
    {
        QStringList paths;
        for (const Chapter &chapter : m_state->book().chapters)
            paths.append(chapter.sourceURL.toLocalFile());
        return paths;
    }

    // Counts the summary lines of imports, which the tests take as the number of import calls. The
    // bracket closes the log's level tag, so the word Import elsewhere in a line does not count.
    static qsizetype imports(const QString &log) { return log.count(QLatin1String("] Import: ")); }

private Q_SLOTS:
    void initTestCase()
    {
        for (const QString &name : {QStringLiteral("c.mp3"), QStringLiteral("a.mp3"), QStringLiteral("b.mp3")})
            QVERIFY(TestSupport::writeFileContents(file(name), "not really audio"));
    }

    void init()
    {
        m_fakes = EditingFakes::Environment();
        m_fakes.settings->sort = false;
        // Replacing the preferences is possible here because cleanup() has already dropped the
        // store built from the previous ones.
        m_preferences = std::make_unique<ScratchPreferences>();
        m_state = std::make_unique<AppState>(m_fakes.make());
        m_support = std::make_unique<SupportStore>(SupportStore::Channel::stripe, *m_preferences);
    }

    void cleanup()
    {
        // The delegates are locals of the tests, so they are gone before the state and the store
        // whose plain pointers attach() was given.
        m_state.reset();
        m_support.reset();
    }

    void filesOpenedBeforeAttachAreAddedInOneCallInOrder()
    {
        AppDelegate delegate;
        // The middle entry is a file URL and the others are plain paths, so both forms go through
        // the same queue.
        const QStringList opened = {file("c.mp3"), QUrl::fromLocalFile(file("a.mp3")).toString(), file("b.mp3")};
        // Two calls, with two files and then one, so that the single import expected later shows
        // that they were joined.
        QVERIFY(waitFor(delegate.open(opened.mid(0, 2))));
        QVERIFY(waitFor(delegate.open(opened.mid(2))));
        // What waits is kept as the text handed in: the URL is not yet turned into a path.
        QCOMPARE(delegate.pendingURLs(), opened);
        QVERIFY(m_state->book().chapters.isEmpty());

        const LogTail log;
        QVERIFY(waitFor(delegate.attach(m_state.get(), m_support.get())));
        QVERIFY(delegate.pendingURLs().isEmpty());
        QCOMPARE(chapterFiles(), QStringList({file("c.mp3"), file("a.mp3"), file("b.mp3")}));
        const QString text = logSince(log);
        QCOMPARE(imports(text), 1);
        QVERIFY(text.contains(QLatin1String("] Import: 3 added,")));

        // A second attach, with nothing waiting, imports nothing again.
        const LogTail again;
        QVERIFY(waitFor(delegate.attach(m_state.get(), m_support.get())));
        QCOMPARE(m_state->book().chapters.size(), 3);
        QCOMPARE(imports(logSince(again)), 0);
    }

    void supportConfirmation_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("confirms");
        QTest::newRow("own host") << "marlowen://supported" << true;
        QTest::newRow("own host with a path") << "marlowen://supported/x" << true;
        // User, port, query and fragment do not matter; the host alone decides.
        QTest::newRow("own host with user and port") << "marlowen://me@supported:80?q#f" << true;
        QTest::newRow("another host") << "marlowen://other" << false;
        // Without the two slashes there is no host, and the word is only a path.
        QTest::newRow("the word as the path") << "marlowen:supported" << false;
        QTest::newRow("no host") << "marlowen:///supported" << false;
        // This row and the two after it would name the same link once case is folded or %73 is
        // decoded to "s". They must not confirm, so the comparison has to be made on the text as
        // it was handed in.
        QTest::newRow("scheme in capitals") << "Marlowen://supported" << false;
        QTest::newRow("host in capitals") << "marlowen://Supported" << false;
        QTest::newRow("host percent-encoded") << "marlowen://%73upported" << false;
    }

    void supportConfirmation()
    {
        QFETCH(QString, url);
        QFETCH(bool, confirms);
        AppDelegate delegate;
        QVERIFY(waitFor(delegate.attach(m_state.get(), m_support.get())));
        // The spies start after attach(), so they count only what opening the link changes.
        QSignalSpy supporter(m_support.get(), &SupportStore::isSupporterChanged);
        QSignalSpy thanks(m_support.get(), &SupportStore::showsThanksChanged);
        const LogTail log;

        QVERIFY(waitFor(delegate.open({url})));
        const QString text = logSince(log);
        QCOMPARE(m_support->isSupporter(), confirms);
        QCOMPARE(m_support->showsThanks(), confirms);
        // A second reader on the same file shows that the flag was written out and is not merely
        // held in memory.
        const Preferences reread(settingsFile(m_preferences->filePath()));
        QCOMPARE(reread.boolValue(Preferences::Key::isSupporter), confirms);
        QCOMPARE(supporter.count(), confirms ? 1 : 0);
        QCOMPARE(thanks.count(), confirms ? 1 : 0);
        // One line after its time stamp, or nothing.
        QCOMPARE(text.section(u' ', 1),
                 confirms ? QStringLiteral("[INFO] Support payment confirmed by the website\n") : QString());
        // This holds for the rows that do not confirm as well: a link of the application's own
        // scheme never falls through to the import, where it would count as a file.
        QCOMPARE(imports(text), 0);
        QCOMPARE(m_fakes.beep->count, 0);
        QVERIFY(m_state->book().chapters.isEmpty());

        // Confirming again changes nothing that is watched.
        QVERIFY(waitFor(delegate.open({url})));
        QCOMPARE(supporter.count(), confirms ? 1 : 0);
        QCOMPARE(thanks.count(), confirms ? 1 : 0);
    }

    void aConfirmationAmongFilesMarksTheSupporterAndAddsTheFilesInOneCall()
    {
        AppDelegate delegate;
        QVERIFY(waitFor(delegate.attach(m_state.get(), m_support.get())));
        const LogTail log;
        QVERIFY(waitFor(delegate.open({file("b.mp3"), QStringLiteral("marlowen://supported"), file("a.mp3")})));
        QVERIFY(m_support->isSupporter());
        QVERIFY(m_support->showsThanks());
        // The link is taken out from between the two files, which keep their order.
        QCOMPARE(chapterFiles(), QStringList({file("b.mp3"), file("a.mp3")}));
        const QString text = logSince(log);
        QCOMPARE(imports(text), 1);
        // The confirmation is dealt with before the import, although a file stands ahead of it in
        // the list.
        QVERIFY(text.indexOf(QLatin1String("Support payment confirmed")) < text.indexOf(QLatin1String("] Import: 2 added,")));
    }

    void urlsOfOtherSchemesGoToTheImport()
    {
        AppDelegate delegate;
        QVERIFY(waitFor(delegate.attach(m_state.get(), m_support.get())));
        const LogTail log;
        // The path says "supported", but the scheme is not the application's own, so nothing is
        // confirmed. The address is not counted under "not audio" either.
        QVERIFY(waitFor(delegate.open({QStringLiteral("https://marlowen.example/supported"), file("a.mp3")})));
        const QString text = logSince(log);
        QCOMPARE(imports(text), 1);
        QVERIFY(text.contains(QLatin1String("] Import: 1 added, 0 not audio,")));
        QVERIFY(!m_support->isSupporter());
    }

    void localFileURLsAreImported_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("no host") << "file://";
        QTest::newRow("localhost") << "file://localhost";
        QTest::newRow("localhost in capitals") << "file://LocalHost";
    }

    void localFileURLsAreImported()
    {
        QFETCH(QString, prefix);
        AppDelegate delegate;
        QVERIFY(waitFor(delegate.attach(m_state.get(), m_support.get())));
        QVERIFY(waitFor(delegate.open({prefix + QUrl::fromLocalFile(file("a.mp3")).path(QUrl::FullyEncoded)})));
        QCOMPARE(chapterFiles(), QStringList({file("a.mp3")}));
    }

    // The system reads a path only up to a NUL: whatever form it is handed in, such a path is left
    // out with a line in the log that names it, and never opens the file its text names up to there.
    void aPathWithANulIsLeftOutAndLogged_data()
    {
        QTest::addColumn<QString>("text");
        const QString nul(QChar(0));
        const QString encoded = QUrl::fromLocalFile(file("a.mp3")).toString(QUrl::FullyEncoded);
        // Cut off at the NUL, this text names a.mp3, which exists. Code that passed it on
        // unchecked would import that file, and the comparison of chapters would show it.
        QTest::newRow("path") << file("a.mp3") + nul + QStringLiteral("/b.mp3");
        QTest::newRow("file URL") << QStringLiteral("file://") + file("a.mp3") + nul;
        QTest::newRow("encoded file URL") << encoded + QStringLiteral("%00/b.mp3");
        QTest::newRow("relative path") << QStringLiteral("a.mp3") + nul + QStringLiteral("/b.mp3");
        QTest::newRow("in the scheme") << QStringLiteral("fi") + nul + QStringLiteral("le://") + file("a.mp3");
        QTest::newRow("in the host") << QStringLiteral("file://ho") + nul + QStringLiteral("st") + file("a.mp3");
        QTest::newRow("encoded in the host") << QStringLiteral("file://ho%00st") + file("a.mp3");
    }

    void aPathWithANulIsLeftOutAndLogged()
    {
        QFETCH(QString, text);
        AppDelegate delegate;
        QVERIFY(waitFor(delegate.attach(m_state.get(), m_support.get())));
        const LogTail log;
        // The good file after the bad text shows that one refused entry does not stop the rest.
        QVERIFY(waitFor(delegate.open({text, file("c.mp3")})));
        QCOMPARE(chapterFiles(), QStringList({file("c.mp3")}));
        const QString logged = logSince(log);
        QString named = text;
        // A real NUL is logged as the four characters \x00. The rows with %00 contain no NUL
        // character, so they are expected in the log just as they were handed in.
        named.replace(QChar(0), QStringLiteral("\\x00"));
        QVERIFY2(logged.contains(QStringLiteral("Cannot import ") + named), qPrintable(logged));
    }

    void theBuildHookCountsSuccessfulBuildsWhileTheStoreLives()
    {
        AppDelegate delegate;
        QVERIFY(waitFor(delegate.attach(m_state.get(), m_support.get())));
        // The hook is the state's: reach it the way a finished build does.
        const qint64 before = m_preferences->integerValue(Preferences::Key::successfulBuilds);
        // The first pair of parentheses fetches the hook and the second runs it.
        m_state->buildSession()->onBuildSucceeded()();
        QCOMPARE(m_preferences->integerValue(Preferences::Key::successfulBuilds), before + 1);
        // The state and the delegate outlive the store here. The hook is still set, so it must
        // notice that the store is gone and leave the count at before + 1.
        m_support.reset();
        m_state->buildSession()->onBuildSucceeded()();
        QCOMPARE(m_preferences->integerValue(Preferences::Key::successfulBuilds), before + 1);
    }
};

QTEST_MAIN(AppDelegateTest)
#include "AppDelegateTest.moc"
