// The settings' INI text read and written in memory, held to what QSettings itself reads from and
// writes into a file of the same text.

#include "desktop/IniText.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// The tables hold inputs and no expected results: QSettings, working on a file in the temporary
// folder, supplies those at run time. Reading rows compare the two readers on one text; writing
// rows compare the bytes of the two writers and then read those bytes both ways.
class IniTextTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    int m_files = 0;

    // Counts up with each call, giving settings-1.conf, settings-2.conf and so on. A path used
    // twice would let QSettings find the values of an earlier row.
    QString freshPath() { return m_folder.filePath(QStringLiteral("settings-%1.conf").arg(++m_files)); }

    // What QSettings reads from a file holding `text`.
    QVariantMap readByQSettings(const QByteArray &text)
    {
        const QString path = freshPath();
        // The failure comes back as an entry of its own because an empty map would pass for the
        // "empty" row, where no keys are expected.
        if (!TestSupport::writeFileContents(path, text))
            return {{QStringLiteral("unwritten"), path}};
        const QSettings settings(path, QSettings::IniFormat);
        QVariantMap values;
        for (const QString &key : settings.allKeys())
            values.insert(key, settings.value(key));
        return values;
    }

    // What QSettings writes into a new file for `values`.
    QByteArray writtenByQSettings(const QVariantMap &values)
    {
        const QString path = freshPath();
        {
            // The inner scope ends the QSettings object, whose destructor writes pending values to
            // the file. Read any earlier, the file could still be missing or incomplete.
            QSettings settings(path, QSettings::IniFormat);
            for (auto value = values.cbegin(); value != values.cend(); ++value)
                settings.setValue(value.key(), value.value());
        }
        return TestSupport::fileContents(path);
    }

    // A failed check leaves just this helper, but QTest still records the failure for the running
    // test. The keys are compared first, so each lookup below finds its entry.
    static void compareValues(const QVariantMap &ours, const QVariantMap &theirs)
    {
        QCOMPARE(ours.keys(), theirs.keys());
        for (auto value = theirs.cbegin(); value != theirs.cend(); ++value) {
            const QVariant &mine = ours.value(value.key());
            // Types are compared on their own because QVariant can call values of different
            // numeric types equal, such as an int 1 and a double 1.0.
            QVERIFY2(mine.metaType() == value->metaType(),
                     qPrintable(QStringLiteral("%1: %2 for %3").arg(value.key(), mine.metaType().name(), value->metaType().name())));
            QVERIFY2(mine == *value,
                     qPrintable(QStringLiteral("%1: %2 for %3").arg(value.key(), mine.toString(), value->toString())));
        }
    }

