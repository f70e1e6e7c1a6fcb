/*
 * Checks the encoding settings as a plain value, as the choices offered for it, as properties read
 * by name and as JSON. The enum tests go through the templates allCases, rawValue and
 * fromRawValue, which turn a case into its stored number or text and back. JSON reading is strict:
 * a missing key, a wrong type or an unknown raw value makes the whole object refused, with no
 * default filled in.
 */
#include "model/EncodingSettings.h"
#include "model/LibraryTarget.h"
#include "model/ProcessingMode.h"

#include <QMetaEnum>
#include <QMetaProperty>

#include <QTest>

class EncodingSettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void offeredChoices();
    void channelsFromRawValue_data();
    void channelsFromRawValue();
    void textOptionsMatchExactly();
    void enumKeysAreTheRawValues();
    void propertiesReadThroughTheMetaObject();
    void jsonRoundTrip();
    void jsonRejectsMalformedObjects_data();
    void jsonRejectsMalformedObjects();
};

using Channels = EncodingSettings::Channels;
using Codec = EncodingSettings::Codec;
using Policy = EncodingSettings::Policy;

void EncodingSettingsTest::defaults()
{
    const EncodingSettings settings;
    QCOMPARE(settings, (EncodingSettings{44100, Channels::stereo, 128000, Codec::aac,
                                         Policy::automatic, true}));
    // Differs from the defaults in the last field alone, so the comparison has to look at that
    // field too.
    QVERIFY(settings != (EncodingSettings{44100, Channels::stereo, 128000, Codec::aac,
                                          Policy::automatic, false}));
}

void EncodingSettingsTest::offeredChoices()
{
    // Copied into a QList so that length, order and values are compared in one step.
    QCOMPARE(QList<int>(EncodingSettings::sampleRates.begin(), EncodingSettings::sampleRates.end()),
             (QList<int>{22050, 24000, 32000, 44100, 48000, 88200, 96000}));
    QCOMPARE(QList<int>(EncodingSettings::bitrates.begin(), EncodingSettings::bitrates.end()),
             (QList<int>{64000, 96000, 128000, 160000, 192000, 256000, 320000}));
    QCOMPARE(allCases<Channels>(), (QList<Channels>{Channels::mono, Channels::stereo}));
    QCOMPARE(allCases<Codec>(), QList<Codec>{Codec::aac});
    QCOMPARE(allCases<Policy>(), (QList<Policy>{Policy::automatic, Policy::alwaysReencode}));
    QCOMPARE(allCases<LibraryTarget>(),
             (QList<LibraryTarget>{LibraryTarget::none, LibraryTarget::appleBooks, LibraryTarget::music}));
}

void EncodingSettingsTest::channelsFromRawValue_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<std::optional<Channels>>("channels");
    QTest::newRow("0") << 0 << std::optional<Channels>();
    QTest::newRow("1") << 1 << std::optional(Channels::mono);
    QTest::newRow("2") << 2 << std::optional(Channels::stereo);
    QTest::newRow("6") << 6 << std::optional<Channels>();
    QTest::newRow("-1") << -1 << std::optional<Channels>();
}

void EncodingSettingsTest::channelsFromRawValue()
{
    QFETCH(int, raw);
    QFETCH(std::optional<Channels>, channels);
    QCOMPARE(fromRawValue<Channels>(raw), channels);
    // The way back exists only where the number has a case; 0, 6 and -1 have none.
    if (channels)
        QCOMPARE(rawValue(*channels), raw);
}

void EncodingSettingsTest::textOptionsMatchExactly()
{
    QCOMPARE(fromRawValue<Policy>(QStringLiteral("alwaysReencode")), Policy::alwaysReencode);
    QCOMPARE(fromRawValue<Policy>(QStringLiteral("automatic")), Policy::automatic);
    // Matching is by exact letter case, so a stored text with a capital in front is refused.
    QCOMPARE(fromRawValue<Policy>(QStringLiteral("AlwaysReencode")), std::nullopt);
    QCOMPARE(fromRawValue<Policy>(QStringLiteral("alwaysreencode")), std::nullopt);
    QCOMPARE(fromRawValue<Codec>(QStringLiteral("aac")), Codec::aac);
    QCOMPARE(fromRawValue<Codec>(QStringLiteral("AAC")), std::nullopt);
    // An empty text is not read as the case none, whose raw value is the text "none".
    QCOMPARE(fromRawValue<LibraryTarget>(QString()), std::nullopt);
    QCOMPARE(fromRawValue<LibraryTarget>(QStringLiteral("appleBooks")), LibraryTarget::appleBooks);
    // The trailing space is not trimmed before the match.
    QCOMPARE(fromRawValue<LibraryTarget>(QStringLiteral("music ")), std::nullopt);
    for (const LibraryTarget target : allCases<LibraryTarget>())
        QCOMPARE(fromRawValue<LibraryTarget>(QString(rawValue(target))), target);
    QCOMPARE(QString(rawValue(LibraryTarget::none)), QStringLiteral("none"));
    QCOMPARE(QString(rawValue(Policy::alwaysReencode)), QStringLiteral("alwaysReencode"));
}

