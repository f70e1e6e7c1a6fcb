#include "TestSupport.h"

#include "build/M4BBuilder.h"
#include "tools/AudioAnalyzer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(EncodingSettings::Policy)
Q_DECLARE_METATYPE(BuildProgress::Stage)

// Books built by the real engine while their workspace's root is renamed away and a folder that
// anyone may write to is put in its place, as another user could where a folder above the root is
// theirs: every tool and every open of the build reaches its files through the root as it was
// checked, so the folder put in its place receives nothing.
namespace {

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();)
        files.append(it.next());
    return files;
}

// A folder anyone may write to, as another user would put in place of one of ours.
bool makeOpenFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    return ::mkdir(native.constData(), 0777) == 0 && ::chmod(native.constData(), 0777) == 0;
}

} // namespace

class M4BBuilderWorkspaceTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_sources;
    std::unique_ptr<QTemporaryDir> m_dir;
    QMap<QString, AudioFileInfo> m_analysed;

    QString source(const QString &name) const { return m_sources.filePath(name); }
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QUrl destination() const { return QUrl::fromLocalFile(path(QStringLiteral("out"))); }

    Audiobook book(const QStringList &files) const
    {
        Audiobook book;
        book.metadata.title = QStringLiteral("The Title");
        book.metadata.author = QStringLiteral("Ann Author");
        book.metadata.narrator = QStringLiteral("Nora Reader");
        for (qsizetype i = 0; i < files.size(); ++i)
            book.chapters.append(TestSupport::readyChapter(m_analysed[files[i]], QStringLiteral("Chapter %1").arg(i + 1)));
        book.cover = Cover{TestSupport::fileContents(source(QStringLiteral("cover.jpg"))), 64, 64};
        return book;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_sources.isValid());
        QString error;
        const QStringList aac = {"-c:a", "aac", "-b:a", "96k"};
        const QStringList small = {"-c:a", "aac", "-b:a", "32k"};
        const struct
        {
            const char *name;
            double seconds;
            QStringList codec;
        } files[] = {
            {"a.m4a", 1.3, aac},
            {"b.m4a", 1.7, aac},
            {"c.m4a", 1.1, aac},
            {"d.mp3", 1.2, {"-c:a", "libmp3lame", "-b:a", "128k"}},
            // Its sample table first, then its frames, the last of which is cut short below: its
            // book is muxed a second time.
            {"cut short.m4a", 2.0, aac + QStringList{"-movflags", "+faststart"}},
            // Long enough for stretches on two cores or more.
            {"long a.m4a", 85.3, small},
            {"long b.mp3", 80.1, {"-c:a", "libmp3lame", "-b:a", "32k"}},
            {"long c.m4a", 90.7, small},
        };
        for (const auto &file : files)
            QVERIFY2(TestSupport::makeSine(source(QLatin1String(file.name)), file.seconds, file.codec, &error), qPrintable(error));
        const QByteArray whole = TestSupport::fileContents(source(QStringLiteral("cut short.m4a")));
        QVERIFY(TestSupport::writeFileContents(source(QStringLiteral("cut short.m4a")), whole.first(whole.size() - 10)));
        QVERIFY2(TestSupport::runFFmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1", source("cover.jpg")}, &error),
                 qPrintable(error));
        for (const auto &file : files) {
            const QString name = QLatin1String(file.name);
            m_analysed[name] = AudioAnalyzer(TestSupport::tools()).analyze(QUrl::fromLocalFile(source(name)));
        }
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(destination().toLocalFile()));
    }

    void aRootRenamedAwayDuringTheBuildStillTakesItsFiles_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<EncodingSettings::Policy>("policy");
        QTest::addColumn<BuildProgress::Stage>("stage");
        const QStringList copyable = {"a.m4a", "b.m4a", "c.m4a"};
        const QStringList longer = {"long a.m4a", "long b.mp3", "long c.m4a"};
        const auto automatic = EncodingSettings::Policy::automatic;
        const auto encoded = EncodingSettings::Policy::alwaysReencode;
        QTest::newRow("passthrough") << copyable << automatic << BuildProgress::Stage::preparing;
        QTest::newRow("passthrough, muxed again") << QStringList{"a.m4a", "cut short.m4a", "c.m4a"} << automatic
                                                  << BuildProgress::Stage::preparing;
        QTest::newRow("hybrid") << QStringList{"a.m4a", "d.mp3", "b.m4a"} << automatic << BuildProgress::Stage::preparing;
        QTest::newRow("transcode") << copyable << encoded << BuildProgress::Stage::preparing;
        QTest::newRow("transcode in stretches") << longer << encoded << BuildProgress::Stage::preparing;
        QTest::newRow("transcode in stretches, while encoding") << longer << encoded << BuildProgress::Stage::encoding;
    }

    // Whoever renames the root away and puts a folder of theirs in its place, the workspace's too,
    // gets none of the build's files at any stage, and the workspace still goes from the root.
    void aRootRenamedAwayDuringTheBuildStillTakesItsFiles()
    {
        QFETCH(QStringList, files);
        QFETCH(EncodingSettings::Policy, policy);
        QFETCH(BuildProgress::Stage, stage);
        EncodingSettings settings;
        settings.policy = policy;
        const QString root = path(QStringLiteral("work"));
        const QString moved = path(QStringLiteral("moved"));
        std::once_flag once;
        std::atomic<bool> swapped = false;
        std::mutex receiving;
        QStringList received;
        QStringList replaced;
        // Also on the tools' threads: checked once the build is over.
        const auto watch = [&](const BuildProgress &progress) {
            if (progress.stage == stage) {
                std::call_once(once, [&] {
                    replaced = entries(root);
                    bool made = !replaced.isEmpty() && QFile::rename(root, moved) && makeOpenFolder(root);
                    for (const QString &workspace : replaced)
                        made = made && makeOpenFolder(root + u'/' + workspace);
                    swapped = made;
                });
            }
            if (!swapped)
                return;
            const QStringList found = filesBelow(root);
            const std::lock_guard guard(receiving);
            received += found;
        };

        const BuildResult result =
            M4BBuilder(TestSupport::tools(), QUrl::fromLocalFile(root)).build(book(files), settings, destination(), watch);

        QVERIFY(swapped);
        QVERIFY2(result.verification.passed(), qPrintable(result.verification.text()));
        QCOMPARE(entries(destination().toLocalFile()), QStringList{QStringLiteral("Ann Author - The Title.m4b")});
        QCOMPARE(received, QStringList());
        QCOMPARE(entries(root), replaced);
        QCOMPARE(entries(moved), QStringList());
    }
};

QTEST_GUILESS_MAIN(M4BBuilderWorkspaceTest)
#include "M4BBuilderWorkspaceTest.moc"
