// The settings form over a private preferences file: the choices each picker shows for what is
// stored, the writes each choice makes, and the output folder's name and icon.

#include "QmlWarnings.h"
#include "ScratchPreferences.h"
#include "SettingsController.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using Key = Preferences::Key;
// The key column of the choice table is held in a QVariant between the data function and QFETCH,
// which needs Key to be a known metatype.
Q_DECLARE_METATYPE(Key)

class SettingsControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Pinned before the first test so that texts do not follow the regional settings of the
        // machine running them.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Qt Test calls this before each test function and again before each data row, so a choice
    // written by one row is gone for the next. The form itself is a single object for the whole
    // class and is only pointed at the new preferences. The assignment destroys the previous
    // preferences, so the form must get the new pointer straight after it.
    void init()
    {
        m_folder.emplace();
        m_preferences = std::make_unique<ScratchPreferences>();
        m_form.setPreferences(m_preferences.get());
    }

    void freshInstallShowsTheDefaults()
    {
        QVERIFY(!m_form.hasDestination());
        QCOMPARE(m_form.libraryTargetNames(), (QStringList{"Nothing", "Audiobook Player", "Music Library"}));
        QCOMPARE(m_form.libraryTargetIndex(), 1);
        QCOMPARE(m_form.policyNames(), (QStringList{"Only When Needed", "Always"}));
        QCOMPARE(m_form.policyIndex(), 0);
        QCOMPARE(m_form.sampleRateNames(),
                 (QStringList{"22050", "24000", "32000", "44100", "48000", "88200", "96000"}));
        // Looked up by name, so the expectation reads as a rate: 44100 sits at index 3 of the list
        // above.
        QCOMPARE(m_form.sampleRateNames().at(m_form.sampleRateIndex()), "44100");
        QCOMPARE(m_form.bitrateNames(),
                 (QStringList{"64000", "96000", "128000", "160000", "192000", "256000", "320000"}));
        QCOMPARE(m_form.bitrateNames().at(m_form.bitrateIndex()), "128000");
        QCOMPARE(m_form.channelsIndex(), 1);
    }

    // Each row picks an index other than the one a fresh install shows (policy 0, channels 1, rate
    // 3, bitrate 2, target 1), so the choice is a real change and one signal can be expected.
    void eachChoiceWritesItsKey_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<int>("index");
        QTest::addColumn<Key>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("always re-encode") << QByteArray("policyIndex") << 1 << Key::encodingPolicy
                                          << QVariant("alwaysReencode");
        // The position is not the stored value: index 0 stores 1, the number of channels.
        QTest::newRow("mono") << QByteArray("channelsIndex") << 0 << Key::channels << QVariant(1);
        QTest::newRow("22050") << QByteArray("sampleRateIndex") << 0 << Key::sampleRate << QVariant(22050);
        QTest::newRow("320000") << QByteArray("bitrateIndex") << 6 << Key::bitrate << QVariant(320000);
        QTest::newRow("music") << QByteArray("libraryTargetIndex") << 2 << Key::libraryTarget << QVariant("music");
        QTest::newRow("nothing") << QByteArray("libraryTargetIndex") << 0 << Key::libraryTarget << QVariant("none");
    }

    void eachChoiceWritesItsKey()
    {
        QFETCH(QByteArray, property);
        QFETCH(int, index);
        QFETCH(Key, key);
        QFETCH(QVariant, stored);

        QSignalSpy changed(&m_form, &SettingsController::valuesChanged);
        // Setting by name goes through the meta-object, and the call returns false if the form has
        // no such writable property.
        QVERIFY(m_form.setProperty(property.constData(), index));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_form.property(property.constData()).toInt(), index);
        // A separate QSettings looks the key up by its name, so the check covers the name and the
        // stored form, not just what the form reports back.
        QSettings file(m_preferences->filePath(), QSettings::IniFormat);
        // Compared as text because an INI file keeps no number type: 22050 can come back as a
        // string.
        QCOMPARE(file.value(Preferences::keyName(key)).toString(), stored.toString());
    }

    // A value written by other means stays as it is; its picker shows no choice.
    void storedValueOutsideTheChoices()
    {
        QVERIFY(m_preferences->setValue(Key::sampleRate, 11025));
        QVERIFY(m_preferences->setValue(Key::bitrate, 100000));
        QCOMPARE(m_form.sampleRateIndex(), -1);
        QCOMPARE(m_form.bitrateIndex(), -1);
        // Neither -1 nor 99 is a position in the lists (bitrates run from 0 to 6), so both calls
        // must leave the stored numbers alone.
        m_form.setSampleRateIndex(-1);
        m_form.setBitrateIndex(99);
        QCOMPARE(m_preferences->integerValue(Preferences::Key::sampleRate), 11025);
        QCOMPARE(m_preferences->integerValue(Preferences::Key::bitrate), 100000);
    }

    void destinationNameAndIcon()
    {
        QSignalSpy changed(&m_form, &SettingsController::destinationChanged);
        const QString books = m_folder->filePath(QStringLiteral("My Books"));
        QVERIFY(QDir().mkpath(books));
        // A folder that does not exist is refused without a signal: the count of 1 further down
        // covers this call as well as the accepted one.
        QVERIFY(!m_form.setDestination(QUrl::fromLocalFile(m_folder->filePath(QStringLiteral("missing")))));
        QVERIFY(!m_form.hasDestination());
        QVERIFY(m_form.setDestination(QUrl::fromLocalFile(books)));
        QCOMPARE(changed.count(), 1);
        QVERIFY(m_form.hasDestination());
        QCOMPARE(m_form.destinationName(), "My Books");
        QVERIFY(m_form.destinationIcon().startsWith(QLatin1String("folder")));

        // A folder that stops existing reads as none again.
        QVERIFY(QDir(books).removeRecursively());
        QVERIFY(!m_form.hasDestination());
        QCOMPARE(m_form.destinationName(), "");
    }

    // The settings ask for the output folder through the desktop's chooser, which starts at the
    // current folder (else the home folder) and takes the folder it shows, even an empty one.
    void theChooserStoresTheFolderItShows_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("none stored") << false;
        QTest::newRow("a folder stored") << true;
    }

    void theChooserStoresTheFolderItShows()
    {
        QFETCH(bool, stored);
        const QString current = m_folder->filePath(QStringLiteral("Current"));
        const QString empty = m_folder->filePath(QStringLiteral("Empty Books"));
        QVERIFY(QDir().mkpath(current) && QDir().mkpath(empty));
        // Stored before the spy exists, so the spy counts only what the chooser causes.
        if (stored)
            QVERIFY(m_form.setDestination(QUrl::fromLocalFile(current)));
        QSignalSpy changed(&m_form, &SettingsController::destinationChanged);

        m_form.chooseDestination();
        QFileDialog *dialog = nullptr;
        // The call above returns while the dialog is still open, and the dialog is found among the
        // application's windows. Hidden file dialogs are passed over.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *shown = qobject_cast<QFileDialog *>(widget); shown && shown->isVisible())
                dialog = shown;
        }
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().absolutePath(), stored ? current : QDir::homePath());
        dialog->setDirectory(empty);
        const auto *buttons = dialog->findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QPushButton *choose = buttons->button(QDialogButtonBox::Open);
        QVERIFY(choose);
        // click() does nothing on a disabled button, so the test first lets events run until the
        // dialog accepts the folder.
        QTRY_VERIFY(choose->isEnabled());
        choose->click();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_form.destination(), QUrl::fromLocalFile(empty));
        QCOMPARE(m_form.destinationName(), "Empty Books");
    }

private:
    // Optional so that init() can replace it: emplace() destroys the old QTemporaryDir, which
    // removes its folder from disk.
    std::optional<QTemporaryDir> m_folder;
    std::unique_ptr<ScratchPreferences> m_preferences;
    // Declared last and therefore destroyed first, while the preferences it points at still exist.
    SettingsController m_form;
};

MARLOWEN_VIEW_TEST_MAIN(SettingsControllerTest)
#include "SettingsControllerTest.moc"