// A view reads the keys of the enums; the preferences store their raw values. Both must agree.
void EncodingSettingsTest::enumKeysAreTheRawValues()
{
    // valueToKey gives the enumerator's name as declared, so renaming a case without its raw value
    // fails here.
    for (const Policy policy : allCases<Policy>())
        QCOMPARE(QString::fromLatin1(QMetaEnum::fromType<Policy>().valueToKey(int(policy))), QString(rawValue(policy)));
    for (const LibraryTarget target : allCases<LibraryTarget>())
        QCOMPARE(QString::fromLatin1(QMetaEnum::fromType<LibraryTarget>().valueToKey(int(target))),
                 QString(rawValue(target)));
    QCOMPARE(QMetaEnum::fromType<ProcessingMode>().valueToKey(int(ProcessingMode::hybrid)), "hybrid");
}

void EncodingSettingsTest::propertiesReadThroughTheMetaObject()
{
    EncodingSettings settings;
    settings.bitrate = 96000;
    settings.policy = Policy::alwaysReencode;
    const QMetaObject &meta = EncodingSettings::staticMetaObject;
    // An unknown name gives index -1 and an invalid property, whose value reads as 0, so a renamed
    // property fails the comparison.
    QCOMPARE(meta.property(meta.indexOfProperty("bitrate")).readOnGadget(&settings).toInt(), 96000);
    QCOMPARE(meta.property(meta.indexOfProperty("policy")).readOnGadget(&settings).value<Policy>(), Policy::alwaysReencode);
}

void EncodingSettingsTest::jsonRoundTrip()
{
    // Each field except codec, which has one case, differs from its default, so a field lost on
    // the way cannot go unnoticed.
    const EncodingSettings settings{22050, Channels::mono, 64000, Codec::aac, Policy::alwaysReencode,
                                    false};
    const QJsonObject object = settings.toJson();
    // toInteger gives 0 for a value that is no number, so this also shows that the channels are
    // stored as a number.
    QCOMPARE(object.value(QStringLiteral("channels")).toInteger(), 1);
    QCOMPARE(object.value(QStringLiteral("policy")).toString(), QStringLiteral("alwaysReencode"));
    QCOMPARE(object.value(QStringLiteral("codec")).toString(), QStringLiteral("aac"));
    // A new field changes this count; its key then belongs in the list of
    // jsonRejectsMalformedObjects_data as well.
    QCOMPARE(object.keys().size(), 6);
    QCOMPARE(EncodingSettings::fromJson(object), std::optional(settings));
    QCOMPARE(EncodingSettings::fromJson(EncodingSettings().toJson()), std::optional(EncodingSettings()));
}

void EncodingSettingsTest::jsonRejectsMalformedObjects_data()
{
    QTest::addColumn<QJsonObject>("object");
    // jsonRoundTrip shows that this object is accepted, so each row below is refused for its one
    // change.
    const QJsonObject good = EncodingSettings().toJson();
    const auto with = [&good](const char *key, const QJsonValue &value) {
        QJsonObject changed = good;
        changed.insert(QLatin1String(key), value);
        return changed;
    };
    for (const char *key : {"sampleRate", "channels", "bitrate", "codec", "policy", "enableChapters"}) {
        QJsonObject missing = good;
        missing.remove(QLatin1String(key));
        QTest::addRow("missing %s", key) << missing;
    }
    // An integer of the right type, but not one of the Channels cases.
    QTest::newRow("channels 6") << with("channels", 6);
    // 2 would be valid as a number; text is not converted.
    QTest::newRow("channels a text") << with("channels", QStringLiteral("2"));
    QTest::newRow("sample rate a fraction") << with("sampleRate", 44100.5);
    // 1e10 is a whole number but above 2147483647, the largest 32-bit int.
    QTest::newRow("sample rate beyond int") << with("sampleRate", 1e10);
    QTest::newRow("bitrate a text") << with("bitrate", QStringLiteral("128000"));
    QTest::newRow("unknown policy") << with("policy", QStringLiteral("Automatic"));
    QTest::newRow("unknown codec") << with("codec", QStringLiteral("mp3"));
    QTest::newRow("chapters flag a number") << with("enableChapters", 1);
}

void EncodingSettingsTest::jsonRejectsMalformedObjects()
{
    QFETCH(QJsonObject, object);
    QCOMPARE(EncodingSettings::fromJson(object), std::nullopt);
}

QTEST_GUILESS_MAIN(EncodingSettingsTest)
#include "EncodingSettingsTest.moc"
