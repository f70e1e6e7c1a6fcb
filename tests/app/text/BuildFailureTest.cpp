/*
 * Checks how an exception from a build becomes the title, message and details shown to the user.
 * Each row of the data function holds an exception, the expected texts and a destination folder;
 * the test function converts the exception and compares the three texts. The expected texts are
 * English, so the English translation has to be installed before the first row runs.
 */
#include "text/AppTranslations.h"
#include "text/BuildFailure.h"
#include "model/BuildError.h"
#include "model/TempWorkspace.h"
#include "model/FFmpegError.h"

#include <QTest>
#include <memory>
#include <stdexcept>

using ErrorPointer = std::shared_ptr<const std::exception>;
// Qt Test keeps column values by their meta-type, so the pointer type has to be known to it before
// it can be a column.
Q_DECLARE_METATYPE(ErrorPointer)

class BuildFailureTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fromError_data();
    void fromError();
};

void BuildFailureTest::initTestCase()
{
    // A failure here keeps Qt Test from running the rows at all, so a missing translation shows up
    // once and not as a wrong text in each row.
    QVERIFY(AppTranslations::install(QLocale(QLocale::English)));
}

void BuildFailureTest::fromError_data()
{
    QTest::addColumn<ErrorPointer>("error");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("destination");

    // The folder's own name counts, not the path inside the error; a trailing slash changes nothing.
    const auto add = [](const char *row, auto error, const QString &title, const QString &message, const QString &details,
                        const QString &destination = QStringLiteral("/home/reader/Audiobooks/")) {
        // `error` arrives with its concrete type and is copied as that type, so nothing is cut off
        // when the pointer becomes one to `std::exception`. The shared pointer keeps the copy
        // alive until the row is fetched, long after this function has returned.
        QTest::newRow(row) << ErrorPointer(std::make_shared<decltype(error)>(error)) << title << message << details
                           << destination;
    };
    // Title and message for errors without wording of their own. What is known about such an error
    // then appears only in the details.
    const QString generic = QStringLiteral("The audiobook could not be created.");
    const QString unexpected = QStringLiteral("An unexpected error occurred.");

    // The chapter's name itself contains “%1” and a percent sign, and both must come out as
    // written. If another argument were filled in after the name, it would replace that “%1”.
    add("chapterNotReady", BuildError::chapterNotReady(QStringLiteral("Part %1 of 100%")),
        QStringLiteral("“Part %1 of 100%” is not ready."),
        QStringLiteral("Wait until all files are analyzed, or remove the files that cannot be read."), QString());
    // The title names the file, not the chapter: “Chapter 3” appears in none of the expected
    // texts. The decoder's own words go to the details alone.
    add("decodingFailed", BuildError::decodingFailed(QStringLiteral("Chapter 3"), QStringLiteral("03 Storm.mp3"),
                                                     QStringLiteral("Invalid data found")),
        QStringLiteral("Unable to process “03 Storm.mp3”."),
        QStringLiteral("The audio file could not be decoded. Remove it or replace it with a working copy."),
        QStringLiteral("Invalid data found"));
    add("encodingFailed", BuildError::encodingFailed(QStringLiteral("encoder tail")),
        QStringLiteral("The audiobook could not be encoded."),
        QStringLiteral("Try a different sample rate or bitrate in Settings."), QStringLiteral("encoder tail"));
    add("packagingFailed", BuildError::packagingFailed(QStringLiteral("mux tail")),
        QStringLiteral("The audiobook file could not be assembled."),
        QStringLiteral("The chapters, tags or cover could not be written into the M4B file."), QStringLiteral("mux tail"));
    add("destinationNotWritable",
        BuildError::destinationNotWritable(QStringLiteral("/srv/Books/Author - Title.m4b"), QStringLiteral("Permission denied")),
        QStringLiteral("The audiobook could not be saved to “Audiobooks”."),
        QStringLiteral("Check that the folder exists and is writable, or choose another folder in Settings."),
        QStringLiteral("Permission denied"));
    // The root has no folder name after its slash, so the title shows the slash itself. This row
    // passes its own destination in place of the default one.
    add("destinationNotWritable, the root folder",
        BuildError::destinationNotWritable(QStringLiteral("/Author - Title.m4b"), QStringLiteral("Read-only file system")),
        QStringLiteral("The audiobook could not be saved to “/”."),
        QStringLiteral("Check that the folder exists and is writable, or choose another folder in Settings."),
        QStringLiteral("Read-only file system"), QStringLiteral("/"));
    add("verificationFailed", BuildError::verificationFailed(QStringLiteral("Chapter count: 2 of 3")),
        QStringLiteral("Audiobook creation failed verification."),
        QStringLiteral("The file did not pass the final checks and was not saved. Show Details lists what failed."),
        QStringLiteral("Chapter count: 2 of 3"));
    // This error carries no text, so its name serves as the details and they do not end up empty.
    add("nothingToBuild", BuildError::nothingToBuild(), generic, unexpected, QStringLiteral("nothingToBuild"));
    // Here the details hold the error's name and its text, “launchFailed: No such file”, unlike
    // the build errors above, whose details are the bare text.
    add("tool error", FFmpegError::launchFailed(QStringLiteral("No such file")), generic, unexpected,
        QStringLiteral("launchFailed: No such file"));
    // An exception of a foreign type still gives usable details: the text passed to its
    // constructor.
    add("other error", std::runtime_error("disk on fire"), generic, unexpected, QStringLiteral("disk on fire"));
    // Each folder and why, once each: no error code repeated after them.
    add("no working folder",
        TempWorkspace::NoRootError({QStringLiteral("/tmp/Marlowen-1000 is a link"),
                                    QStringLiteral("/home/reader/.cache/Marlowen/work cannot be made: Permission denied")},
                                   std::make_error_code(std::errc::permission_denied)),
        generic, QStringLiteral("No working folder could be made for the build."),
        QStringLiteral("/tmp/Marlowen-1000 is a link\n/home/reader/.cache/Marlowen/work cannot be made: Permission denied"));
}

void BuildFailureTest::fromError()
{
    QFETCH(ErrorPointer, error);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QString, details);
    QFETCH(QString, destination);
    // The pointer's type reveals only `std::exception`, so the conversion has to find the concrete
    // type at run time. The destination is handed over separately, as a file URL, because the
    // title takes the folder's name from it.
    const BuildFailure failure = BuildFailure::from(*error, QUrl::fromLocalFile(destination));
    QCOMPARE(failure.title, title);
    QCOMPARE(failure.message, message);
    QCOMPARE(failure.details, details);
}

QTEST_GUILESS_MAIN(BuildFailureTest)
#include "BuildFailureTest.moc"
