/*
 * Checks the defaults of BookMetadata, the choice of a three-letter language code from a list of
 * preferred languages, and the conversion to and from JSON. The JSON tests start from fullMetadata
 * and change one thing at a time, so that a failing row points at a single field. Together they
 * fix the rule that the two numbers may be absent, while the text fields tested must be present
 * and be strings.
 */
#include "model/BookMetadata.h"

#include <QJsonArray>
#include <QTest>

class BookMetadataTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newInstanceDefaults();
    void systemLanguageCode_data();
    void systemLanguageCode();
    void jsonRoundTrip_data();
    void jsonRoundTrip();
    void jsonOmitsAbsentNumbers();
    void jsonRejectsMalformedObjects_data();
    void jsonRejectsMalformedObjects();
};

namespace {

BookMetadata fullMetadata()
{
    BookMetadata metadata;
    metadata.title = QStringLiteral("The Storm");
    metadata.author = QStringLiteral("Jane Roe");
    metadata.narrator = QStringLiteral("John Doe");
    metadata.series = QStringLiteral("Weather");
    metadata.seriesNumber = 3;
    metadata.year = 2021;
    metadata.publisher = QStringLiteral("Press");
    metadata.copyright = QStringLiteral("\u00A9 2021");
    metadata.description = QStringLiteral("Line one\nline two");
    metadata.language = QStringLiteral("deu");
    return metadata;
}

} // namespace

void BookMetadataTest::newInstanceDefaults()
{
    const BookMetadata metadata;
    QCOMPARE(BookMetadata::defaultGenre, QStringLiteral("Audiobook"));
    QCOMPARE(metadata.genre, QStringLiteral("Audiobook"));
    QVERIFY(metadata.title.isEmpty() && metadata.author.isEmpty() && metadata.description.isEmpty());
    QCOMPARE(metadata.seriesNumber, std::nullopt);
    QCOMPARE(metadata.year, std::nullopt);
    // The code depends on the machine, so it is compared with a second call and checked for its
    // length, not against a fixed value.
    QCOMPARE(metadata.language, BookMetadata::systemLanguageCode());
    QCOMPARE(metadata.language.size(), 3);
}

void BookMetadataTest::systemLanguageCode_data()
{
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("code");
    // Without a preferred language the code falls back to "eng".
    QTest::newRow("empty list") << QStringList() << QStringLiteral("eng");
    QTest::newRow("english with region") << QStringList{QStringLiteral("en-GB")} << QStringLiteral("eng");
    // German has two three-letter codes, "ger" and "deu", and the second is wanted; likewise "fra"
    // and "zho" below. The first entry that can be used wins, so the English one after it has no
    // effect.
    QTest::newRow("terminology code for german")
        << QStringList{QStringLiteral("de-DE"), QStringLiteral("en")} << QStringLiteral("deu");
    // An underscore separates the region just as a hyphen does.
    QTest::newRow("french") << QStringList{QStringLiteral("fr_CA")} << QStringLiteral("fra");
    QTest::newRow("chinese with script") << QStringList{QStringLiteral("zh-Hans-CN")}
                                         << QStringLiteral("zho");
    // Entries that name no known language are skipped, and the search goes on to "ru" instead of
    // falling back to English at the first failure.
    QTest::newRow("unreadable first, then russian")
        << QStringList{QStringLiteral("C"), QStringLiteral("xx-Nope"), QStringLiteral("ru")}
        << QStringLiteral("rus");
    QTest::newRow("nothing usable") << QStringList{QStringLiteral("C"), QString()}
                                    << QStringLiteral("eng");
}

void BookMetadataTest::systemLanguageCode()
{
    QFETCH(QStringList, preferred);
    QFETCH(QString, code);
    QCOMPARE(BookMetadata::systemLanguageCode(preferred), code);
}

void BookMetadataTest::jsonRoundTrip_data()
{
    QTest::addColumn<BookMetadata>("metadata");
    QTest::newRow("every field") << fullMetadata();
    BookMetadata bare = fullMetadata();
    bare.seriesNumber.reset();
    bare.year.reset();
    QTest::newRow("without numbers") << bare;
    BookMetadata extreme = fullMetadata();
    extreme.seriesNumber = -7;
    // Zero must come back as a year and not be taken for an absent one.
    extreme.year = 0;
    QTest::newRow("negative and zero numbers") << extreme;
}

void BookMetadataTest::jsonRoundTrip()
{
    QFETCH(BookMetadata, metadata);
    // fromJson returns an optional, so a refused object shows up here as a difference from the
    // wrapped original.
    QCOMPARE(BookMetadata::fromJson(metadata.toJson()), std::optional(metadata));
}

void BookMetadataTest::jsonOmitsAbsentNumbers()
{
    BookMetadata metadata = fullMetadata();
    metadata.seriesNumber.reset();
    const QJsonObject object = metadata.toJson();
    QVERIFY(!object.contains(QStringLiteral("seriesNumber")));
    QCOMPARE(object.value(QStringLiteral("year")).toInteger(), 2021);
    // There are eleven fields, and only seriesNumber was cleared, which leaves ten keys.
    QCOMPARE(object.keys().size(), 10);
}

void BookMetadataTest::jsonRejectsMalformedObjects_data()
{
    QTest::addColumn<QJsonObject>("object");
    QTest::addColumn<bool>("readable");
    const QJsonObject good = fullMetadata().toJson();
    // Both helpers work on a copy, so the good object stays the same for each row.
    const auto with = [&good](const char *key, const QJsonValue &value) {
        QJsonObject changed = good;
        changed.insert(QLatin1String(key), value);
        return changed;
    };
    const auto without = [&good](const char *key) {
        QJsonObject changed = good;
        changed.remove(QLatin1String(key));
        return changed;
    };
    QTest::newRow("unchanged") << good << true;
    QTest::newRow("missing title") << without("title") << false;
    QTest::newRow("missing language") << without("language") << false;
    QTest::newRow("missing year") << without("year") << true;
    // A null number counts as absent, but a null genre further down is refused because text may
    // not be absent.
    QTest::newRow("null year") << with("year", QJsonValue::Null) << true;
    QTest::newRow("title a number") << with("title", 5) << false;
    QTest::newRow("genre null") << with("genre", QJsonValue::Null) << false;
    QTest::newRow("year a text") << with("year", QStringLiteral("2021")) << false;
    // Numbers must be whole and fit into 64 bits. 2021.5 is refused instead of being rounded, and
    // 1e30 is far above the largest value of about 9.2e18.
    QTest::newRow("year a fraction") << with("year", 2021.5) << false;
    QTest::newRow("series number beyond 64 bits") << with("seriesNumber", 1e30) << false;
    QTest::newRow("series number an array") << with("seriesNumber", QJsonArray{1}) << false;
    QTest::newRow("description a bool") << with("description", true) << false;
}

void BookMetadataTest::jsonRejectsMalformedObjects()
{
    QFETCH(QJsonObject, object);
    QFETCH(bool, readable);
    QCOMPARE(BookMetadata::fromJson(object).has_value(), readable);
}

QTEST_GUILESS_MAIN(BookMetadataTest)
#include "BookMetadataTest.moc"
