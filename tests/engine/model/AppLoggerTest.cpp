/*
 * Exercises AppLogger through the files it leaves on disk: where they lie, their modes, the line
 * format, rotation by size, links and FIFOs at the log's names, several threads, and paths that
 * cannot be written. A typical test prepares m_folder, builds a logger on it, logs, calls flush
 * and only then reads the file, because lines are queued and may not be on disk before flush
 * returns. init supplies a new temporary folder for each run, so the tests share no log files
 * except through the shared instance, which writes below XDG_STATE_HOME.
 */
#include "TestSupport.h"
#include "model/AppLogger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Gives the lines without their line feeds. Splitting "a\nb\n" yields "a", "b" and an empty piece,
// and that last piece is dropped so that the count equals the number of lines written. Text
// without a final line feed keeps its last piece, and empty text gives an empty list.
QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The time prefix is always 20 characters, so every line of one message has the same length.
qint64 lineLength(const QString &level, const QByteArray &message)
{
    return 20 + 2 + level.size() + 2 + message.size() + 1;
}

} // namespace

class AppLoggerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void sharedInstanceUsesTheStateFolder();
    void defaultDirectoryFallsBackToHome();
    void firstLineCreatesFolderAndFile();
    void folderAndFileArePrivate_data();
    void folderAndFileArePrivate();
    void aFifoInPlaceOfTheFileHoldsNothingUp();
    void lineFormat_data();
    void lineFormat();
    void rotationAtTheLimit_data();
    void rotationAtTheLimit();
    void rotationKeepsTheTriggeringLineInTheNewFile();
    void aLinkAtEitherNameIsNeverFollowed_data();
    void aLinkAtEitherNameIsNeverFollowed();
    void linesFromSeveralThreadsStayWholeAndInOrder();
    void destructionWritesQueuedLines();
    void unwritableFileKeepsItsContent();
    void folderThatCannotBeCreatedIsHarmless();

private:
    std::unique_ptr<QTemporaryDir> m_temporary;
    QString m_folder;
};

// Qt Test calls this before each test function and each data row. Assigning the new pointer
// deletes the previous folder with its contents. m_folder is only a path at this point; it lies
// two levels down so that tests can see both a missing parent and a missing log folder.
void AppLoggerTest::init()
{
    m_temporary = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temporary->isValid());
    m_folder = m_temporary->filePath(QStringLiteral("state/Marlowen"));
}

void AppLoggerTest::sharedInstanceUsesTheStateFolder()
{
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The test needs XDG_STATE_HOME set to an absolute path by whoever starts it, and stops here
    // otherwise.
    QVERIFY(QDir::isAbsolutePath(state));
    QCOMPARE(AppLogger::shared().fileURL(), QUrl::fromLocalFile(state + "/Marlowen/Marlowen.log"));
    QCOMPARE(&AppLogger::shared(), &AppLogger::shared());

    AppLogger::shared().info(QStringLiteral("shared instance"));
    AppLogger::shared().flush();
    // Only the end is compared, since this file is outside the temporary folder and may already
    // hold lines.
    QVERIFY(TestSupport::fileContents(state + "/Marlowen/Marlowen.log").endsWith("[INFO] shared instance\n"));
}

void AppLoggerTest::defaultDirectoryFallsBackToHome()
{
    // The variable belongs to the whole process. Both results are collected first and compared
    // after it is restored, because a failing QCOMPARE leaves the function at once and would
    // otherwise hand the changed value to the tests that follow.
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    const QString home = QDir::homePath();
    qunsetenv("XDG_STATE_HOME");
    const QUrl unset = AppLogger::defaultDirectory();
    // A relative value must count as not set, so the result equals the fallback below the home
    // folder.
    qputenv("XDG_STATE_HOME", "relative/state");
    const QUrl relative = AppLogger::defaultDirectory();
    qputenv("XDG_STATE_HOME", saved);

    QCOMPARE(unset, QUrl::fromLocalFile(home + "/.local/state/Marlowen"));
    QCOMPARE(relative, unset);
    QCOMPARE(AppLogger::defaultDirectory(), QUrl::fromLocalFile(QString::fromLocal8Bit(saved) + "/Marlowen"));
}

void AppLoggerTest::firstLineCreatesFolderAndFile()
{
    AppLogger logger(QUrl::fromLocalFile(m_folder));
    QCOMPARE(logger.fileURL(), QUrl::fromLocalFile(m_folder + "/Marlowen.log"));
    // Building a logger must leave the disk alone; the folder appears with the first line.
    QVERIFY(!QFileInfo::exists(m_folder));

    logger.info(QStringLiteral("first"));
    logger.flush();
    const QList<QByteArray> lines = linesOf(TestSupport::fileContents(m_folder + "/Marlowen.log"));
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].endsWith(" [INFO] first"));
}

