/*
 * Checks what validate() reports for a book and a destination folder: the list of issues in a
 * fixed order, the planned output file, and whether binding may go ahead. Each test starts from a
 * book that raises no issue, spoils one or two things and compares the whole issue list, so an
 * extra issue fails as surely as an absent one. Source files and destinations are real entries in
 * a temporary folder, because the validator's answers depend on what is on disk. init() must run
 * first, since the path helpers all dereference that folder.
 */
#include "TestSupport.h"
#include "plan/BindValidator.h"
#include "model/TextRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

// Lets Issue, and through it QList<Issue>, travel as a test data column; coverSize_data() stores
// its expected issues that way.
Q_DECLARE_METATYPE(BindValidator::Issue)

class BindValidatorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void emptyBookListsItsIssuesInOrder();
    void warningsAloneCanBind();
    void eachSourceFileIsJudgedOnceAtItsFirstChapter();
    void pendingChapterOfADeletedFile();
    void unreadableSourceFile();
    void destinationMustBeAFolder_data();
    void destinationMustBeAFolder();
    void destinationNotWritable();
    void plannedOutputSkipsTakenNames();
    void coverSize_data();
    void coverSize();

private:
    QString path(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    QUrl existingFile(const QString &name);
    QUrl folder() const { return QUrl::fromLocalFile(m_dir->path()); }

    // Replaced by init() before each test function and each data row, so files written by one case
    // never take names or paths in the next. Dropping the old object deletes its folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

using namespace BindValidator;

// Without an analysis argument the chapter counts as still pending. Each call makes a new id, so
// several chapters of one file stay distinct, and the empty last member means the chapter spans
// the whole file rather than a segment.
Chapter chapter(const QUrl &url, Chapter::Analysis analysis = {})
{
    return Chapter{QUuid::createUuid(), url, TextRules::lastPathComponent(url), analysis, std::nullopt};
}

Chapter::Analysis ready(const QUrl &url)
{
    return {Chapter::Analysis::Ready{AudioFileInfo(url, 60, AudioFormat{AudioFormat::Mp3{}}, QStringLiteral("mp3"),
                                                   std::nullopt, 44100, 2, 128000, {}, false, {})}};
}

Chapter::Analysis failed()
{
    return {Chapter::Analysis::Failed{QStringLiteral("The file could not be read.")}};
}

// A book with nothing to complain about but what a test takes away.
Audiobook goodBook(const QUrl &file)
{
    Audiobook book;
    book.metadata.title = QStringLiteral("Book");
    book.metadata.author = QStringLiteral("Jane Writer");
    book.chapters = {chapter(file, ready(file))};
    // The bytes are no real image; the cover is judged by the width and height stored beside them,
    // here well above the 600 limit.
    book.cover = Cover{QByteArray("jpeg"), 1400, 1400};
    return book;
}

} // namespace

void BindValidatorTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QUrl BindValidatorTest::existingFile(const QString &name)
{
    // Aborts with qFatal because QVERIFY leaves a function with a plain return, which does not
    // compile in one that returns a value.
    if (!TestSupport::writeFileContents(path(name), "audio"))
        qFatal("cannot write the fixture %s", qPrintable(name));
    return QUrl::fromLocalFile(path(name));
}

void BindValidatorTest::emptyBookListsItsIssuesInOrder()
{
    Audiobook book;
    // A title made only of white space, including the Unicode em space U+2003, must count as
    // missing.
    book.metadata.title = QStringLiteral(" \t\n\u2003");
    const Report report = validate(book, folder());
    QCOMPARE(report.issues, (QList<Issue>{{Issue::NoChapters{}}, {Issue::TitleMissing{}}, {Issue::NoAuthor{}},
                                          {Issue::NoCover{}}}));
    // An output is planned even though the book cannot be bound: the folder is usable, and a
    // fallback name stands in for the title.
    QCOMPARE(report.plannedOutput, QUrl::fromLocalFile(path(QStringLiteral("Audiobook.m4b"))));
    QVERIFY(!report.canBind());
}

void BindValidatorTest::warningsAloneCanBind()
{
    Audiobook book = goodBook(existingFile(QStringLiteral("01.mp3")));
    QCOMPARE(validate(book, folder()).issues, QList<Issue>{});
    QVERIFY(validate(book, folder()).canBind());

    // A blank author is treated like an absent one, and 500 pixels is under the cover limit. Both
    // are warnings, so canBind() stays true.
    book.metadata.author = QStringLiteral("  ");
    book.cover = Cover{QByteArray("jpeg"), 500, 500};
    const Report report = validate(book, folder());
    QCOMPARE(report.issues, (QList<Issue>{{Issue::NoAuthor{}}, {Issue::LowResolutionCover{500}}}));
    QVERIFY(report.canBind());
    QCOMPARE(report.plannedOutput, QUrl::fromLocalFile(path(QStringLiteral("Book.m4b"))));
}

