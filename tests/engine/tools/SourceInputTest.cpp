/*
 * Checks how SourceInput replaces a source's path in a tool's arguments with an inherited
 * descriptor, limits which demuxers may read it, and translates the tool's log back. Descriptors
 * follow the order of the sources, starting at 3, just past the standard streams. The same
 * numbering is used in both directions: bind and name put descriptors in, withFileNames turns them
 * into file names again.
 */
#include "ToolOutput.h"

#include "tools/FFArgument.h"
#include "tools/SourceInput.h"

#include <QSet>
#include <QTest>
#include <stdexcept>

class SourceInputTest : public QObject
{
    Q_OBJECT

    const QUrl m_source = QUrl::fromLocalFile(QStringLiteral("/books/-i pipe:1.mp3"));

private Q_SLOTS:
    void bindsTheSourceToTheRunsDescriptor_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("bound");
        // The source's name holds "-i" and "pipe:1", text that also stands alone among the
        // arguments, so binding has to match the whole path argument and leave the real "-i" and
        // "pipe:1" untouched.
        const QString source = FFArgument::path(m_source);
        const QStringList options = SourceInput::options();
        // ffmpeg applies input options to the next input, so they must go before "-i" and not
        // between it and the file.
        QTest::newRow("ffmpeg's input")
            << QStringList{"-ss", "1.5", "-i", source, "-map", "0:a:0", "pipe:1"}
            << QStringList{"-ss", "1.5"} + options + QStringList{"-i", "file:/proc/self/fd/3", "-map", "0:a:0", "pipe:1"};
        // ffprobe takes its input without "-i" here, so the options go directly before the source.
        QTest::newRow("ffprobe's input") << QStringList{"-show_entries", "format", source}
                                         << QStringList{"-show_entries", "format"} + options + QStringList{"file:/proc/self/fd/3"};
    }

    void bindsTheSourceToTheRunsDescriptor()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, bound);
        QCOMPARE(SourceInput::bind(arguments, m_source), bound);
        QCOMPARE(SourceInput::options().mid(0, 3),
                 (QStringList{"-protocol_whitelist", "file", "-format_whitelist"}));
        QCOMPARE(SourceInput::options().value(3), SourceInput::readableFormats().join(u','));
        // Index 2 gives 3 + 2 = 5.
        QCOMPARE(SourceInput::name(2), QStringLiteral("file:/proc/self/fd/5"));
    }

    void argumentsThatDoNotNameTheSourceAreABug()
    {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 SourceInput::bind({"-i", "file:/books/other.mp3", "pipe:1"}, m_source));
    }

    // Every demuxer the tools have reads a source, or is refused by name: one that a newer ffmpeg
    // brings must be looked at before it may.
    void everyDemuxerOfTheToolsIsKnown()
    {
        const QByteArray listing = ToolOutput::run(QStringLiteral("ffprobe"), {"-hide_banner", "-demuxers"});
        QStringList offered;
        for (const QByteArray &line : listing.split('\n')) {
            // A listing line has flags, then names joined by commas, then a description;
            // simplified() folds the padding so that the names are field 1. The legend line that
            // explains D has "=" there and is skipped.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 2 && fields[0].startsWith('D') && !fields[1].startsWith('='))
                offered += QString::fromLatin1(fields[1]).split(u',');
        }
        // Guards the loop below, which would pass without checking anything if the listing came
        // back empty or could not be parsed.
        QVERIFY(offered.contains(QStringLiteral("mp3")));
        const QSet<QString> readable(SourceInput::readableFormats().begin(), SourceInput::readableFormats().end());
        const QSet<QString> refused(SourceInput::refusedFormats().begin(), SourceInput::refusedFormats().end());
        // A name in both lists would make the answer for that format ambiguous.
        QVERIFY(!readable.intersects(refused));
        for (const QString &format : offered)
            QVERIFY2(readable.contains(format) || refused.contains(format), qPrintable(format));
        // These take their media from other files or, for lavfi, from a filter description, so
        // reading one could reach beyond the source's descriptor.
        for (const char *reference : {"hls", "dash", "concat", "imf", "lavfi"})
            QVERIFY(refused.contains(QLatin1String(reference)));
    }

    void findsTheRefusedDemuxerInALog_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("format");
        QTest::newRow("a playlist") << "[hls @ 0x55d0c8a0e4c0] Format not on whitelist 'mp3,mov'\nfile:/proc/self/fd/3: Invalid argument"
                                    << "hls";
        QTest::newRow("after other lines") << "one\n[dash @ 0x1] Format not on whitelist 'mp3'" << "dash";
        // The whitelist message alone is not enough: mp3 is not among the refused formats, so no
        // name comes back.
        QTest::newRow("a demuxer not refused") << "[mp3 @ 0x1] Format not on whitelist 'aac'" << QString();
        QTest::newRow("another failure") << "[mp3 @ 0x1] Failed to read frame size" << QString();
    }

    void findsTheRefusedDemuxerInALog()
    {
        QFETCH(QString, log);
        QFETCH(QString, format);
        // No value is compared as an empty string, which is how the rows write "none found".
        QCOMPARE(SourceInput::refusedFormat(log).value_or(QString()), format);
    }

    // A tool names a source by the descriptor it reads it through; its messages name the file again.
    void namesEachSourceByItsFileInALog_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("named");
        const QString one = QStringLiteral("file:/books/one.mp3");
        const QString two = QStringLiteral("file:/books/two.mp3");
        QTest::newRow("the first") << "file:/proc/self/fd/3: Invalid data found" << one + ": Invalid data found";
        // The log names the second source first, so each number has to select its file by value
        // and not by order of appearance.
        QTest::newRow("both") << "file:/proc/self/fd/4 after file:/proc/self/fd/3" << two + " after " + one;
        // 31 begins with the digit 3; replacing just that prefix would give
        // "file:/books/one.mp31".
        QTest::newRow("a descriptor past them stays") << "file:/proc/self/fd/31: x" << "file:/proc/self/fd/31: x";
        QTest::newRow("below them stays") << "file:/proc/self/fd/2: x" << "file:/proc/self/fd/2: x";
        QTest::newRow("no name") << "Invalid data found" << "Invalid data found";
    }

    void namesEachSourceByItsFileInALog()
    {
        QFETCH(QString, log);
        QFETCH(QString, named);
        const QList<QUrl> sources = {QUrl::fromLocalFile(QStringLiteral("/books/one.mp3")),
                                     QUrl::fromLocalFile(QStringLiteral("/books/two.mp3"))};
        QCOMPARE(SourceInput::withFileNames(log, sources), named);
        // With no sources, no descriptor belongs to a file and the log must come back unchanged.
        QCOMPARE(SourceInput::withFileNames(log, {}), log);
    }
};

QTEST_GUILESS_MAIN(SourceInputTest)
#include "SourceInputTest.moc"
