#include "TestSupport.h"

#include "model/BuildError.h"
#include "build/M4BBuilder.h"
#include "tools/AudioAnalyzer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <mutex>

Q_DECLARE_METATYPE(EncodingSettings::Policy)

// Books built by the real engine that hold a file cut short, in a container that states its length:
// its chapter fails, in a book of one file as in a book of several, and before anything is encoded
// where the file's header already tells.
namespace {

QStringList sine(double seconds, int rate)
{
    return {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(seconds),
            "-ac", "2"};
}

// The files of the table: a row's name, the file's name and the encoder's arguments, the share of
// its bytes a row keeps, how the book is encoded, and whether its header tells before anything is
// encoded.
struct CutFile
{
    const char *row;
    const char *name;
    QStringList codec;
    double kept;
    EncodingSettings::Policy policy;
    bool told;
};

QList<CutFile> cutFiles()
{
    const auto reencode = EncodingSettings::Policy::alwaysReencode;
    const auto automatic = EncodingSettings::Policy::automatic;
    const QStringList aac = {"-c:a", "aac", "-b:a", "128k"};
    const QStringList front = aac + QStringList{"-movflags", "+faststart"};
    return {
        {"AAC in Matroska", "aac.mka", aac, 0.4, reencode, true},
        {"FLAC in Matroska", "flac.mka", {"-c:a", "flac"}, 0.4, reencode, true},
        {"Opus in Matroska", "opus.mka", {"-c:a", "libopus"}, 0.4, reencode, true},
        {"FLAC", "flac.flac", {"-c:a", "flac"}, 0.4, reencode, false},
        {"WMA", "wma.wma", {"-c:a", "wmav2"}, 0.4, reencode, true},
        {"MP3 with a gapless header", "mp3.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 0.6, reencode, true},
        {"M4A with its index at the front, copied", "front.m4a", front, 0.9, automatic, true},
        {"M4A with its index at the front, encoded", "front.m4a", front, 0.9, reencode, true},
    };
}

} // namespace

class M4BBuilderLengthsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_sources;
    std::unique_ptr<QTemporaryDir> m_dir;

    QString source(const QString &name) const { return m_sources.filePath(name); }

    Chapter chapter(const QString &path) const
    {
        return TestSupport::readyChapter(AudioAnalyzer(TestSupport::tools()).analyze(QUrl::fromLocalFile(path)),
                                         QFileInfo(path).fileName());
    }

    // A copy of `name` in this test's folder holding the first `fraction` of its bytes.
    QString cutShort(const QString &name, double fraction) const
    {
        const QString copy = m_dir->filePath(name);
        const QByteArray bytes = TestSupport::fileContents(source(name));
        if (!TestSupport::writeFileContents(copy, bytes.left(qsizetype(double(bytes.size()) * fraction))))
            qFatal("cannot write %s", qPrintable(copy));
        return copy;
    }

private Q_SLOTS:
    // Every row's file and the plain file, made at once; two rows read the same file.
    void initTestCase()
    {
        QVERIFY(m_sources.isValid());
        QList<QStringList> runs = {sine(3, 44100) + QStringList{"-c:a", "aac", "-b:a", "128k", source(QStringLiteral("plain.m4a"))}};
        for (const CutFile &file : cutFiles()) {
            const QStringList run = sine(20, 44100) + file.codec + QStringList{source(QString::fromLatin1(file.name))};
            if (!runs.contains(run))
                runs.append(run);
        }
        QString error;
        QVERIFY2(TestSupport::runFFmpegAll(runs, &error), qPrintable(error));
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup() { QVERIFY(TestSupport::childProcesses().isEmpty()); }

    void aFileCutShortFailsItsChapter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("kept");
        QTest::addColumn<EncodingSettings::Policy>("policy");
        // Whether its header tells before anything is encoded.
        QTest::addColumn<bool>("told");
        for (const CutFile &file : cutFiles())
            QTest::newRow(file.row) << QString::fromLatin1(file.name) << file.kept << file.policy << file.told;
    }

    // The file cut short is the only one of a book, then the second of three: its chapter fails
    // either way, naming it.
    void aFileCutShortFailsItsChapter()
    {
        QFETCH(QString, name);
        QFETCH(double, kept);
        QFETCH(EncodingSettings::Policy, policy);
        QFETCH(bool, told);
        const QString plain = source(QStringLiteral("plain.m4a"));
        // Analysed as it is: its container still states the length it was written with.
        const Chapter cut = chapter(cutShort(name, kept));
        for (const QList<Chapter> &chapters : {QList<Chapter>{cut}, QList<Chapter>{chapter(plain), cut, chapter(plain)}}) {
            Audiobook book;
            book.metadata.title = QStringLiteral("Cut");
            book.metadata.author = QStringLiteral("Ann Author");
            book.chapters = chapters;
            EncodingSettings settings;
            settings.policy = policy;
            QList<BuildProgress::Stage> stages;
            std::mutex lock;
            const QUrl out = QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("out")));
            QDir().mkpath(out.toLocalFile());
            try {
                const BuildResult result =
                    M4BBuilder(TestSupport::tools(), QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("work"))))
                        .build(book, settings, out, [&](const BuildProgress &report) {
                            const std::lock_guard guard(lock);
                            if (!stages.contains(report.stage))
                                stages.append(report.stage);
                        });
                QFAIL(qPrintable(QStringLiteral("built a book of %1 chapters, %2 s").arg(chapters.size()).arg(result.duration)));
            } catch (const BuildError &failure) {
                QCOMPARE(failure.kind(), BuildError::Kind::decodingFailed);
                QCOMPARE(failure.chapterTitle(), name);
                QCOMPARE(failure.fileName(), name);
                QCOMPARE(failure.details().contains(QStringLiteral("bytes its header states")), told);
            }
            QCOMPARE(stages.contains(BuildProgress::Stage::encoding), !told);
            QCOMPARE(QDir(out.toLocalFile()).entryList(QDir::Files), QStringList());
        }
    }
};

QTEST_GUILESS_MAIN(M4BBuilderLengthsTest)
#include "M4BBuilderLengthsTest.moc"
