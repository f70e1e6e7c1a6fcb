/*
 * Feeds a chapter list model one whole list after another and checks that it reports the
 * difference as small row changes instead of starting afresh. Lists are written as strings of
 * letters: chapters() turns a string into chapters with stable ids, and letters() reads the
 * model's rows back into a string. Signal spies are made after the first list is in, so their
 * counts cover just the change under test. Persistent indexes taken between the two lists show
 * whether a row keeps its chapter as it moves.
 */
#include "state/ChapterListModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

namespace {

// One chapter per letter, its id made from the letter, so equal letters mean equal ids.
QList<Chapter> chapters(const QString &letters, const QString &titleSuffix = {})
{
    QList<Chapter> made;
    for (const QChar letter : letters) {
        Chapter chapter;
        // A version 5 id is computed from the name, so two separate calls give the letter "a" the
        // same id and the model can match old rows to new ones.
        chapter.id = QUuid::createUuidV5(QUuid(), QString(letter));
        // The file name starts with the letter because letters() takes the first character of
        // FileNameRole to identify a row.
        chapter.sourceURL = QUrl::fromLocalFile(QStringLiteral("/audio/%1.mp3").arg(letter));
        chapter.title = QString(letter) + titleSuffix;
        made.append(chapter);
    }
    return made;
}

// Reads through index() and data(), as a view would, so a wrong row order shows even if the stored
// list is right.
QString letters(const ChapterListModel &model)
{
    QString text;
    for (int row = 0; row < model.rowCount(); ++row)
        text += model.index(row).data(ChapterListModel::FileNameRole).toString().left(1);
    return text;
}

} // namespace

class ChapterListModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsTheBookStepByStep_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // Both counts are signals, not rows: "ab" to "abcde" adds three rows in a single
        // insertion.
        QTest::addColumn<int>("inserts");
        QTest::addColumn<int>("removes");
        QTest::newRow("appended in one step") << "ab" << "abcde" << 1 << 0;
        QTest::newRow("first chapters") << "" << "abc" << 1 << 0;
        QTest::newRow("one removed") << "abcd" << "abd" << 0 << 1;
        // Rows a and b go as one run and d and e as another, with c staying between them, hence
        // two removals.
        QTest::newRow("a run and a single removed") << "abcdef" << "cf" << 0 << 2;
        QTest::newRow("all removed") << "abc" << "" << 0 << 1;
        // A pure reordering must keep its rows alive, so neither insertions nor removals may stand
        // in for a move.
        QTest::newRow("a block moved up") << "abcd" << "bcad" << 0 << 0;
        QTest::newRow("a block moved down") << "abcd" << "adbc" << 0 << 0;
        QTest::newRow("reversed") << "abcde" << "edcba" << 0 << 0;
        QTest::newRow("split in place") << "abc" << "abxyc" << 1 << 0;
        // a, c and e are not neighbours and take three removals, x takes one insertion, and f has
        // to move to the front.
        QTest::newRow("removed, moved and added") << "abcdef" << "fxbd" << 1 << 3;
    }

    void followsTheBookStepByStep()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, inserts);
        QFETCH(int, removes);
        ChapterListModel model;
        // The tester checks the model's consistency as it signals changes and reports a breach as
        // a test failure, so it has to be attached before the first list goes in.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setChapters(chapters(from));
        QList<QPersistentModelIndex> rows;
        for (int row = 0; row < model.rowCount(); ++row)
            rows.append(QPersistentModelIndex(model.index(row)));
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

        model.setChapters(chapters(to));
        QCOMPARE(letters(model), to);
        QCOMPARE(model.chapters(), chapters(to));
        // A reset would invalidate the persistent indexes, and with them what a view has selected
        // or scrolled to.
        QCOMPARE(reset.count(), 0);
        QCOMPARE(inserted.count(), inserts);
        QCOMPARE(removed.count(), removes);
        // A row a view holds on to still shows the same chapter, wherever it went.
        for (int row = 0; row < rows.size(); ++row) {
            if (to.contains(from.at(row))) {
                QVERIFY(rows.at(row).isValid());
                QCOMPARE(rows.at(row).data(ChapterListModel::TitleRole).toString(), QString(from.at(row)));
            } else {
                QVERIFY(!rows.at(row).isValid());
            }
        }
    }

    void changesOnlyTheRowsThatDiffer()
    {
        ChapterListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setChapters(chapters(QStringLiteral("abc")));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // The list is built anew but equal in content, so equality decides, not identity.
        model.setChapters(chapters(QStringLiteral("abc")));
        QCOMPARE(changed.count(), 0);

        QList<Chapter> renamed = chapters(QStringLiteral("abc"));
        renamed[1].title = QStringLiteral("Second");
        renamed[2].analysis.value = Chapter::Analysis::Failed{QStringLiteral("The file contains no audio.")};
        model.setChapters(renamed);
        // Rows 1 and 2 are neighbours, yet each gets its own signal, in row order.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(changed.at(1).at(0).value<QModelIndex>().row(), 2);
        QCOMPARE(model.index(1).data(ChapterListModel::TitleRole).toString(), QStringLiteral("Second"));
        QCOMPARE(model.index(2).data(ChapterListModel::StatusRole).value<ChapterListModel::Status>(),
                 ChapterListModel::Status::Failed);
        QCOMPARE(model.index(2).data(ChapterListModel::FailureMessageRole).toString(),
                 QStringLiteral("The file contains no audio."));
        QCOMPARE(model.index(0).data(ChapterListModel::StatusRole).value<ChapterListModel::Status>(),
                 ChapterListModel::Status::Pending);
        QVERIFY(!model.index(0).data(ChapterListModel::DurationRole).isValid());
    }

    void selectionChangesOnlyTheRowsItTouches()
    {
        ChapterListModel model;
        const QList<Chapter> list = chapters(QStringLiteral("abcd"));
        model.setChapters(list);
        model.setSelection({list[0].id, list[1].id});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // From a and b to b and d: a is switched off and d on, while b, selected both times, and
        // c, selected neither time, stay silent.
        model.setSelection({list[1].id, list[3].id});
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 0);
        QCOMPARE(changed.at(1).at(0).value<QModelIndex>().row(), 3);
        // Argument 2 of dataChanged lists the roles, so a view learns that nothing but the
        // selection needs reading again.
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{ChapterListModel::SelectedRole});
        QVERIFY(!model.index(0).data(ChapterListModel::SelectedRole).toBool());
        QVERIFY(model.index(3).data(ChapterListModel::SelectedRole).toBool());
    }
};

QTEST_GUILESS_MAIN(ChapterListModelTest)
#include "ChapterListModelTest.moc"
