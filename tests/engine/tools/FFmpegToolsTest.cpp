/*
 * Checks how FFmpegTools finds its executables in a folder and builds command lines, and how
 * FFArgument writes a local path for ffmpeg. The folder tests fill a temporary directory with
 * scripts, plain files or subfolders and ask for tools from it; the bundled and front argument
 * tests use the helpers that TestSupport locates. Rows from a _data method feed the method of the
 * same name, which Qt Test runs once per row. Processes are compared by executable and arguments,
 * and no test here starts them.
 */
#include "TestSupport.h"
#include "tools/FFArgument.h"
#include "tools/FFmpegTools.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class FFmpegToolsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void locating_data()
    {
        QTest::addColumn<QStringList>("executables"); // made executable
        QTest::addColumn<QStringList>("plainFiles");  // present, not executable
        QTest::addColumn<QString>("missing");          // the name the error gives, or empty

        QTest::newRow("both present") << QStringList{"ffmpeg", "ffprobe"} << QStringList{} << QString();
        // With both absent the error still carries one name, and it has to be ffmpeg's.
        QTest::newRow("both missing names ffmpeg") << QStringList{} << QStringList{} << QStringLiteral("ffmpeg");
        QTest::newRow("ffprobe missing") << QStringList{"ffmpeg"} << QStringList{} << QStringLiteral("ffprobe");
        // Being present is not enough: a file without execute permission counts as missing.
        QTest::newRow("ffmpeg not executable") << QStringList{"ffprobe"} << QStringList{"ffmpeg"} << QStringLiteral("ffmpeg");
    }

    void locating()
    {
        QFETCH(QStringList, executables);
        QFETCH(QStringList, plainFiles);
        QFETCH(QString, missing);

        QTemporaryDir dir;
        for (const QString &name : executables)
            QVERIFY(!TestSupport::writeScript(dir.path(), name, "exit 0\n").isEmpty());
        for (const QString &name : plainFiles) {
            // A file made by opening it for writing gets no execute permission, which is what
            // these rows need.
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        const QUrl directory = QUrl::fromLocalFile(dir.path());
        if (missing.isEmpty()) {
            const FFmpegTools tools(directory);
            QCOMPARE(tools.ffmpegURL().toLocalFile(), dir.filePath("ffmpeg"));
            QCOMPARE(tools.ffprobeURL().toLocalFile(), dir.filePath("ffprobe"));
            // The inspector helper belongs to the same folder but is not required.
            QCOMPARE(tools.inspectorURL().toLocalFile(), dir.filePath("marlowen-inspect"));
            QVERIFY(!QFileInfo::exists(tools.inspectorURL().toLocalFile()));
            // The success rows stop here, since the rest expects the constructor to throw.
            return;
        }
        try {
            FFmpegTools tools(directory);
            QFAIL("locating should have failed");
        } catch (const FFmpegTools::LocateError &error) {
            // The error carries the full path looked for, so "ffprobe" is compared as the
            // temporary folder's path plus "/ffprobe".
            QCOMPARE(error.missingExecutable(), dir.filePath(missing));
        }
    }

    void aFolderNamedLikeTheToolIsNotATool()
    {
        QTemporaryDir dir;
        // Folders normally carry the execute bit too, so a check of permissions alone would accept
        // this one. The valid ffprobe leaves ffmpeg as the one reason to fail.
        QVERIFY(QDir(dir.path()).mkdir("ffmpeg"));
        QVERIFY(!TestSupport::writeScript(dir.path(), "ffprobe", "exit 0\n").isEmpty());
        QVERIFY_THROWS_EXCEPTION(FFmpegTools::LocateError, FFmpegTools(QUrl::fromLocalFile(dir.path())));
    }

    void bundledLooksInTheHelpersFolder()
    {
        // Climbs two levels from the helpers folder and enters bin, so bundled has to find its own
        // way back to the same helpers.
        const QString bin = QDir::cleanPath(TestSupport::helpersDirectory() + "/../../bin");
        const FFmpegTools tools = FFmpegTools::bundled(bin);
        QCOMPARE(tools, TestSupport::tools());
        QVERIFY(QFileInfo(tools.inspectorURL().toLocalFile()).isExecutable());
        QVERIFY_THROWS_EXCEPTION(FFmpegTools::LocateError, FFmpegTools::bundled(QDir::rootPath()));
    }

    void frontArguments()
    {
        const FFmpegTools tools = TestSupport::tools();
        const auto ffmpeg = tools.ffmpeg({QStringLiteral("-version")});
        QCOMPARE(ffmpeg->executable(), tools.ffmpegURL());
        // The fixed options come first and the caller's "-version" stays last.
        QCOMPARE(ffmpeg->arguments(), (QStringList{"-hide_banner", "-nostdin", "-nostats", "-loglevel", "error",
                                                   "-progress", "pipe:2", "-version"}));
        const auto ffprobe = tools.ffprobe({});
        QCOMPARE(ffprobe->executable(), tools.ffprobeURL());
        QCOMPARE(ffprobe->arguments(), (QStringList{"-hide_banner", "-loglevel", "error"}));
    }

    void fileArguments_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("argument");
        // "My Book/.." cancels out, leaving /Users/a/Audio, while the blanks and the dash in the
        // file name stay unencoded.
        QTest::newRow("dot-dot resolved, space and dash literal")
            << QStringLiteral("/Users/a/My Book/../Audio/01 – Intro.mp3")
            << QStringLiteral("file:/Users/a/Audio/01 – Intro.mp3");
        QTest::newRow("dot removed") << QStringLiteral("/tmp/./a.m4a") << QStringLiteral("file:/tmp/a.m4a");
        QTest::newRow("percent and hash stay literal")
            << QStringLiteral("/tmp/100% #1?.mp3") << QStringLiteral("file:/tmp/100% #1?.mp3");
        // The "file:" prefix keeps a name starting with a dash from being read as an option.
        QTest::newRow("option-like name") << QStringLiteral("/tmp/-i") << QStringLiteral("file:/tmp/-i");
    }

    void fileArguments()
    {
        QFETCH(QString, path);
        QFETCH(QString, argument);
        QCOMPARE(FFArgument::path(QUrl::fromLocalFile(path)), argument);
    }
};

QTEST_GUILESS_MAIN(FFmpegToolsTest)
#include "FFmpegToolsTest.moc"
