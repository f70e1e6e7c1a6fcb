/*
 * Checks the JSON that carries an inspection's outcome, in both directions. One table encodes
 * inspections and errors and decodes them again, expecting equal values; the other feeds
 * hand-written bytes to the decoder and expects a thrown error that says what is wrong. Decoding
 * returns only an inspection, so an encoded error and an unreadable reply both arrive as
 * exceptions.
 */
#include "build/InspectorReply.h"

#include <QTest>
#include <optional>
#include <variant>

using Kind = MediaInspector::Error::Kind;
using Reply = std::variant<MediaInspector::Inspection, MediaInspector::Error>;

// The alias is needed here: the macro would split a bare std::variant<A, B> at its comma.
Q_DECLARE_METATYPE(Reply)

class InspectorReplyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What the helper encodes, the engine decodes unchanged; an error comes back as that error.
    void roundTrip_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::newRow("plays with artwork") << Reply(MediaInspector::Inspection{true, {}, true});
        QTest::newRow("does not play") << Reply(MediaInspector::Inspection{false, {}, false});
        // Quotes and a line break in the details must be escaped to survive inside a JSON string
        // and keep the reply on one line.
        QTest::newRow("setup") << Reply(MediaInspector::Error(Kind::setupFailed, QStringLiteral("no \"registry\"\n")));
        QTest::newRow("timeout") << Reply(MediaInspector::Error(Kind::timedOut, QStringLiteral("/books/Bücher ✓.m4b")));
        QTest::newRow("read") << Reply(MediaInspector::Error(Kind::readFailed, QString()));
    }

    void roundTrip()
    {
        QFETCH(Reply, reply);
        if (const auto *inspection = std::get_if<MediaInspector::Inspection>(&reply)) {
            const QByteArray encoded = InspectorReply::encode(*inspection);
            QVERIFY(!encoded.contains('\n'));
            QCOMPARE(InspectorReply::decode(encoded), *inspection);
            return;
        }
        const auto &error = std::get<MediaInspector::Error>(reply);
        const QByteArray encoded = InspectorReply::encode(error);
        QVERIFY(!encoded.contains('\n'));
        try {
            InspectorReply::decode(encoded);
            // QFAIL records the failure and returns from the test; it throws nothing that the
            // catch below could take for the decoded error.
            QFAIL("an error reply should throw");
        } catch (const MediaInspector::Error &decoded) {
            QCOMPARE(decoded, error);
            QCOMPARE(QByteArray(decoded.what()), QByteArray(error.what()));
        }
    }

    void notAReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("why");
        QTest::newRow("array") << QByteArray("[true]") << "not a JSON object";
        // The message names both keys even when only one is missing.
        QTest::newRow("missing key") << QByteArray(R"({"playable": true})")
                                     << "no boolean \"playable\" and \"hasArtwork\"";
        // 1 is a JSON number and is not taken as true.
        QTest::newRow("number for a boolean") << QByteArray(R"({"playable": 1, "hasArtwork": false})")
                                              << "no boolean \"playable\" and \"hasArtwork\"";
        // A cancellation is never a reply: only a kill ends a helper that way.
        QTest::newRow("cancelled") << QByteArray(R"({"error": {"kind": "cancelled", "details": ""}})")
                                   << "no known error kind at error.kind";
        QTest::newRow("unknown kind") << QByteArray(R"({"error": {"kind": "exploded"}})")
                                      << "no known error kind at error.kind";
        QTest::newRow("error of another type") << QByteArray(R"({"error": "broken"})")
                                               << "typeMismatch at error: expected an object, found a string";
        // The kind is a known one here, so that decoding gets as far as the details.
        QTest::newRow("details of another type") << QByteArray(R"({"error": {"kind": "readFailed", "details": 3}})")
                                                 << "typeMismatch at error.details: expected a string, found a number";
    }

    void notAReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, why);
        try {
            InspectorReply::decode(reply);
            QFAIL("no inspection should come of it");
        } catch (const MediaInspector::Error &error) {
            // The "array" row, for example, expects "the inspector's reply is unreadable: not a
            // JSON object". The kind is readFailed whatever the reply held, so the details alone
            // tell these failures apart.
            QCOMPARE(error, MediaInspector::Error(Kind::readFailed, QStringLiteral("the inspector's reply is unreadable: ") + why));
        }
    }
};

QTEST_GUILESS_MAIN(InspectorReplyTest)
#include "InspectorReplyTest.moc"
