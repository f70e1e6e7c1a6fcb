// The settings file is read and written in memory and beside itself, never through the temporary
// folder: a $TMPDIR that cannot be written loses no setting, and one that another user may write to
// has nothing of the settings opened in it.

#include "desktop/SettingsFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// Each test points TMPDIR at a folder inside its own QTemporaryDir, then writes settings and reads
// them back through a new SettingsFile, so the values must have gone through the disk.
class SettingsFileTest : public QObject
{
    Q_OBJECT

    std::optional<QTemporaryDir> m_folder;
    QString m_path;
    QByteArray m_savedTemporary;

    void useTemporaryFolder(const QString &folder) { QVERIFY(qputenv("TMPDIR", QFile::encodeName(folder))); }

private Q_SLOTS:
    void init()
    {
        m_savedTemporary = qgetenv("TMPDIR");
        // Made while TMPDIR still has its usual value, because QTemporaryDir places its folder
        // there. The tests redirect the variable afterwards.
        m_folder.emplace();
        QVERIFY(m_folder->isValid());
        // Its parent folders do not exist yet, so the first write has to create them.
        m_path = m_folder->filePath(QStringLiteral("config/Marlowen/Marlowen.conf"));
    }

    void cleanup()
    {
        // Put back before the next init, which needs a usable temporary folder for its own
        // QTemporaryDir.
        qputenv("TMPDIR", m_savedTemporary);
        m_folder.reset();
    }

    void keptWithoutAWritableTemporaryFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a file in its place") << QStringLiteral("file");
        QTest::newRow("a folder closed to writes") << QStringLiteral("read-only");
        QTest::newRow("no such folder") << QStringLiteral("missing");
    }

    void keptWithoutAWritableTemporaryFolder()
    {
        QFETCH(QString, kind);
        // The missing kind matches neither branch below, so nothing is created at this path.
        const QString temporary = m_folder->filePath(QStringLiteral("tmp"));
        if (kind == QLatin1String("file")) {
            QVERIFY(TestSupport::writeFileContents(temporary, "not a folder"));
        } else if (kind == QLatin1String("read-only")) {
            if (::geteuid() == 0)
                QSKIP("root writes into read-only folders");
            QVERIFY(QDir().mkpath(temporary));
            QVERIFY(QFile::setPermissions(temporary, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        useTemporaryFolder(temporary);

        SettingsFile file(m_path);
        QVERIFY(file.write(QStringLiteral("sampleRate"), QVariant(qint64(48000))));
        // The comma would make an unquoted value read as a list; the expected file text has it in
        // quotes.
        QVERIFY(file.write(QStringLiteral("destinationBookmark"), QVariant(QStringLiteral("/home/u/a, b"))));
        QVERIFY(file.write(QStringLiteral("isSupporter"), QVariant(true)));
        // Writing no value removes the key, so isSupporter is absent from the text below.
        QVERIFY(file.write(QStringLiteral("isSupporter"), std::nullopt));
        // The keys come out sorted, not in the order they were written.
        QCOMPARE(TestSupport::fileContents(m_path),
                 QByteArray("[General]\ndestinationBookmark=\"/home/u/a, b\"\nsampleRate=48000\n"));

        const SettingsFile again(m_path);
        // Numbers come back as strings, since the file does not keep their type: qint64 48000
        // reads as "48000".
        QCOMPARE(again.values(), (QVariantMap{{QStringLiteral("destinationBookmark"), QStringLiteral("/home/u/a, b")},
                                              {QStringLiteral("sampleRate"), QStringLiteral("48000")}}));
        // Nothing left beside it either.
        QCOMPARE(QFileInfo(m_path).dir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("Marlowen.conf")});
        // Makes the read-only folder writable again. The result is ignored because the missing row
        // has nothing to change.
        QFile::setPermissions(temporary, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void nothingOpenedInAnotherUsersTemporaryFolder()
    {
        const QString shared = m_folder->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        const QByteArray native = QFile::encodeName(shared);
        // Writable by everyone; as root also owned by someone else, as a shared folder would be.
        QCOMPARE(::chmod(native.constData(), 0777), 0);
        if (::geteuid() == 0)
            QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
        useTemporaryFolder(shared);
        QVERIFY(QDir().mkpath(QFileInfo(m_path).absolutePath()));
        // Written beforehand so that reading has something to find and is covered by the watch as
        // well.
        QVERIFY(TestSupport::writeFileContents(m_path, "[General]\nchannels=1\n"));

        // Non-blocking, so that reading an empty queue returns at once instead of hanging the
        // test.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        // Added after the setup, so only what SettingsFile does from here on is recorded.
        QVERIFY(::inotify_add_watch(watch, native.constData(), IN_ALL_EVENTS) >= 0);

        SettingsFile file(m_path);
        QCOMPARE(file.values().value(QStringLiteral("channels")), QVariant(QStringLiteral("1")));
        QVERIFY(file.write(QStringLiteral("bitrate"), QVariant(qint64(96000))));
        QCOMPARE(SettingsFile(m_path).values().value(QStringLiteral("bitrate")), QVariant(QStringLiteral("96000")));

        char events[4096];
        const ssize_t got = ::read(watch, events, sizeof events);
        // EAGAIN means that no event is queued. A file that was opened there and removed again
        // would still have left events, which the listing below could not show.
        QVERIFY2(got < 0 && errno == EAGAIN, "the settings went through the temporary folder");
        QVERIFY(QDir(shared).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }
};

QTEST_GUILESS_MAIN(SettingsFileTest)
#include "SettingsFileTest.moc"
