/*
 * Checks what a cover workflow tells its book once image data has been normalised. The fake book
 * writes each call down as text, so a test compares the whole sequence of outcomes at once. A gate
 * in the fake normaliser holds the work halfway, which lets the test replace the book while a
 * cover is still under way.
 */
#include "EditingFakes.h"
#include "state/CoverWorkflow.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace EditingFakes;
using AppFakes::waitFor;

namespace {

struct Book : CoverWorkflow::Book
{
    QStringList changes;

    void acceptCover(const Cover &cover, const QString &note) override
    {
        // Pixel width and note go into one entry, such as "cover 700/700 × 700 px".
        changes.append(QStringLiteral("cover ") + QString::number(cover.pixelWidth) + u'/' + note);
    }
    void showCoverError(const QString &message) override { changes.append(QStringLiteral("error ") + message); }
};

// Encodes a plain image in memory, so that the workflow gets real PNG bytes without a file.
QByteArray png(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

} // namespace

class CoverWorkflowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected error and size note are compared as English text, so the language must not
    // depend on the machine.
    void initTestCase() { QVERIFY(AppTranslations::install(QLocale(QLocale::English))); }

    // A cover still being normalised when the book is replaced neither sets the cover of the new
    // book nor shows an error under it.
    void aCoverForAnEarlierBookIsDropped_data()
    {
        QTest::addColumn<bool>("startOver");
        QTest::addColumn<QStringList>("changes");
        QTest::newRow("same book") << false << QStringList({"cover 700/700 × 700 px"});
        QTest::newRow("a new book meanwhile") << true << QStringList();
    }

    void aCoverForAnEarlierBookIsDropped()
    {
        QFETCH(bool, startOver);
        QFETCH(QStringList, changes);
        EditingFakes::Environment fakes;
        Book book;
        CoverWorkflow workflow(fakes.make(), book);
        // The gate has to be in place before setCover(), or normalising could finish before the
        // book is replaced.
        const std::shared_ptr<Gate> gate = fakes.normaliser->addGate();

        const QFuture<void> done = workflow.setCover(png({700, 700}), QStringLiteral("clipboard"));
        // Waits until the normaliser has been entered; otherwise startOver() could come before the
        // work began and the case would prove nothing.
        QTRY_COMPARE(fakes.normaliser->calls(), 1);
        if (startOver)
            workflow.startOver();
        // Opened in both cases, since the future has to finish even when its result is dropped.
        gate->open();
        QVERIFY(waitFor(done));
        QCOMPARE(book.changes, changes);
    }

    void aFileThatIsNoImageShowsTheError()
    {
        EditingFakes::Environment fakes;
        Book book;
        CoverWorkflow workflow(fakes.make(), book);
        // Bad data is an ordinary outcome: the future still finishes and the failure reaches the
        // book as a message.
        QVERIFY(waitFor(workflow.setCover(QByteArray("not an image"), QStringLiteral("clipboard"))));
        QCOMPARE(book.changes, QStringList({"error This file can’t be used as a cover image."}));
    }
};

QTEST_GUILESS_MAIN(CoverWorkflowTest)
#include "CoverWorkflowTest.moc"