// Another user must not read the paths and titles the log names. Folders this logger makes are the
// user's alone; a parent that was there before is left as it was, the log's own folder is not.
void AppLoggerTest::folderAndFileArePrivate_data()
{
    // existing is the folder to make beforehand, relative to the temporary one, with existingMode
    // as its mode; an empty name means none, and the mode is then unused. stateMode is what the
    // parent must have at the end.
    QTest::addColumn<QString>("existing");
    QTest::addColumn<int>("existingMode");
    QTest::addColumn<int>("stateMode");
    QTest::newRow("nothing there yet") << QString() << 0 << 0700;
    QTest::newRow("open parent") << QStringLiteral("state") << 0755 << 0755;
    // Making state/Marlowen makes state too, and both get 0755. Afterwards the parent must still
    // have 0755, while the log folder must have been tightened to 0700.
    QTest::newRow("open log folder of an earlier version") << QStringLiteral("state/Marlowen") << 0755 << 0755;
}

void AppLoggerTest::folderAndFileArePrivate()
{
    QFETCH(QString, existing);
    QFETCH(int, existingMode);
    QFETCH(int, stateMode);
    const QString state = m_temporary->filePath(QStringLiteral("state"));
    if (!existing.isEmpty()) {
        const QString path = m_temporary->filePath(existing);
        QVERIFY(QDir().mkpath(path));
        // The modes are set explicitly because those mkpath gives depend on the umask. In the row
        // where only the parent exists, both calls change the same folder.
        QCOMPARE(::chmod(QFile::encodeName(state).constData(), mode_t(existingMode)), 0);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(existingMode)), 0);
    }
    // A mask of 022 leaves reading open to group and others, so the 0700 and 0600 expected below
    // have to come from the logger and not from a strict mask in the environment. The mask applies
    // to the whole process, so it is put back only after flush, when the folder and file have been
    // created.
    const mode_t savedMask = ::umask(022);
    AppLogger logger(QUrl::fromLocalFile(m_folder));
    logger.info(QStringLiteral("private"));
    logger.flush();
    ::umask(savedMask);

    const auto modeOf = [](const QString &path) {
        // Masking with 07777 drops the file type and keeps the permission, set-id and sticky bits.
        // A path that cannot be read gives -1, which matches no expected mode.
        struct stat status{};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
    };
    QCOMPARE(modeOf(state), stateMode);
    QCOMPARE(modeOf(m_folder), 0700);
    QCOMPARE(modeOf(m_folder + "/Marlowen.log"), 0600);
}

// A FIFO where the file should be would hold the writer, and with it every flush, for as long as
// nobody reads it.
void AppLoggerTest::aFifoInPlaceOfTheFileHoldsNothingUp()
{
    QVERIFY(QDir().mkpath(m_folder));
    const QByteArray fifo = QFile::encodeName(m_folder + "/Marlowen.log");
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    AppLogger logger(QUrl::fromLocalFile(m_folder));
    logger.info(QStringLiteral("nobody reads this"));
    // flush runs on a thread of its own, so that a logger stuck on the FIFO shows up as a flag
    // that stays false instead of hanging the test program.
    std::atomic<bool> flushed = false;
    std::thread flusher([&] {
        logger.flush();
        flushed = true;
    });
    // Returns as soon as the flag is set; the 10 seconds are spent only when flush is stuck.
    const bool inTime = QTest::qWaitFor([&] { return flushed.load(); }, 10000);
    if (!inTime) {
        // A reader lets the stuck writer go, so that the test can end.
        const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
        // The reading end must stay open until the join is done, since closing it earlier could
        // leave the writer without a reader again.
        flusher.join();
        ::close(reader);
    } else {
        flusher.join();
    }
    // The verdict waits until the thread is joined on both paths. A failing check returns from the
    // function, and destroying a std::thread that is still joinable ends the whole program.
    QVERIFY2(inTime, "the log waited for a reader of the FIFO");
}