void BindValidatorTest::eachSourceFileIsJudgedOnceAtItsFirstChapter()
{
    const QUrl gone = QUrl::fromLocalFile(path(QStringLiteral("gone.mp3")));
    const QUrl broken = existingFile(QStringLiteral("broken.mp3"));
    const QUrl fine = existingFile(QStringLiteral("fine.mp3"));
    Audiobook book = goodBook(fine);
    // Three chapters cut from one deleted file; a file whose analysis failed, then a later chapter
    // of it that is ready.
    book.chapters = {chapter(gone, ready(gone)), chapter(fine, ready(fine)), chapter(gone, ready(gone)),
                     chapter(broken, failed()), chapter(gone, ready(gone)), chapter(broken, ready(broken))};
    const Report report = validate(book, folder());
    // Six chapters give two issues. gone.mp3 is reported at index 0 and not again at 2 and 4;
    // broken.mp3 is reported at index 3, and its ready chapter at index 5 does not take that back.
    QCOMPARE(report.issues, (QList<Issue>{{Issue::MissingFile{QStringLiteral("gone.mp3")}},
                                          {Issue::UnreadableFile{QStringLiteral("broken.mp3")}}}));
    QVERIFY(!report.canBind());
}

void BindValidatorTest::pendingChapterOfADeletedFile()
{
    const QUrl gone = QUrl::fromLocalFile(path(QStringLiteral("gone.mp3")));
    Audiobook book = goodBook(gone);
    book.chapters = {chapter(gone)};
    // A pending analysis does not hide the absent file: both are reported, the pending one first.
    QCOMPARE(validate(book, folder()).issues,
             (QList<Issue>{{Issue::AnalysisPending{}}, {Issue::MissingFile{QStringLiteral("gone.mp3")}}}));
}

void BindValidatorTest::unreadableSourceFile()
{
    // Permission bits do not stop root, so the case cannot be set up under that user.
    if (::geteuid() == 0)
        QSKIP("root reads every file");
    const QUrl locked = existingFile(QStringLiteral("locked.mp3"));
    // The file exists but its owner may only write it. It is expected as MissingFile even though
    // its chapter's analysis is ready.
    QVERIFY(QFile::setPermissions(path(QStringLiteral("locked.mp3")), QFileDevice::WriteOwner));
    QCOMPARE(validate(goodBook(locked), folder()).issues,
             QList<Issue>{{Issue::MissingFile{QStringLiteral("locked.mp3")}}});
}

void BindValidatorTest::destinationMustBeAFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("regular file") << QStringLiteral("out.txt");
    QTest::newRow("nothing there") << QStringLiteral("no such folder");
}

void BindValidatorTest::destinationMustBeAFolder()
{
    QFETCH(QString, name);
    QVERIFY(TestSupport::writeFileContents(path(QStringLiteral("out.txt")), "text"));
    const Audiobook book = goodBook(existingFile(QStringLiteral("01.mp3")));
    const Report report = validate(book, QUrl::fromLocalFile(path(name)));
    // The issue carries the local path, not the URL, and with no usable folder there is no planned
    // output at all.
    QCOMPARE(report.issues, QList<Issue>{{Issue::DestinationMissing{path(name)}}});
    QCOMPARE(report.plannedOutput, std::nullopt);
    QVERIFY(!report.canBind());
}

void BindValidatorTest::destinationNotWritable()
{
    if (::geteuid() == 0)
        QSKIP("root writes into every folder");
    const Audiobook book = goodBook(existingFile(QStringLiteral("01.mp3")));
    const QString locked = path(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(locked));
    // Writable but not searchable: no file can be created in it either.
    for (const auto permissions : {QFileDevice::ReadOwner | QFileDevice::ExeOwner,
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner}) {
        QVERIFY(QFile::setPermissions(locked, permissions));
        const Report report = validate(book, QUrl::fromLocalFile(locked));
        QCOMPARE(report.issues, QList<Issue>{{Issue::DestinationNotWritable{locked}}});
        QCOMPARE(report.plannedOutput, std::nullopt);
    }
    // The loop leaves the folder without search permission; full owner rights are put back before
    // the temporary folder is cleaned up.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

void BindValidatorTest::plannedOutputSkipsTakenNames()
{
    Audiobook book = goodBook(existingFile(QStringLiteral("01.mp3")));
    book.metadata.author.clear();
    existingFile(QStringLiteral("Book.m4b"));
    existingFile(QStringLiteral("Book 2.m4b"));
    // Numbering starts at 2 and moves past each taken name: Book.m4b and Book 2.m4b exist, so Book
    // 3.m4b is next.
    QCOMPARE(validate(book, folder()).plannedOutput, QUrl::fromLocalFile(path(QStringLiteral("Book 3.m4b"))));
}

void BindValidatorTest::coverSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<Issue>>("issues");

    // The shorter side decides and is the number reported: 600 passes, 599 warns, and 1000 x 500
    // warns with 500 whichever way round it lies.
    QTest::newRow("1400 x 1400") << QSize(1400, 1400) << QList<Issue>{};
    QTest::newRow("600 x 600") << QSize(600, 600) << QList<Issue>{};
    QTest::newRow("599 x 599") << QSize(599, 599) << QList<Issue>{{Issue::LowResolutionCover{599}}};
    QTest::newRow("1000 x 500") << QSize(1000, 500) << QList<Issue>{{Issue::LowResolutionCover{500}}};
    QTest::newRow("500 x 1000") << QSize(500, 1000) << QList<Issue>{{Issue::LowResolutionCover{500}}};
}

void BindValidatorTest::coverSize()
{
    QFETCH(QSize, size);
    QFETCH(QList<Issue>, issues);
    Audiobook book = goodBook(existingFile(QStringLiteral("01.mp3")));
    book.cover = Cover{QByteArray("jpeg"), size.width(), size.height()};
    const Report report = validate(book, folder());
    QCOMPARE(report.issues, issues);
    QVERIFY(report.canBind());
}

QTEST_GUILESS_MAIN(BindValidatorTest)
#include "BindValidatorTest.moc"