private Q_SLOTS:
    // When this fails, QTest runs none of the tests, so a missing folder does not show up as a
    // failure in row after row.
    void initTestCase() { QVERIFY(m_folder.isValid()); }

    void readsAsQSettingsReads_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("the preferences") << QByteArray("[General]\nbitrate=96000\nchannels=1\ndestinationBookmark=/home/u/Books\n"
                                                      "enableChapters=false\nlibraryTarget=music\n");
        QTest::newRow("no section") << QByteArray("sampleRate=48000\nsortWhenAdding=true");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blanks around") << QByteArray("  a  =  spaced value  \n\tb\t=\t\"  quoted  \"  \n");
        QTest::newRow("quoted separators") << QByteArray("a=\"/home/u/a;b,c=d\"\nb=\"x\"\"y\"\n");
        QTest::newRow("escapes") << QByteArray("a=line\\nbreak\\ttab \\\"q\\\" back\\\\slash \\a\\b\\f\\v\\r\\?\\'\\z\n");
        // \x41 and \101 name the same character: 4*16+1 and 1*64+1 are both 65. \x1F600 and
        // \777777 are larger than one 16-bit QChar can hold, and \x without digits and \x4 at the
        // very end test where a number stops.
        QTest::newRow("numeric escapes") << QByteArray("a=\\x41\\x4142x \\101\\0 \\x\nb=\\x1F600\nc=\\777777\nd=end\\x4");
        QTest::newRow("escaped blanks kept") << QByteArray("a=x\\x20\\t\nb=x\\ \n");
        QTest::newRow("a backslash at the end") << QByteArray("a=x  \\");
        QTest::newRow("lists") << QByteArray("a=one, two , \" three \"\nb=,\nc=x,\nd=\"\",\"\"\n");
        QTest::newRow("lists with values") << QByteArray("a=@@one, two\nb=@Invalid(), x\nc=@ByteArray(z), y\n");
        // A leading @ marks a typed value and @@ a text that starts with @. The last rows break
        // the form: a rect with two numbers, an unknown type, a lone @ and a bracket that is never
        // closed.
        QTest::newRow("values") << QByteArray("a=@ByteArray(abc\\x80)\nb=@@at\nc=@Invalid()\nd=@Rect(1 2 3 4)\n"
                                             "e=@Size(5 6)\nf=@Point(7 8)\ng=@String(x\\0y)\nh=@Rect(1 2)\n"
                                             "i=@Unknown(1)\nj=@\nk=@ByteArray(open\n");
        // Section a opens twice and sets b to 1 and then 5, so its parts have to be merged.
        QTest::newRow("sections") << QByteArray("[a]\nb=1\n[%General]\nc=2\n[general]\nd=3\n[a]\ne=4\nb=5\n"
                                               "[ spaced ]\nf=6\n[x%2Fy]\ng=7\n[x\\y]\nh=8\n");
        // The backslash separates groups in a key, so a\b and the b in section a are both a/b.
        QTest::newRow("later sections win") << QByteArray("a\\b=1\n[a]\nb=2\n");
        QTest::newRow("escaped keys") << QByteArray("%U00FCber=1\na\\b\\c=2\nkey%20space=3\nbad%zz=4\nshort%4=5\n"
                                                   "%U00e9%e9=6\npercent%=7\n");
        // The literal is split after \x9c because C++ would read the b and e of "ber" as more hex
        // digits.
        QTest::newRow("UTF-8") << QByteArray("schl\xc3\xbcssel=1\ntitle=\xc3\x9c" "ber \xf0\x9f\x93\x96\n");
        // 0xff and 0xfe never occur in UTF-8, and 0xc3 opens a two-byte character that the
        // backslash cuts short.
        QTest::newRow("not UTF-8") << QByteArray("a=\xff\xfe x\nb=\xc3\\x41\n");
        QTest::newRow("comments") << QByteArray("; a comment\na=1 ; trailing\nb=\"x;y\"\n  ;indented\nc=3");
        QTest::newRow("continued lines") << QByteArray("a=one\\\ntwo\nb=\"multi\nline\"\nc=x\\\r\ny\n");
        QTest::newRow("CR LF") << QByteArray("[General]\r\na=1\r\nb=2\r\n\r\n[s]\r\nc=3\r\n");
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf[General]\na=1\n");
        QTest::newRow("malformed") << QByteArray("[unclosed\nx=1\nno equals\n[s;x]\ny=2\n[]\nz=3\n");
        QTest::newRow("repeated key") << QByteArray("a=1\na=2\n");
    }

    void readsAsQSettingsReads()
    {
        QFETCH(QByteArray, text);
        compareValues(IniText::read(text), readByQSettings(text));
    }

    void writesAsQSettingsWrites_data()
    {
        QTest::addColumn<QVariantMap>("values");
        // Puts a single value under a fixed key, so a row differs from the others in its value
        // alone.
        const auto one = [](const QVariant &value) { return QVariantMap{{QStringLiteral("value"), value}}; };

        QTest::newRow("the preferences") << QVariantMap{
            {"sampleRate", qint64(48000)}, {"channels", qint64(1)}, {"enableChapters", false}, {"isSupporter", true},
            {"destinationBookmark", QString::fromUtf8("/home/u/Hörbücher/α, β; γ")}, {"libraryTarget", "none"}};
        QTest::newRow("nothing") << QVariantMap();
        QTest::newRow("blanks at the ends") << one(QStringLiteral("  padded "));
        QTest::newRow("at sign") << one(QStringLiteral("@at"));
        QTest::newRow("NUL") << one(QString(QStringLiteral("a%1b")).arg(QChar(0)));
        QTest::newRow("controls") << one(QStringLiteral("\a\b\f\n\r\t\v\x01" "1f\x7f \"q\" \\"));
        // The control character is followed by letters that are hex digits too. Written plainly
        // after \x1, "abc" would read back as part of one number, 0x1abc, so the writer has to
        // keep them apart.
        QTest::newRow("hex digit after an escape") << one(QStringLiteral("\x01" "abcg\x02" "9"));
        QTest::newRow("separators") << one(QStringLiteral("x=y;z,w"));
        QTest::newRow("beyond ASCII") << one(QString::fromUtf8("Ünïcödé ✓ 📖 \u00a0"));
        // 0xd83d is the first half of a surrogate pair. Without its second half it has no valid
        // UTF-8 form.
        QTest::newRow("a lone surrogate") << one(QString(QChar(0xd83d)) + u'x');
        QTest::newRow("empty text") << one(QString());
        QTest::newRow("no value") << one(QVariant());
        QTest::newRow("empty list") << one(QStringList());
        QTest::newRow("list of one") << one(QStringList{QStringLiteral("only")});
        QTest::newRow("list") << one(QStringList{QStringLiteral("a"), QStringLiteral("b,c"), QStringLiteral(" d"),
                                                 QStringLiteral("@e")});
        QTest::newRow("variant list") << one(QVariantList{1, QStringLiteral("x"), QByteArray("y")});
        QTest::newRow("variant list of one") << one(QVariantList{1});
        // The length is given because the bytes start with NUL, where a C string would end. The 9
        // takes in the literal's closing NUL as well, and the bracket inside the data must not end
        // the @ByteArray( ) form early.
        QTest::newRow("bytes") << one(QByteArray("\x00\xff abc\x80)", 9));
        // A text that looks like a typed value has to stay a text.
        QTest::newRow("bytes like a text") << one(QStringLiteral("@ByteArray(\u00e9)"));
        QTest::newRow("rect") << one(QRect(1, -2, 3, 4));
        QTest::newRow("size") << one(QSize(5, 6));
        QTest::newRow("point") << one(QPoint(-7, 8));
        QTest::newRow("numbers") << QVariantMap{{"double", 0.1}, {"float", 1.5f}, {"uint", 7u},
                                                {"ulonglong", Q_UINT64_C(18446744073709551615)}, {"negative", -3}};
        QTest::newRow("date and time")
            << one(QDateTime(QDate(2024, 2, 29), QTime(12, 30, 15, 250), Qt::UTC));
        QTest::newRow("date") << one(QDate(2024, 2, 29));
        QTest::newRow("url") << one(QUrl(QStringLiteral("https://example.org/a?b=c")));
        QTest::newRow("map") << one(QVariantMap{{"k", 1}});
        // Groups named like the default section need a form that keeps them apart from it, while
        // GENERAL without a slash is an ordinary key. QSettings drops extra slashes, so
        // "/lead//double/" becomes lead/double.
        QTest::newRow("keys") << QVariantMap{{"a/b/c", 1}, {"General/x", 2}, {"general/y", 3}, {"GENERAL", 4},
                                             {QString::fromUtf8("ünï/cödé"), 5}, {"with space", 6},
                                             {"/lead//double/", 7}, {"dot.dash-under_score", 8}, {"pct%", 9},
                                             {"z", 10}, {"a", 11}, {"B", 12}, {QString::fromUtf8("ключ"), 13}};
    }

    void writesAsQSettingsWrites()
    {
        QFETCH(QVariantMap, values);
        const QByteArray written = IniText::written(values);
        QCOMPARE(written, writtenByQSettings(values));
        // The result is not compared with the original values, since the INI text does not keep
        // every type: the number 48000 comes back as text. Both readers have to agree on what it
        // became.
        compareValues(IniText::read(written), readByQSettings(written));
    }

    // What the preferences write they read back unchanged, however the text looks.
    void readsBackWhatItWrote()
    {
        // The values are texts and a list of texts, kinds that keep their type in the file, so the
        // maps can be compared directly.
        const QVariantMap values{{"destinationBookmark", QString::fromUtf8(" /home/u/a \"b\"; c,d=e\\f\n📖 ")},
                                 {"bitrate", QStringLiteral("128000")},
                                 {"sortWhenAdding", QStringLiteral("false")},
                                 {"section/key", QStringList{QStringLiteral("x"), QStringLiteral("y")}}};
        QCOMPARE(IniText::read(IniText::written(values)), values);
        // A second round must change nothing, so escapes do not pile up each time the settings are
        // saved.
        QCOMPARE(IniText::read(IniText::written(IniText::read(IniText::written(values)))), values);
    }
};

QTEST_GUILESS_MAIN(IniTextTest)
#include "IniTextTest.moc"
