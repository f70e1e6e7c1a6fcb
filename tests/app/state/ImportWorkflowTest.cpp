#include "EditingFakes.h"
#include "state/CoverWorkflow.h"
#include "state/ImportWorkflow.h"
#include "model/AudioAnalysisError.h"

#include <QTemporaryDir>
#include <QTest>

using namespace EditingFakes;
using AppFakes::waitFor;

namespace {

// The book the workflow works on, noting each change it makes.
struct Book : ImportWorkflow::Book, CoverWorkflow::Book
{
    Audiobook current;
    QStringList changes;

    const Audiobook &book() const override { return current; }
    void addChapters(const QList<Chapter> &chapters, const std::optional<QString> &) override
    {
        current.chapters.append(chapters);
        changes.append(QStringLiteral("add"));
    }
    void setAnalysis(const QList<QUuid> &, const Chapter::Analysis &) override { changes.append(QStringLiteral("analysis")); }
    void replaceChapter(const QUuid &, const QList<Chapter> &) override { changes.append(QStringLiteral("replace")); }
    void fillEmptyDetails(const BookMetadata &) override { changes.append(QStringLiteral("details")); }
    void acceptCover(const Cover &, const QString &) override { changes.append(QStringLiteral("cover")); }
    void showCoverError(const QString &) override { changes.append(QStringLiteral("cover error")); }
};

// An analysis that holds its batch until released, then hands over a failure for every file at
// once and tells that it has.
struct HeldAnalyzer : AppEnvironment::Analyzer
{
    std::atomic<int> batches = 0;
    std::shared_ptr<Gate> release = std::make_shared<Gate>();
    std::shared_ptr<Gate> handedOver = std::make_shared<Gate>();

    void analyze(const FFmpegTools &, const QList<QUrl> &files, int, const AudioAnalyzer::ResultHandler &onResult,
                 std::stop_token) override
    {
        ++batches;
        release->wait();
        for (const QUrl &file : files)
            onResult(file, AudioAnalysisError::noAudioStream());
        handedOver->open();
    }
};

// A scan that finds the files it was made with, whatever it is handed, and notes what that was.
struct ListedScanner : AppEnvironment::FolderScanner
{
    FileScanner::Result found;
    QList<QList<QUrl>> handed;

    FileScanner::Result scan(const QList<QUrl> &urls, std::stop_token) override
    {
        handed.append(urls);
        return found;
    }
};

} // namespace

class ImportWorkflowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    QList<QUrl> m_files;

private Q_SLOTS:
    void initTestCase()
    {
        for (const QString &name : {QStringLiteral("01.wav"), QStringLiteral("02.wav")}) {
            const QString path = m_folder.filePath(name);
            QString error;
            QVERIFY2(TestSupport::makeSine(path, 0.2, {}, &error), qPrintable(error));
            m_files.append(QUrl::fromLocalFile(path));
        }
    }

    // Results already on their way to the main thread when the book is replaced reach nothing.
    void resultsOfAnEarlierBookAreDropped_data()
    {
        QTest::addColumn<bool>("startOver");
        QTest::addColumn<QStringList>("changes");
        QTest::newRow("same book") << false << QStringList({"add", "analysis", "analysis"});
        QTest::newRow("a new book meanwhile") << true << QStringList({"add"});
    }

    void resultsOfAnEarlierBookAreDropped()
    {
        QFETCH(bool, startOver);
        QFETCH(QStringList, changes);
        EditingFakes::Environment fakes;
        auto analyzer = std::make_shared<HeldAnalyzer>();
        fakes.analyzer = analyzer;
        Book book;
        CoverWorkflow covers(fakes.make(), book);
        ImportWorkflow workflow(fakes.make(), std::make_shared<const FFmpegTools>(TestSupport::tools()), book, covers);

        const QFuture<void> import = workflow.import(m_files);
        QTRY_COMPARE_WITH_TIMEOUT(analyzer->batches.load(), 1, 30000);
        analyzer->release->open();
        // Without the event loop: the results wait in its queue.
        analyzer->handedOver->wait();
        if (startOver) {
            workflow.startOver();
            book.current = Audiobook();
        }
        QVERIFY(waitFor(import));
        QCOMPARE(book.changes, changes);
    }

    // What a drop names reaches the book only as the environment's scan lists it.
    void aDropIsReadThroughTheEnvironment()
    {
        EditingFakes::Environment fakes;
        auto scanner = std::make_shared<ListedScanner>();
        scanner->found.audioFiles = {m_files.at(1)};
        fakes.scanner = scanner;
        Book book;
        CoverWorkflow covers(fakes.make(), book);
        ImportWorkflow workflow(fakes.make(), std::make_shared<const FFmpegTools>(TestSupport::tools()), book, covers);

        const QUrl folder = QUrl::fromLocalFile(m_folder.path());
        QVERIFY(waitFor(workflow.import({folder})));
        QCOMPARE(scanner->handed, QList<QList<QUrl>>({{folder}}));
        QCOMPARE(book.current.chapters.size(), 1);
        QCOMPARE(book.current.chapters.first().sourceURL, m_files.at(1));
    }
};

QTEST_GUILESS_MAIN(ImportWorkflowTest)
#include "ImportWorkflowTest.moc"