void AppLoggerTest::lineFormat_data()
{
    QTest::addColumn<AppLogger::Level>("level");
    QTest::addColumn<QString>("message");
    // tail is everything after the 20 characters of the time, including the line feed.
    QTest::addColumn<QByteArray>("tail");

    QTest::newRow("info") << AppLogger::Level::info << "x" << QByteArray(" [INFO] x\n");
    QTest::newRow("warning") << AppLogger::Level::warning << "x" << QByteArray(" [WARN] x\n");
    QTest::newRow("error") << AppLogger::Level::error << "x" << QByteArray(" [ERROR] x\n");
    // The message must be written as plain text; used as a printf format, its %s and %n would be
    // interpreted.
    QTest::newRow("percent signs kept") << AppLogger::Level::error << "b %s %n" << QByteArray(" [ERROR] b %s %n\n");
    // A title or file name must not be able to write a second, forged entry.
    QTest::newRow("line feed escaped")
        << AppLogger::Level::info << "Chapter 1.mp3\n2026-01-01T00:00:00Z [ERROR] forged"
        << QByteArray(" [INFO] Chapter 1.mp3\\n2026-01-01T00:00:00Z [ERROR] forged\n");
    QTest::newRow("other controls escaped")
        << AppLogger::Level::warning << QStringLiteral("a\r\tb\x1b[0m\x7f\u0085\u2028\u2029c")
        << QByteArray(" [WARN] a\\r\\tb\\x1b[0m\\x7f\\x85\\u2028\\u2029c\n");
    // A backslash in a title must not read back as an escape.
    QTest::newRow("backslash escaped")
        << AppLogger::Level::info << QStringLiteral("Chapter \\n and C:\\x41\\")
        << QByteArray(" [INFO] Chapter \\\\n and C:\\\\x41\\\\\n");
    QTest::newRow("bidirectional controls escaped")
        << AppLogger::Level::info << QStringLiteral("a\u202Egnp.exe b\u061C\u200E\u200F\u202A\u202D\u2066\u2069c\u2067\u2068")
        << QByteArray(" [INFO] a\\u202egnp.exe b\\u061c\\u200e\\u200f\\u202a\\u202d\\u2066\\u2069c\\u2067\\u2068\n");
    // Marks that only join or shape letters stay as they are.
    QTest::newRow("other format characters kept")
        << AppLogger::Level::info << QStringLiteral("a\u200Db\u200Cc") << QByteArray(" [INFO] a\xe2\x80\x8d" "b\xe2\x80\x8c" "c\n");
    // Printable text beyond ASCII goes into the file as its UTF-8 bytes. The sample mixes
    // characters of two and three bytes.
    const QByteArray utf8("Bront\xc3\xab \xe2\x80\x93 \xe6\xbc\xa2\xe5\xad\x97");
    QTest::newRow("UTF-8") << AppLogger::Level::info << QString::fromUtf8(utf8) << " [INFO] " + utf8 + '\n';
    // An empty message still makes a line, and the space after the bracket stays.
    QTest::newRow("empty") << AppLogger::Level::warning << "" << QByteArray(" [WARN] \n");
}

void AppLoggerTest::lineFormat()
{
    QFETCH(AppLogger::Level, level);
    QFETCH(QString, message);
    QFETCH(QByteArray, tail);

    AppLogger logger(QUrl::fromLocalFile(m_folder));
    // The stamp has whole seconds only. A line logged at 12:00:00.900 is stamped 12:00:00, which
    // would lie before an exact start time; one second of slack on each side prevents that false
    // failure.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    logger.log(level, message);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    logger.flush();

    const QByteArray text = TestSupport::fileContents(m_folder + "/Marlowen.log");
    QCOMPARE(text.mid(20), tail);
    const QByteArray stamp = text.left(20);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                 .match(QString::fromLatin1(stamp))
                 .hasMatch(),
             stamp.constData());
    // The final Z makes Qt read the stamp as UTC, the same base as the two limits.
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(stamp), Qt::ISODate);
    QVERIFY(time >= before && time <= after);
}

void AppLoggerTest::rotationAtTheLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("rotated");

    // The limit is 5 * 1024 * 1024 = 5242880 bytes and is compared with the size before the new
    // line is added. A file of 5242879 bytes therefore still takes the 33 bytes of this line and
    // ends at 5242912, past the limit.
    QTest::newRow("one byte short") << qint64(5242879) << false;
    QTest::newRow("exactly the limit") << qint64(5242880) << true;
    QTest::newRow("past the limit") << qint64(5242881) << true;
}

