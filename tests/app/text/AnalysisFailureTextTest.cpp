/*
 * Checks the sentences shown to the user when audio analysis fails, by passing one error per data
 * row to AnalysisFailureText::forError().
 */
#include "text/AnalysisFailureText.h"
#include "model/AudioAnalysisError.h"
#include "model/FFmpegError.h"

#include <QTest>
#include <memory>

using ErrorPointer = std::shared_ptr<const std::exception>;
// Makes the pointer type known to the meta-type system that addColumn() and QFETCH use. Pointing
// to std::exception lets one column hold unrelated error classes.
Q_DECLARE_METATYPE(ErrorPointer)

class AnalysisFailureTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void forError_data();
    void forError();
};

void AnalysisFailureTextTest::forError_data()
{
    QTest::addColumn<ErrorPointer>("error");
    QTest::addColumn<QString>("text");
    const QString undecodable = QStringLiteral("The audio file could not be decoded.");
    QTest::newRow("noAudioStream") << ErrorPointer(std::make_shared<AudioAnalysisError>(AudioAnalysisError::noAudioStream()))
                                   << "The file contains no audio.";
    QTest::newRow("unknownDuration")
        << ErrorPointer(std::make_shared<AudioAnalysisError>(AudioAnalysisError::unknownDuration()))
        << "The length of the audio could not be determined.";
    // The technical detail, here "moov atom not found", must not reach the user; the general
    // sentence replaces it.
    QTest::newRow("unreadable")
        << ErrorPointer(std::make_shared<AudioAnalysisError>(AudioAnalysisError::unreadable(QStringLiteral("moov atom not found"))))
        << undecodable;
    // An error from the tool gets the same sentence as an unreadable file, and its exit code and
    // output are left out too.
    QTest::newRow("tool error") << ErrorPointer(std::make_shared<FFmpegError>(FFmpegError::failed(1, QStringLiteral("boom"))))
                                << undecodable;
}

void AnalysisFailureTextTest::forError()
{
    QFETCH(ErrorPointer, error);
    QFETCH(QString, text);
    // The function sees only a std::exception reference, so the text depends on the error's
    // run-time type.
    QCOMPARE(AnalysisFailureText::forError(*error), text);
    QCOMPARE(AnalysisFailureText::toolsMissing(), QStringLiteral("The audio engine is missing. Reinstall the app."));
}

QTEST_APPLESS_MAIN(AnalysisFailureTextTest)
#include "AnalysisFailureTextTest.moc"
