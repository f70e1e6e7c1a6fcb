/*
 * Checks the colours, fonts and symbols a theme derives, and how a cover item decodes and places
 * its picture. The theme is driven from outside by changing the application's palette and font,
 * which are shared by the whole process, so those tests put the original back at the end. Symbols
 * are rendered and examined pixel by pixel. Covers are decoded in the background, so the tests let
 * events run before they read the shown image.
 */
#include "CoverImage.h"
#include "TestSupport.h"
#include "QmlWarnings.h"
#include "SymbolIcon.h"
#include "Theme.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

class ThemeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsThePalette()
    {
        Theme theme;
        QSignalSpy colors(&theme, &Theme::colorsChanged);
        const QPalette original = QGuiApplication::palette();

        QPalette dark = original;
        dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
        QGuiApplication::setPalette(dark);
        // The change reaches the theme's signal through the event loop, so the test waits for it
        // instead of reading the count at once.
        QTRY_VERIFY(colors.count() > 0);
        QVERIFY(theme.isDark());
        QCOMPARE(theme.accent(), QColor(0x35, 0x84, 0xe4));
        // Only red, green and blue are compared: the secondary colour is the text colour with a
        // lower opacity, and the next two checks show the opacity falling from level to level.
        QCOMPARE(theme.secondary().rgb(), QColor(Qt::white).rgb());
        QVERIFY(theme.secondary().alphaF() > theme.tertiary().alphaF());
        QVERIFY(theme.tertiary().alphaF() > theme.quaternary().alphaF());

        QPalette light = original;
        light.setColor(QPalette::Window, QColor(0xf6, 0xf5, 0xf4));
        light.setColor(QPalette::WindowText, Qt::black);
        QGuiApplication::setPalette(light);
        QTRY_VERIFY(!theme.isDark());
        QCOMPARE(theme.secondary().rgb(), QColor(Qt::black).rgb());
        QVERIFY(theme.orange() != theme.yellow() && theme.pink() != theme.orange());
        QGuiApplication::setPalette(original);
    }

    void textStylesScaleWithTheSystemFont()
    {
        Theme theme;
        QSignalSpy fonts(&theme, &Theme::fontsChanged);
        const QFont original = QGuiApplication::font();
        QFont font = original;
        font.setPointSizeF(13);
        QGuiApplication::setFont(font);

        // At 13 points the styles have their plain sizes 12, 10 and 15; other system sizes scale
        // them by size / 13, so 26 points doubles the caption to 20 below.
        QCOMPARE(theme.body().pointSizeF(), 13.0);
        QCOMPARE(theme.callout().pointSizeF(), 12.0);
        QCOMPARE(theme.caption().pointSizeF(), 10.0);
        QCOMPARE(theme.title3().pointSizeF(), 15.0);
        QCOMPARE(theme.headline().pointSizeF(), 13.0);
        QVERIFY(theme.headline().weight() > theme.body().weight());

        font.setPointSizeF(26);
        QGuiApplication::setFont(font);
        // The sizes can be read right after setFont, but the signal needs the event loop.
        QTRY_VERIFY(fonts.count() > 0);
        QCOMPARE(theme.caption().pointSizeF(), 20.0);
        QGuiApplication::setFont(original);
    }

    // A desktop font of 9 points would make a caption of 7: the caption stops at a readable size, and
    // the larger styles stay above it, each by its own step.
    void smallStylesNeverGoBelowAReadableSize_data()
    {
        QTest::addColumn<double>("system");
        QTest::addColumn<double>("caption");
        QTest::addColumn<double>("callout");
        QTest::addColumn<double>("body");
        QTest::addColumn<double>("title3");
        // Scaling alone would give 9 × 10 / 13 = 6.9 for the caption, 8.3 for the callout, 9 for
        // the body and 10.4 for the title. Each is raised to its own lowest size: 9, 10, 10.5 and
        // 11.5.
        QTest::newRow("9 points") << 9.0 << 9.0 << 10.0 << 10.5 << 11.5;
        // Only the caption is raised here, from 8.5 to 9; the other styles are above their lowest
        // sizes and simply scale.
        QTest::newRow("11 points") << 11.0 << 9.0 << 11.0 * 12 / 13 << 11.0 << 11.0 * 15 / 13;
        QTest::newRow("13 points") << 13.0 << 10.0 << 12.0 << 13.0 << 15.0;
        QTest::newRow("6 points") << 6.0 << 9.0 << 10.0 << 10.5 << 11.5;
    }

    void smallStylesNeverGoBelowAReadableSize()
    {
        QFETCH(double, system);
        QFETCH(double, caption);
        QFETCH(double, callout);
        QFETCH(double, body);
        QFETCH(double, title3);
        const QFont original = QGuiApplication::font();
        QFont font = original;
        font.setPointSizeF(system);
        QGuiApplication::setFont(font);
        // Built after the font is set, so its sizes are right from the start without waiting for a
        // change.
        Theme theme;
        QCOMPARE(theme.caption().pointSizeF(), caption);
        QCOMPARE(theme.callout().pointSizeF(), callout);
        QCOMPARE(theme.body().pointSizeF(), body);
        // The headline has the body's size at each setting; it differs by weight.
        QCOMPARE(theme.headline().pointSizeF(), body);
        QCOMPARE(theme.title3().pointSizeF(), title3);
        QVERIFY(theme.caption().pointSizeF() < theme.callout().pointSizeF());
        QVERIFY(theme.callout().pointSizeF() < theme.body().pointSizeF());
        QVERIFY(theme.body().pointSizeF() < theme.title3().pointSizeF());
        QGuiApplication::setFont(original);
    }

    void symbolsComeFromTheIconTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plus") << "plus";
        QTest::newRow("book") << "book.closed";
        QTest::newRow("warning") << "exclamationmark.triangle.fill";
        QTest::newRow("globe") << "globe";
    }

    void symbolsComeFromTheIconTable()
    {
        QFETCH(QString, name);
        QVERIFY(!Theme::symbol(name).isEmpty());

        // Tinted: every visible pixel has the asked colour, and some pixels are visible.
        const QImage image = SymbolIcon::render(name, QSize(32, 32), QColor(0xff, 0x95, 0x00));
        QCOMPARE(image.size(), QSize(32, 32));
        int visible = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Partly transparent pixels, such as smoothed edges, are skipped because their
                // colour may not come back exactly.
                if (pixel.alpha() < 255)
                    continue;
                ++visible;
                QCOMPARE(pixel.rgb(), QColor(0xff, 0x95, 0x00).rgb());
            }
        }
        // Without this an empty image would pass, since the loop would have compared nothing.
        QVERIFY(visible > 20);
    }

    void unknownSymbolsDrawNothing()
    {
        QVERIFY(Theme::symbol(QStringLiteral("no.such.symbol")).isEmpty());
        QVERIFY(SymbolIcon::render(QStringLiteral("no.such.symbol"), QSize(16, 16), Qt::black).isNull());
    }

    void coversDecodeOrShowThePlaceholder()
    {
        QImage red(40, 20, QImage::Format_RGB32);
        red.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(red.save(&buffer, "PNG"));

        CoverImage cover;
        QSignalSpy changed(&cover, &CoverImage::imageDataChanged);
        QVERIFY(!cover.decoded());
        cover.setImageData(png);
        QVERIFY(cover.decoded());
        cover.setImageData("not an image");
        QVERIFY(!cover.decoded());
        cover.setImageData("not an image");
        // Three calls but two signals: setting the same bytes again is no change.
        QCOMPARE(changed.count(), 2);
    }

    // A large cover is decoded and brought down to the item's size off the main thread: the caller
    // gets on at once, and what is drawn holds no more pixels than the item covers.
    void coversAreDecodedOffTheMainThreadAtTheItemsSize_data()
    {
        QTest::addColumn<bool>("fill");
        QTest::addColumn<QSize>("shown");
        // The art is twice as wide as high and the item is 56 square. Filling brings the height to
        // 56, which makes the width 112; fitting brings the width to 56, which makes the height
        // 28.
        QTest::newRow("filling") << true << QSize(112, 56);
        QTest::newRow("fitted") << false << QSize(56, 28);
    }

    void coversAreDecodedOffTheMainThreadAtTheItemsSize()
    {
        QFETCH(bool, fill);
        QFETCH(QSize, shown);
        QImage art(1400, 700, QImage::Format_RGB32);
        art.fill(Qt::darkCyan);
        const QByteArray png = TestSupport::encodedImage(art, "png");

        CoverImage cover;
        // Fill and size are set before the data, so the first decoding already knows the size to
        // aim for.
        cover.setFill(fill);
        cover.setSize(QSizeF(56, 56));
        QSignalSpy ready(&cover, &CoverImage::shownImageChanged);
        cover.setImageData(png);
        QVERIFY(cover.decoded());
        // decoded() answers at once, while the picture itself arrives later, when events run.
        QVERIFY(cover.shownImage().isNull());
        QTRY_VERIFY(!cover.shownImage().isNull());
        QCOMPARE(cover.shownImage().size(), shown);
        // The point (10, 10) lies inside both expected sizes, the smaller being 56 × 28.
        QCOMPARE(cover.shownImage().pixelColor(10, 10), QColor(Qt::darkCyan));

        // A larger item asks for the cover again at its new size; a new cover replaces the old one.
        cover.setSize(QSizeF(112, 112));
        QTRY_COMPARE(cover.shownImage().size(), shown * 2);
        cover.setImageData("not an image");
        QVERIFY(!cover.decoded());
        QVERIFY(cover.shownImage().isNull());
        // Gives a late result for the previous cover time to arrive; it must not bring the old
        // picture back.
        QTest::qWait(50);
        QVERIFY(cover.shownImage().isNull());
    }

    void coversFillOrFitTheirFrame()
    {
        const QRectF frame(0, 0, 100, 100);
        // To fill, the larger factor counts: max(100 / 200, 100 / 100) = 1, and the 100 points of
        // extra width are split, so x is -50. To fit, the smaller factor 0.5 gives 100 × 50,
        // centred at y = (100 - 50) / 2 = 25. An empty size gives an empty rectangle.
        QCOMPARE(CoverImage::placement(QSizeF(200, 100), frame, true), QRectF(-50, 0, 200, 100));
        QCOMPARE(CoverImage::placement(QSizeF(200, 100), frame, false), QRectF(0, 25, 100, 50));
        QCOMPARE(CoverImage::placement(QSizeF(), frame, true), QRectF());
    }
};

MARLOWEN_VIEW_TEST_MAIN(ThemeTest)
#include "ThemeTest.moc"