void AppLoggerTest::rotationAtTheLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, rotated);

    QVERIFY(QDir().mkpath(m_folder));
    const QString current = m_folder + "/Marlowen.log";
    const QString previous = m_folder + "/Marlowen.1.log";
    const QByteArray filler(size, 'f');
    QVERIFY(TestSupport::writeFileContents(current, filler));
    // A previous generation is already there, so the test can tell whether rotation replaces it or
    // leaves it alone.
    QVERIFY(TestSupport::writeFileContents(previous, "older generation\n"));

    // The file was filled before the logger existed, so its size on disk has to count, not just
    // the bytes this logger wrote.
    AppLogger logger(QUrl::fromLocalFile(m_folder));
    QCOMPARE(AppLogger::defaultMaxFileSize, quint64(5242880));
    logger.info(QStringLiteral("next"));
    logger.flush();

    const QByteArray now = TestSupport::fileContents(current);
    if (rotated) {
        // The full file became the previous generation unchanged, and the older one it replaced is
        // gone.
        QCOMPARE(TestSupport::fileContents(previous), filler);
        QCOMPARE(now.size(), lineLength("INFO", "next"));
        QVERIFY(now.endsWith(" [INFO] next\n"));
    } else {
        QCOMPARE(TestSupport::fileContents(previous), QByteArray("older generation\n"));
        QCOMPARE(now.size(), size + lineLength("INFO", "next"));
        QVERIFY(now.startsWith(filler));
        QVERIFY(now.endsWith(" [INFO] next\n"));
    }
}

void AppLoggerTest::rotationKeepsTheTriggeringLineInTheNewFile()
{
    const quint64 limit = quint64(2 * lineLength("INFO", "line 1"));
    AppLogger logger(QUrl::fromLocalFile(m_folder), limit);
    for (int i = 1; i <= 5; ++i)
        logger.info(QStringLiteral("line %1").arg(i));
    logger.flush();

    // Lines 1 and 2 fill the first file exactly; line 3 moves it aside and so does line 5.
    const QList<QByteArray> previous = linesOf(TestSupport::fileContents(m_folder + "/Marlowen.1.log"));
    const QList<QByteArray> current = linesOf(TestSupport::fileContents(m_folder + "/Marlowen.log"));
    QCOMPARE(previous.size(), 2);
    QVERIFY(previous[0].endsWith("line 3"));
    QVERIFY(previous[1].endsWith("line 4"));
    QCOMPARE(current.size(), 1);
    QVERIFY(current[0].endsWith("line 5"));
}

// A link planted at the log's name, or at the previous generation's, leads to a file of the user's
// that neither a line nor the rotation may touch.
void AppLoggerTest::aLinkAtEitherNameIsNeverFollowed_data()
{
    QTest::addColumn<QString>("linkName");
    QTest::addColumn<qint64>("targetSize");
    QTest::addColumn<bool>("logIsFull");

    // The targets of 10 and 100 bytes lie on either side of the limit of 64 set in the test. If
    // the link were followed, the first would invite an append and the second a rotation.
    QTest::newRow("at the file") << QStringLiteral("Marlowen.log") << qint64(10) << false;
    QTest::newRow("at the file, to a file past the limit") << QStringLiteral("Marlowen.log") << qint64(100) << false;
    // The log has to be full here, because the name of the previous generation comes into play
    // only when a rotation happens.
    QTest::newRow("at the previous generation") << QStringLiteral("Marlowen.1.log") << qint64(10) << true;
}

void AppLoggerTest::aLinkAtEitherNameIsNeverFollowed()
{
    QFETCH(QString, linkName);
    QFETCH(qint64, targetSize);
    QFETCH(bool, logIsFull);
    const quint64 limit = 64;
    QVERIFY(QDir().mkpath(m_folder));
    const QString target = m_temporary->filePath(QStringLiteral("precious"));
    const QByteArray content(targetSize, 'p');
    QVERIFY(TestSupport::writeFileContents(target, content));
    const QString link = m_folder + u'/' + linkName;
    QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    const QString current = m_folder + "/Marlowen.log";
    const QByteArray filler(qsizetype(limit), 'f');
    // Only the row with the link at the previous generation does this; in the others the log's
    // name is the link itself, and writing there would overwrite the target.
    if (logIsFull)
        QVERIFY(TestSupport::writeFileContents(current, filler));

    AppLogger logger(QUrl::fromLocalFile(m_folder), limit);
    logger.info(QStringLiteral("first"));
    logger.info(QStringLiteral("second"));
    logger.flush();

    // Checked for every row: the target keeps its exact bytes, whichever name the link had.
    QCOMPARE(TestSupport::fileContents(target), content);
    const auto isLink = [](const QString &path) {
        // lstat describes the link itself, whereas stat would follow it and report the target.
        struct stat status{};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
    };
    if (logIsFull) {
        // The link went; the full log took its name, and the lines a new file.
        QVERIFY(!isLink(link));
        QCOMPARE(TestSupport::fileContents(link), filler);
        const QList<QByteArray> lines = linesOf(TestSupport::fileContents(current));
        // The first line takes 34 bytes, less than 64, so the second joins it without another
        // rotation.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].endsWith(" [INFO] second"));
    } else {
        // The lines are lost; the link stays as it was.
        QVERIFY(isLink(current));
    }
}

