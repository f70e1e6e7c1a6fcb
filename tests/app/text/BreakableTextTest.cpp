// Paths and links in running text break only at their separators, in the text engine's own line
// breaking and in a laid-out paragraph.

#include "text/BreakableText.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextLayout>

namespace {

// `text` as written, without its marks: the paths and links here hold no no-break space of their own.
QString plain(QString text)
{
    // U+200B allows a break where there is no blank and U+2060 forbids one. Neither has a width,
    // so both simply go, while a no-break space stands in for a real blank and has to turn back
    // into one.
    text.remove(QChar(0x200B));
    text.remove(QChar(0x2060));
    return text.replace(QChar(0x00A0), u' ');
}

// The pieces of `text` between the places where a line may break, marks removed.
QStringList piecesBetweenBreaks(const QString &text)
{
    QStringList pieces;
    // The finder applies the Unicode line breaking rules without fonts or widths, so the pieces
    // depend on the characters alone.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    qsizetype done = 0;
    // The end of the text counts as a boundary, so the last piece is collected too. After it the
    // finder returns -1, which ends the loop; an empty text gives that at once and yields no
    // pieces.
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        // `at` and `done` count characters of the marked text, so the marks may go only after the
        // cut. Removing them earlier would also remove what decides the breaks.
        pieces.append(plain(text.sliced(done, at - done)));
        done = at;
    }
    return pieces;
}

} // namespace

class BreakableTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pathsBreakAfterTheirSeparators_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("pieces");
        // Blanks and hyphens would normally allow a break, as in “Audio Books” or “Ada-Writer”.
        // Each name must stay whole, with its slash at its end.
        QTest::newRow("names with blanks, hyphens and dots")
            << QStringLiteral("/root/.local/share/Audio Books/Ada-Writer (2024)/x_y.m4b")
            << QStringList{"/root/", ".local/", "share/", "Audio Books/", "Ada-Writer (2024)/", "x_y.m4b"};
        // Between ideographs and kana a line may usually break at almost every character, so this
        // row fails if names are kept together only at blanks and hyphens.
        QTest::newRow("letters that break anywhere")
            << QString::fromUtf8("/home/読書/日本語のタイトル")
            << QStringList{"/home/", QString::fromUtf8("読書/"), QString::fromUtf8("日本語のタイトル")};
        QTest::newRow("a folder") << QStringLiteral("/home/reader/Books/") << QStringList{"/home/", "reader/", "Books/"};
        QTest::newRow("the root") << QStringLiteral("/") << QStringList{"/"};
        QTest::newRow("one name") << QStringLiteral("Marlowen.conf - copy") << QStringList{"Marlowen.conf - copy"};
    }

    void pathsBreakAfterTheirSeparators()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, pieces);
        const QString shown = BreakableText::path(path);
        // This shows that only marks were added and no character of the path was lost or changed;
        // the next check is about where the breaks fall.
        QCOMPARE(plain(shown), path);
        QCOMPARE(piecesBetweenBreaks(shown), pieces);
    }

    void linksBreakBeforeTheirQueryParts_data()
    {
        QTest::addColumn<QUrl>("link");
        QTest::addColumn<QStringList>("pieces");
        // Path separators stay at the end of their piece, but “?” and “&” open the next one. The
        // two slashes after the scheme give no break, so scheme and host form one piece.
        QTest::newRow("query") << QUrl(QStringLiteral("https://marlowen.example/sponsor?utm_source=linux&utm_campaign=linuxapp"))
                               << QStringList{"https://marlowen.example/", "sponsor", "?utm_source=linux",
                                              "&utm_campaign=linuxapp"};
        QTest::newRow("path, hyphens, fragment")
            << QUrl(QStringLiteral("https://apps.example/app/marlowen-audiobooks/id1000000000?action=write-review#top"))
            << QStringList{"https://apps.example/", "app/", "marlowen-audiobooks/", "id1000000000", "?action=write-review",
                           "#top"};
        // The display form of the URL turns %20 into a blank, and that blank must not become a
        // break: “a b” stays one piece.
        QTest::newRow("encoded blank") << QUrl(QStringLiteral("https://example.org/a%20b?x=1"))
                                       << QStringList{"https://example.org/", "a b", "?x=1"};
        QTest::newRow("host alone") << QUrl(QStringLiteral("https://marlowen.example"))
                                    << QStringList{"https://marlowen.example"};
        // Without “//” there is no host or path to split, so everything up to the “?” is one
        // piece.
        QTest::newRow("no authority") << QUrl(QStringLiteral("mailto:reader@example.org?subject=Hi there"))
                                      << QStringList{"mailto:reader@example.org", "?subject=Hi there"};
    }

    void linksBreakBeforeTheirQueryParts()
    {
        QFETCH(QUrl, link);
        QFETCH(QStringList, pieces);
        const QString shown = BreakableText::link(link);
        // The link is compared with its display form, not with the string the row was built from,
        // as the two differ for encoded characters.
        QCOMPARE(plain(shown), link.toDisplayString());
        QCOMPARE(piecesBetweenBreaks(shown), pieces);
    }

    // A sentence laid out at many widths: each line that ends inside the path ends at one of its
    // separators, unless a single name is wider than the line.
    void aParagraphBreaksTheSameWay()
    {
        const QString path = QStringLiteral("/home/reader/Audio Books/Ada Writer - The Long Road (2024)/Part-1");
        const QString text = QStringLiteral("The book is in the folder ") + BreakableText::path(path) + u'.';
        // Positions are compared in the unmarked text. The path starts at 26 there, after “The
        // book is in the folder ”.
        const QString plainText = plain(text);
        const qsizetype pathStart = plainText.indexOf(path);
        const QFont font(QStringLiteral("DejaVu Sans"), 13);
        const QFontMetricsF metrics(font);
        // Each name is measured with its slash, because the two share a line. The empty entry
        // before the first slash counts as a lone slash and cannot be the widest.
        qreal widestName = 0;
        for (const QString &name : path.split(u'/'))
            widestName = std::max(widestName, metrics.horizontalAdvance(name + u'/'));

        int checked = 0;
        // Starting just above the widest name keeps every name able to fit on a line. At the width
        // of the whole sentence there would be no break left to look at.
        for (qreal width = widestName + 2; width < metrics.horizontalAdvance(plainText); width += 7) {
            QTextLayout layout(text, font);
            QTextOption option;
            // This mode breaks inside a word only when the word does not fit on a line by itself,
            // which the starting width rules out for the names.
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            // The width must be set before the next line is created, since it decides how much
            // text this line takes and where the next one starts.
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
                line.setLineWidth(width);
            layout.endLayout();
            // The last line is left out: it ends with the text, not at a break.
            for (int at = 0; at + 1 < layout.lineCount(); ++at) {
                const QTextLine line = layout.lineAt(at);
                // The line's end is a position in the marked text. Counting the unmarked
                // characters before it gives the matching position in `plainText`: a break after
                // “/home/” gives 32, and character 31 is the slash.
                const qsizetype end = plain(text.first(line.textStart() + line.textLength())).size();
                if (end <= pathStart || end >= pathStart + path.size())
                    continue;
                QVERIFY2(plainText[end - 1] == u'/',
                         qPrintable(QStringLiteral("at %1: a line ends with “%2”").arg(width).arg(plainText.first(end))));
                ++checked;
            }
        }
        // Without this count the test would also pass if no line ever ended inside the path.
        QVERIFY(checked > 10);
    }
};

QTEST_MAIN(BreakableTextTest)
#include "BreakableTextTest.moc"
