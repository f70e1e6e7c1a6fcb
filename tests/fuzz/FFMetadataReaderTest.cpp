// The ffmetadata target reads the writer's documents back with a model of ffmpeg's reader; the model is
// only as good as its agreement with the real one, which ffprobe shows on documents that reach its
// corners: escapes, a backslash before a line end, NUL, carriage returns, comments, missing chapter
// fields and repeated keys.
#include "FFMetadataReader.h"
#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Keys and values are decoded as UTF-8. A JSON object compares without regard to insertion order,
// so the order of the tags plays no part in the result.
QJsonObject tagsAsJson(const FFMetadataReader::Tags &tags)
{
    QJsonObject object;
    for (auto it = tags.constBegin(); it != tags.constEnd(); ++it)
        object.insert(QString::fromUtf8(it.key()), QString::fromUtf8(it.value()));
    return object;
}

// The document's tags and chapters as ffprobe prints them.
QJsonObject asProbed(const FFMetadataReader::Document &document)
{
    QJsonArray chapters;
    for (const FFMetadataReader::Chapter &chapter : document.chapters) {
        // The time base is a fraction held as text, such as "1/1000", while start and end are
        // numbers. A missing end becomes the smallest qint64, the value ffmpeg uses for an unset
        // timestamp.
        QJsonObject object{{QStringLiteral("time_base"), QStringLiteral("%1/%2").arg(chapter.timeBaseNumerator).arg(chapter.timeBaseDenominator)},
                           {QStringLiteral("start"), chapter.start},
                           {QStringLiteral("end"), chapter.end.value_or(std::numeric_limits<qint64>::min())}};
        // The key is left out when there are no tags, because an empty object would not equal an
        // absent one.
        if (!chapter.tags.isEmpty())
            object.insert(QStringLiteral("tags"), tagsAsJson(chapter.tags));
        chapters.append(object);
    }
    return QJsonObject{{QStringLiteral("tags"), tagsAsJson(document.tags)}, {QStringLiteral("chapters"), chapters}};
}

// Gives ffprobe's reading in the shape asProbed builds. An empty object means failure; a
// successful run always has both keys, even when there are no tags or chapters.
QJsonObject probed(const QString &path)
{
    QProcess ffprobe;
    // Naming the format makes ffprobe use the ffmetadata demuxer whatever the content looks like.
    ffprobe.start(QDir(TestSupport::helpersDirectory()).filePath(QStringLiteral("ffprobe")),
                  {"-v", "error", "-f", "ffmetadata", "-i", "file:" + path, "-show_chapters", "-show_entries",
                   "format_tags:chapter=time_base,start,end:chapter_tags", "-of", "json"});
    // False also when the program did not start or is still running after 60 seconds.
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return {};
    const QJsonObject output = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    QJsonArray chapters;
    for (const QJsonValue &value : output.value(QStringLiteral("chapters")).toArray()) {
        QJsonObject chapter = value.toObject();
        // The id is ffprobe's own addition and has no counterpart in the model.
        chapter.remove(QStringLiteral("id"));
        chapters.append(chapter);
    }
    // A missing "format" or "tags" turns into an empty object here, matching asProbed, which
    // writes the document's tags even when empty.
    return QJsonObject{{QStringLiteral("tags"), output.value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject()},
                       {QStringLiteral("chapters"), chapters}};
}

} // namespace

class FFMetadataReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAsFFmpegDoes_data()
    {
        QTest::addColumn<QByteArray>("document");
        const QByteArray chapter = "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=10\n";
        QTest::newRow("escapes") << QByteArray(";FFMETADATA1\ntitle=A\\;B\\=C\\#D\\\\E\nartist=x\n\n") + chapter + "title=One\n";
        // A backslash before a line feed keeps the line feed in the value. The chapter title has
        // three: the first two give one backslash, the third escapes the line feed.
        QTest::newRow("escaped line breaks")
            << QByteArray(";FFMETADATA1\ndescription=line\\\nsecond\\\n\\\nthird\n") + chapter + "title=a\\\\\\\nb\n";
        // Two backslashes stand before the line feed. A reader that pairs escapes ends the line
        // there, while one that looks only at the last byte joins the next line on, so the model
        // must take ffmpeg's side.
        QTest::newRow("escaped backslash before a line end") << QByteArray(";FFMETADATA1\ntitle=ends\\\\\nartist=lost\ngenre=g\n");
        // The length is given because a plain literal would be cut at the NUL: 10 bytes up to and
        // including it, then 10 + 8 + 6 for the lines after it, 34 in all.
        QTest::newRow("NUL ends a line")
            << QByteArray(";FFMETADATA1\n") + chapter + QByteArray("title=One\0[CHAPTER]\nSTART=1\nEND=2\n", 34);
        // The 35 bytes include the NUL and a last backslash with nothing after it to escape.
        QTest::newRow("escaped NUL") << QByteArray(";FFMETADATA1\ntitle=ab\\\0cd\nartist=x\\", 35);
        QTest::newRow("carriage returns") << QByteArray(";FFMETADATA1\ntitle=a\rartist=b\r\ngenre=c\n");
        // The second chapter has neither TIMEBASE nor START, and the third has a blank line and
        // comments between its header and its fields.
        QTest::newRow("chapter fields missing")
            << QByteArray(";FFMETADATA1\n[CHAPTER]\nSTART=100\nEND=200\ntitle=x\n[CHAPTER]\nEND=300\n[CHAPTER]\n\n;c\n#d\n"
                          "TIMEBASE=1/10\nSTART=7\nEND=8\n");
        // In the line starting with k the first equals sign is escaped and belongs to the key; the
        // second follows an escaped backslash, and the third belongs to the value.
        QTest::newRow("comments, cases and odd keys")
            << QByteArray(";FFMETADATA1\n;title=no\n#x=y\ntitle=yes\nTITLE=upper\nk\\=ey=v\\\\=w\n=empty\nnovalue\n");
        QTest::newRow("no final line feed") << QByteArray(";FFMETADATA1\ntitle=last");
    }

    void readsAsFFmpegDoes()
    {
        QFETCH(QByteArray, document);
        const QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString path = directory.filePath(QStringLiteral("metadata.txt"));
        QVERIFY(TestSupport::writeFileContents(path, document));
        const std::optional<FFMetadataReader::Document> read = FFMetadataReader::read(document);
        QVERIFY(read.has_value());
        const QJsonObject expected = probed(path);
        // Stops on a failed ffprobe run, which would otherwise show up as a disagreement between
        // the readers.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(asProbed(*read), expected);
    }

    void refusesTextWithoutTheHeader()
    {
        QVERIFY(!FFMetadataReader::read("title=x\n").has_value());
        QVERIFY(!FFMetadataReader::read(QByteArray()).has_value());
    }
};

QTEST_GUILESS_MAIN(FFMetadataReaderTest)
#include "FFMetadataReaderTest.moc"