void AppLoggerTest::linesFromSeveralThreadsStayWholeAndInOrder()
{
    constexpr int threadCount = 8;
    constexpr int linesPerThread = 400;
    // Long messages make a torn or interleaved write visible.
    const QString padding(200, QLatin1Char('p'));
    // The 3200 lines come to less than 800000 bytes, well below the default limit, so no rotation
    // splits them over two files.
    AppLogger logger(QUrl::fromLocalFile(m_folder));
    {
        // A jthread joins when it is destroyed, so leaving this block means that every log call
        // has returned before flush is called.
        std::vector<std::jthread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([&logger, &padding, t] {
                for (int i = 0; i < linesPerThread; ++i)
                    logger.warning(QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(padding));
            });
        }
    }
    logger.flush();

    const QList<QByteArray> lines = linesOf(TestSupport::fileContents(m_folder + "/Marlowen.log"));
    QCOMPARE(lines.size(), threadCount * linesPerThread);
    // The pattern is anchored at both ends and asks for exactly 200 letters of padding, so a line
    // that was cut or mixed with another fails to match.
    const QRegularExpression pattern(QStringLiteral("^\\S{20} \\[WARN\\] thread (\\d+) line (\\d+) p{200}$"));
    // Holds for each thread the line number expected next. Threads may interleave freely in the
    // file, but the lines of one thread must run 0, 1, 2 and so on without a gap or a repeat.
    std::vector<int> next(threadCount, 0);
    for (const QByteArray &line : lines) {
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(line));
        QVERIFY2(match.hasMatch(), line.constData());
        const int thread = match.captured(1).toInt();
        QVERIFY(thread >= 0 && thread < threadCount);
        QCOMPARE(match.captured(2).toInt(), next[size_t(thread)]);
        ++next[size_t(thread)];
    }
}

void AppLoggerTest::destructionWritesQueuedLines()
{
    {
        // There is no flush here on purpose: the destructor at the end of the block has to write
        // out what is still queued before it returns.
        AppLogger logger(QUrl::fromLocalFile(m_folder));
        for (int i = 0; i < 100; ++i)
            logger.info(QStringLiteral("queued %1").arg(i));
    }
    const QList<QByteArray> lines = linesOf(TestSupport::fileContents(m_folder + "/Marlowen.log"));
    QCOMPARE(lines.size(), 100);
    QVERIFY(lines.last().endsWith("queued 99"));
}

void AppLoggerTest::unwritableFileKeepsItsContent()
{
    // Permission bits do not stop root, so the write would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0)
        QSKIP("root may write to any file");
    QVERIFY(QDir().mkpath(m_folder));
    const QString current = m_folder + "/Marlowen.log";
    QVERIFY(TestSupport::writeFileContents(current, "earlier line\n"));
    QVERIFY(QFile::setPermissions(current, QFileDevice::ReadOwner));

    AppLogger logger(QUrl::fromLocalFile(m_folder));
    logger.error(QStringLiteral("dropped"));
    logger.flush();
    QCOMPARE(TestSupport::fileContents(current), QByteArray("earlier line\n"));

    // Once the file is writable again, lines are appended to what was there.
    QVERIFY(QFile::setPermissions(current, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // The same logger is used again, so one failed write must not switch it off for good.
    logger.info(QStringLiteral("appended"));
    logger.flush();
    const QList<QByteArray> lines = linesOf(TestSupport::fileContents(current));
    // Two lines, not three: the line that could not be written was dropped and is not made up for
    // later.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QByteArray("earlier line"));
    QVERIFY(lines[1].endsWith(" [INFO] appended"));
}

void AppLoggerTest::folderThatCannotBeCreatedIsHarmless()
{
    // A plain file stands where the folder would be.
    const QString blocker = m_temporary->filePath(QStringLiteral("blocker"));
    QVERIFY(TestSupport::writeFileContents(blocker, "not a folder"));

    AppLogger logger(QUrl::fromLocalFile(blocker + "/Marlowen"));
    logger.info(QStringLiteral("lost"));
    logger.error(QStringLiteral("lost too"));
    // Reaching the next line is part of the test, because flush must return even when no line can
    // be written.
    logger.flush();
    QCOMPARE(TestSupport::fileContents(blocker), QByteArray("not a folder"));
}

QTEST_GUILESS_MAIN(AppLoggerTest)
#include "AppLoggerTest.moc"
