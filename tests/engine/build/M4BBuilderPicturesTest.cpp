/*
 * Builds whole audiobooks from sources that carry large embedded pictures, with ffmpeg and ffprobe
 * held to a memory bound that those pictures exceed. The sources are made once for the class,
 * while each data row gets a fresh folder for its work and output. A row analyses its sources with
 * the plain tools, turns the results into chapters and builds them with the bounded tools, so the
 * bound applies to the build alone. Each row also names the processing mode it expects, which ties
 * its file list and policy to one path through the builder.
 */
#include "PictureFixtures.h"
#include "TestSupport.h"

#include "build/M4BBuilder.h"
#include "model/BuildError.h"
#include "tools/AudioAnalyzer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using PictureFixtures::Kind;

Q_DECLARE_METATYPE(EncodingSettings::Policy)
Q_DECLARE_METATYPE(ProcessingMode)

// Books built by the real engine from sources whose pictures are larger than the tools may load:
// each tool run here may take no block of memory larger than 4 MiB, and each source holds pictures
// of 6 MiB. Every run of the build that reads a source reads it without them, and the book comes out
// whole.
class M4BBuilderPicturesTest : public QObject
{
    Q_OBJECT

private:
    // The padding has to stay above this bound. With smaller pictures a build that loaded them
    // would pass as well, and the test would prove nothing.
    static constexpr qint64 largestBlock = 4 << 20;
    static constexpr qint64 padding = 6 << 20;

    QTemporaryDir m_sources;
    QTemporaryDir m_tools;
    // Replaced in init(), so a row never sees the files of an earlier one; the old folder is
    // removed when its QTemporaryDir is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;

    QString source(const QString &name) const { return m_sources.filePath(name); }
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // The real tools, each run with the bound, and the media framework's helper beside them.
    FFmpegTools boundedTools() const
    {
        const QDir helpers(TestSupport::helpersDirectory());
        for (const QString &tool : {QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")}) {
            // The script replaces itself with the real tool through exec, so a signal sent to the
            // child's process id reaches the tool with no shell in between. "$@" hands on the
            // builder's arguments unchanged, names with spaces included.
            TestSupport::writeScript(m_tools.path(), tool,
                                     "exec '" + QFile::encodeName(helpers.filePath(tool)) + "' -max_alloc "
                                         + QByteArray::number(largestBlock) + " \"$@\"\n");
        }
        const QString inspector = QDir(m_tools.path()).filePath(FFmpegTools::inspectorName);
        // QFile::link does not overwrite an existing file, and m_tools lasts for the whole class,
        // so the link is made on the first call only.
        if (!QFileInfo::exists(inspector))
            QFile::link(helpers.filePath(FFmpegTools::inspectorName), inspector);
        return FFmpegTools(QUrl::fromLocalFile(m_tools.path() + u'/')).withLargestPicture(1 << 20);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_sources.isValid());
        QVERIFY(m_tools.isValid());
        QString error;
        const struct
        {
            Kind kind;
            const char *name;
            double seconds;
        } sources[] = {
            {Kind::m4aUserData, "user data.m4a", 3},
            {Kind::m4aMeta, "meta.m4a", 2},
            {Kind::m4aTrack, "track.m4a", 2},
            {Kind::mp3v23, "tagged.mp3", 2},
            {Kind::flac, "pictured.flac", 2},
            {Kind::mka, "attached.mka", 2},
            {Kind::opus, "commented.opus", 2},
            // Long enough for a transcode in stretches on two cores or more.
            {Kind::m4aUserData, "long.m4a", 250},
        };
        for (const auto &made : sources)
            QVERIFY2(PictureFixtures::make(TestSupport::tools(), made.kind, source(made.name), made.seconds, padding, 1, &error), qPrintable(error));
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(path(QStringLiteral("out"))));
    }

    // A tool still running after a build fails the row that started it, not a later one.
    void cleanup() { QVERIFY(TestSupport::childProcesses().isEmpty()); }

    void everyRunReadsTheSourcesWithoutTheirPictures_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<EncodingSettings::Policy>("policy");
        QTest::addColumn<ProcessingMode>("mode");
        const auto automatic = EncodingSettings::Policy::automatic;
        const auto reencode = EncodingSettings::Policy::alwaysReencode;
        // This row and the next share the automatic policy: AAC files alone give a passthrough,
        // and one MP3 among them gives a hybrid.
        QTest::newRow("passthrough") << QStringList{"user data.m4a", "meta.m4a", "track.m4a"} << automatic
                                     << ProcessingMode::passthrough;
        QTest::newRow("hybrid") << QStringList{"user data.m4a", "tagged.mp3", "meta.m4a"} << automatic << ProcessingMode::hybrid;
        QTest::newRow("transcode, one encoder") << QStringList{"tagged.mp3", "pictured.flac", "attached.mka", "commented.opus"}
                                                << reencode << ProcessingMode::transcode;
        QTest::newRow("transcode in stretches") << QStringList{"long.m4a", "tagged.mp3"} << reencode << ProcessingMode::transcode;
    }

    void everyRunReadsTheSourcesWithoutTheirPictures()
    {
        QFETCH(QStringList, files);
        QFETCH(EncodingSettings::Policy, policy);
        QFETCH(ProcessingMode, mode);
        Audiobook book;
        book.metadata.title = QStringLiteral("Pictured");
        book.metadata.author = QStringLiteral("Ann Author");
        // Sum of the analysed lengths, compared below with a tolerance of 0.05 s a file: three
        // files of about 3, 2 and 2 s must give about 7 s to within 0.15 s.
        double duration = 0;
        for (qsizetype i = 0; i < files.size(); ++i) {
            const AudioFileInfo info = AudioAnalyzer(TestSupport::tools()).analyze(QUrl::fromLocalFile(source(files[i])));
            // Guards the test itself: a source that had lost its picture would build under any
            // bound.
            QVERIFY(info.hasEmbeddedCover);
            duration += info.duration;
            book.chapters.append(TestSupport::readyChapter(info, QStringLiteral("Chapter %1").arg(i + 1)));
        }
        EncodingSettings settings;
        settings.policy = policy;
        BuildResult result;
        try {
            result = M4BBuilder(boundedTools(), QUrl::fromLocalFile(path(QStringLiteral("work"))))
                         .build(book, settings, QUrl::fromLocalFile(path(QStringLiteral("out"))), {});
        } catch (const BuildError &error) {
            QFAIL(error.what());
        }
        QCOMPARE(result.processingMode, mode);
        QCOMPARE(result.chapterCount, files.size());
        // A copied file keeps the whole frames of its priming and its end.
        QVERIFY2(std::abs(result.duration - duration) < 0.05 * files.size(),
                 qPrintable(QStringLiteral("%1 s of %2").arg(result.duration).arg(duration)));
        QVERIFY(result.verification.passed());
    }
};

QTEST_GUILESS_MAIN(M4BBuilderPicturesTest)
#include "M4BBuilderPicturesTest.moc"
