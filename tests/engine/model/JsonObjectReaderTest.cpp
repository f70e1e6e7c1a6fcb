/*
 * Checks the two ways of reading fields from a JSON object. The strict reads throw a TypeMismatch
 * that names the path of the bad value, and firstMismatch turns it into a text to compare, with
 * readStream run on each element of a list. The collecting reads do not throw; they note a
 * failure, and ok() tells at the end whether one occurred. In both ways a missing or null optional
 * value is no mismatch.
 */
#include "model/JsonObjectReader.h"

#include <QJsonDocument>
#include <QTest>

namespace {

struct Stream
{
    std::optional<qint64> channels;
    std::optional<QMap<QString, QString>> tags;
};

Stream readStream(const JsonObjectReader &reader)
{
    // Braces evaluate from left to right, so a bad channels value is reported before a bad tag.
    return Stream{reader.integer(QStringLiteral("channels"), 0, 255), reader.textMap(QStringLiteral("tags"))};
}

// Reads a small probe-like document and gives the first mismatch's description, or "" when none.
QString firstMismatch(const QByteArray &json)
{
    // Broken JSON gives an empty object here and thus no mismatch, so a typing slip in a row's
    // JSON could pass as all well.
    const JsonObjectReader reader(QJsonDocument::fromJson(json).object());
    try {
        // A missing or null format gives no reader, and name is then not read.
        if (const std::optional<JsonObjectReader> format = reader.object(QStringLiteral("format")))
            format->text(QStringLiteral("name"));
        reader.list(QStringLiteral("streams"), &readStream);
    } catch (const JsonObjectReader::TypeMismatch &mismatch) {
        // The first throw ends the reading, so later mismatches are not seen.
        return mismatch.description();
    }
    return QString();
}

} // namespace

class JsonObjectReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void strictReads_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("mismatch");
        QTest::newRow("all well") << QByteArray(R"({"format": {"name": "mp4"}, "streams": [{"channels": 2, "tags": {"a": "b"}}]})")
                                  << QString();
        QTest::newRow("missing and null are no value") << QByteArray(R"({"format": null, "streams": [{"channels": null}]})")
                                                       << QString();
        QTest::newRow("number for text") << QByteArray(R"({"format": {"name": 4}})")
                                         << QStringLiteral("typeMismatch at format.name: expected a string, found a number");
        // The empty first element is fine, so the index in the path is 1, counted from 0.
        QTest::newRow("fraction for an integer") << QByteArray(R"({"streams": [{}, {"channels": 1.5}]})")
                                                 << QStringLiteral("typeMismatch at streams[1].channels: expected an integer, found a number");
        // One above the limit of 255 that readStream sets; the text is the same as for a fraction.
        QTest::newRow("integer out of range") << QByteArray(R"({"streams": [{"channels": 256}]})")
                                              << QStringLiteral("typeMismatch at streams[0].channels: expected an integer, found a number");
        QTest::newRow("element not an object") << QByteArray(R"({"streams": [{}, 3]})")
                                               << QStringLiteral("typeMismatch at streams[1]: expected an object, found a number");
        QTest::newRow("list not an array") << QByteArray(R"({"streams": {}})")
                                           << QStringLiteral("typeMismatch at streams: expected an array, found an object");
        // The path goes on into the map with the key, here a.
        QTest::newRow("map value not text") << QByteArray(R"({"streams": [{"tags": {"a": true}}]})")
                                            << QStringLiteral("typeMismatch at streams[0].tags.a: expected a string, found a boolean");
    }

    void strictReads()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, mismatch);
        QCOMPARE(firstMismatch(json), mismatch);
    }

    void collectingReads_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<std::optional<qint64>>("count");
        QTest::newRow("all present") << QByteArray(R"({"name": "a", "on": true, "size": 3, "count": 4})") << true
                                     << std::optional<qint64>(4);
        QTest::newRow("optional missing") << QByteArray(R"({"name": "a", "on": false, "size": 3})") << true
                                          << std::optional<qint64>();
        QTest::newRow("optional null") << QByteArray(R"({"name": "a", "on": false, "size": 3, "count": null})") << true
                                       << std::optional<qint64>();
        // The count comes back empty, as when it is missing; the difference shows in ok() alone.
        QTest::newRow("optional of the wrong type") << QByteArray(R"({"name": "a", "on": true, "size": 3, "count": "4"})")
                                                    << false << std::optional<qint64>();
        QTest::newRow("required missing") << QByteArray(R"({"on": true, "size": 3})") << false << std::optional<qint64>();
        // For a required field null is a failure, just as a missing key is.
        QTest::newRow("required null") << QByteArray(R"({"name": null, "on": true, "size": 3})") << false
                                       << std::optional<qint64>();
        // 11 is one above the upper limit given to requiredInteger; size itself has the right
        // type.
        QTest::newRow("required beyond its range") << QByteArray(R"({"name": "a", "on": true, "size": 11})") << false
                                                   << std::optional<qint64>();
        QTest::newRow("text for a boolean") << QByteArray(R"({"name": "a", "on": "yes", "size": 3})") << false
                                            << std::optional<qint64>();
    }

    void collectingReads()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(std::optional<qint64>, count);
        JsonObjectReader reader(QJsonDocument::fromJson(json).object());
        // The results are not used, since a failed required read shows in ok().
        reader.requiredString(QStringLiteral("name"));
        reader.requiredBool(QStringLiteral("on"));
        reader.requiredInteger(QStringLiteral("size"), 0, 10);
        QCOMPARE(reader.optionalInteger(QStringLiteral("count")), count);
        // Asked last, so that it covers the four reads before it.
        QCOMPARE(reader.ok(), ok);
    }
};

QTEST_GUILESS_MAIN(JsonObjectReaderTest)
#include "JsonObjectReaderTest.moc"
