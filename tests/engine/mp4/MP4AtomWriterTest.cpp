/*
 * Tests how tag items are built from book metadata and added in place to an M4B file. Small files
 * are assembled in memory as nested atoms, written to a temporary directory, patched through add,
 * then compared as raw bytes or read back through readItems. A refused or failed write must leave
 * the file byte for byte as it was. Two tests use a generated book instead, and one of these also
 * lets ffprobe and the media inspector read the patched result. A slot ending in _data fills the
 * table whose rows feed the slot it is named after.
 */
#include "TestSupport.h"

#include "build/HelperMediaInspector.h"
#include "mp4/InPlaceFile.h"
#include "mp4/MP4AtomWriter.h"
#include "mp4/MP4Atoms.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <system_error>

using namespace MP4AtomWriter;
using MP4Atoms::Range;
using TestSupport::mp4Atom;

// Registers the types that the test tables hold in their columns. The macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(WriteError)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// The explicit length keeps the four zero bytes; without it the string would end at the first of
// them and the body would be 4 bytes.
const QByteArray ftyp = mp4Atom("ftyp", QByteArray("M4B \0\0\0\0", 8));
const QByteArray mdat = mp4Atom("mdat", QByteArray(64, 'a'));
// A text item wraps a data atom whose body opens with two 4-byte words, here 1 and 0, ahead of the
// text: 8 + 8 + 8 + 4 = 28 bytes.
const QByteArray title = mp4Atom("\xA9nam", mp4Atom("data", bigEndian(1) + bigEndian(0) + "Book"));
const QByteArray handler = mp4Atom("hdlr", QByteArray(8, '\0') + "mdirappl" + QByteArray(9, '\0'));

// The children of a meta atom start only after a 4-byte version word, so a walk over them has to
// begin 4 bytes into the body.
QByteArray meta(const QByteArray &children)
{
    return mp4Atom("meta", bigEndian(0) + children);
}

// The mvhd sibling comes first, so udta has to be searched for and is never simply the first
// child.
QByteArray moovWith(const QByteArray &udtaBody)
{
    return mp4Atom("moov", mp4Atom("mvhd", QByteArray(100, '\0')) + mp4Atom("udta", udtaBody));
}

// The chpl atom after meta has to move when the tag list grows. Sizes here are ilst 36, meta 81,
// udta 100 and moov 216 bytes.
const QByteArray tagged = moovWith(meta(handler + mp4Atom("ilst", title)) + mp4Atom("chpl", "abc"));

// Mixes two texts with an integer, and one text has a letter that takes two bytes in UTF-8.
// Encoded, they take 28 + 26 + 33 = 87 bytes.
const QList<Item> someItems{{QStringLiteral("\u00A9mvn"), QStringLiteral("Saga")},
                            {QStringLiteral("\u00A9mvi"), qint64(12)},
                            {QStringLiteral("\u00A9nrt"), QStringLiteral("N\u00E4rrator")}};

// Takes the lengths from encode itself, so the growth checks only tie add to encode. The byte
// layout is pinned separately in encodeLaysOutTheItemAndItsDataAtom.
qsizetype encodedSize(const QList<Item> &items)
{
    qsizetype size = 0;
    for (const Item &item : items)
        size += encode(item).size();
    return size;
}

// The items of a file's tag list, read back with the shared atom reader: each item's first data atom
// as text (type 1) or as a 2-byte integer (type 21).
QList<Item> readItems(const QString &path)
{
    const InPlaceFile file(QUrl::fromLocalFile(path), InPlaceFile::Mode::read);
    // Has to pick the last movie, the one add patches; with the first, the file with two movies
    // would be read from the wrong tag list.
    const auto location = MP4Atoms::findMoov(file, MP4Atoms::Occurrence::last);
    if (!location)
        return {};
    const QByteArray moov = MP4Atoms::readAtom(file, *location);
    // Positions now count from the start of the moov buffer, not of the file, so the search starts
    // at 8, just past moov's own header. A missing level passes nullopt down to the final check.
    const auto udta = MP4Atoms::child(moov, "udta", Range{8, moov.size()});
    const auto metaAtom = udta ? MP4Atoms::child(moov, "meta", udta->body) : std::nullopt;
    const auto ilst = metaAtom ? MP4Atoms::child(moov, "ilst", Range{metaAtom->body.lower + 4, metaAtom->body.upper})
                               : std::nullopt;
    if (!ilst)
        return {};
    QList<Item> items;
    for (const MP4Atoms::Atom &item : MP4Atoms::children(moov, ilst->body)) {
        // Latin-1 turns the byte 0xA9 into U+00A9, so the key equals the ones in someItems. Read
        // as UTF-8, that lone byte would be invalid.
        const QString key = QString::fromLatin1(moov.sliced(item.start + 4, 4));
        const auto data = MP4Atoms::child(moov, "data", item.body);
        // The 8 bytes are the two words ahead of the value. An item without them is left out
        // silently, so a test notices it only by a shorter list.
        if (!data || data->body.length() < 8)
            continue;
        const QByteArray payload = moov.sliced(data->body.lower + 8, data->body.length() - 8);
        // Going through quint8 keeps a byte above 127 from being sign-extended before the two are
        // joined: 0x00 and 0x0C give 0 << 8 | 12 = 12. A type 21 value of any other width is read
        // as text.
        if (MP4Atoms::read32(moov, data->body.lower) == 21 && payload.size() == 2)
            items.append(Item{key, qint64(qint16(quint8(payload[0]) << 8 | quint8(payload[1])))});
        else
            items.append(Item{key, QString::fromUtf8(payload)});
    }
    return items;
}

// Returns the chapter ids and the title as ffprobe prints them, one per line. The exit code
// becomes -1 if the process does not start or runs past 60 seconds, so callers must check it
// before they rely on the text. The "file:" prefix keeps ffprobe from taking part of the path for
// a protocol.
QString probeTitle(const QString &path, int *exitCode)
{
    QProcess probe;
    probe.start(QDir(TestSupport::helpersDirectory()).filePath(QStringLiteral("ffprobe")),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format_tags=title:chapter=id"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                 QStringLiteral("file:") + path});
    *exitCode = probe.waitForFinished(60'000) ? probe.exitCode() : -1;
    return QString::fromUtf8(probe.readAllStandardOutput());
}

} // namespace

class MP4AtomWriterTest : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests of the run and removed with the test object, so each test uses file
    // names of its own.
    QTemporaryDir m_directory;

    // Ends the whole run on failure, because QVERIFY returns without a value and so does not fit a
    // function that returns a path.
    QString fixture(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_directory.filePath(name);
        if (!m_directory.isValid() || !TestSupport::writeFileContents(path, bytes))
            qFatal("cannot write fixture");
        return path;
    }

private Q_SLOTS:
    void items_data()
    {
        QTest::addColumn<QString>("series");
        QTest::addColumn<std::optional<qint64>>("number");
        QTest::addColumn<QString>("narrator");
        QTest::addColumn<QString>("publisher");
        QTest::addColumn<QList<Item>>("expected");
        const QString mvn = QStringLiteral("\u00A9mvn");
        const QString mvi = QStringLiteral("\u00A9mvi");
        const QString nrt = QStringLiteral("\u00A9nrt");
        const QString pub = QStringLiteral("\u00A9pub");
        // A number means nothing without its series, so 3 alone yields no item.
        QTest::newRow("nothing") << "" << std::optional<qint64>(3) << "" << "" << QList<Item>();
        QTest::newRow("all four") << "Saga" << std::optional<qint64>(2) << "Ann" << "House"
                                  << QList<Item>{{mvn, "Saga"}, {mvi, qint64(2)}, {nrt, "Ann"}, {pub, "House"}};
        // Zero is a valid number and is kept, while a publisher made only of line breaks counts as
        // empty.
        QTest::newRow("trimmed") << " Saga\n" << std::optional<qint64>(0) << "\tAnn " << "\r\n"
                                 << QList<Item>{{mvn, "Saga"}, {mvi, qint64(0)}, {nrt, "Ann"}};
        QTest::newRow("blank series drops its number") << "   " << std::optional<qint64>(2) << "" << "House"
                                                       << QList<Item>{{pub, "House"}};
        QTest::newRow("no number") << "Saga" << std::optional<qint64>() << "" << "" << QList<Item>{{mvn, "Saga"}};
        // The number is stored in two signed bytes, so 32767 is the upper limit. The next two rows
        // show that a value outside 0 to 32767 loses its own item but leaves the series in place.
        QTest::newRow("largest number") << "Saga" << std::optional<qint64>(32767) << "" << ""
                                        << QList<Item>{{mvn, "Saga"}, {mvi, qint64(32767)}};
        QTest::newRow("number too large") << "Saga" << std::optional<qint64>(40000) << "" << ""
                                          << QList<Item>{{mvn, "Saga"}};
        QTest::newRow("negative number") << "Saga" << std::optional<qint64>(-1) << "" << ""
                                         << QList<Item>{{mvn, "Saga"}};
    }

    void items()
    {
        QFETCH(QString, series);
        QFETCH(std::optional<qint64>, number);
        QFETCH(QString, narrator);
        QFETCH(QString, publisher);
        QFETCH(QList<Item>, expected);
        BookMetadata metadata;
        // Title and author are filled in although no row expects them, which shows that items
        // leaves them out.
        metadata.title = QStringLiteral("Title");
        metadata.author = QStringLiteral("Author");
        metadata.series = series;
        metadata.seriesNumber = number;
        metadata.narrator = narrator;
        metadata.publisher = publisher;
        // Needs the qualified name, since the slot itself is called items and hides the function.
        QCOMPARE(MP4AtomWriter::items(metadata), expected);
    }

    void encodeLaysOutTheItemAndItsDataAtom()
    {
        const QByteArray narrator = encode(Item{QStringLiteral("\u00A9nrt"), QStringLiteral("Ann")});
        // 8 for the item header, 8 for the data header, 4 + 4 for the two words and 3 for "Ann"
        // make 27; the inner data atom is 27 - 8 = 19.
        QCOMPARE(narrator.size(), 27);
        QCOMPARE(narrator.first(8), bigEndian(27) + "\xA9nrt");
        QCOMPARE(narrator.sliced(8), bigEndian(19) + "data" + bigEndian(1) + bigEndian(0) + "Ann");

        const QByteArray number = encode(Item{QStringLiteral("\u00A9mvi"), qint64(12)});
        // An integer item has the same frame with type 21 and a 2-byte value: 24 + 2 = 26. The
        // length given for the last bytes is needed because the first of them is zero.
        QCOMPARE(number, bigEndian(26) + "\xA9mvi" + bigEndian(18) + "data" + bigEndian(21) + bigEndian(0)
                             + QByteArray("\x00\x0C", 2));
        // The text starts at offset 24. The literal is split because "d" is a hex digit and would
        // otherwise be read as part of the escape.
        QCOMPARE(encode(Item{QStringLiteral("\u00A9pub"), QStringLiteral("\u00C9d")}).sliced(24), QByteArray("\xC3\x89" "d"));
        QCOMPARE(bigEndian(0x01020304), QByteArray("\x01\x02\x03\x04"));
        // The key must come to exactly four bytes in the atom header, and "nrt" has three.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, encode(Item{QStringLiteral("nrt"), QStringLiteral("x")}));
    }

    void addGrowsTheTagListAndItsParents()
    {
        const QByteArray before = ftyp + mdat + tagged;
        const QString path = fixture(QStringLiteral("grow.m4b"), before);
        add(someItems, QUrl::fromLocalFile(path));
        const QByteArray after = TestSupport::fileContents(path);
        // 87 bytes for someItems, so ilst for example must go from 36 to 123.
        const qsizetype growth = encodedSize(someItems);
        QCOMPARE(after.size(), before.size() + growth);
        // Everything before the moov is untouched, and each enclosing size field grew by the items.
        const qsizetype moov = ftyp.size() + mdat.size();
        QCOMPARE(after.first(moov), before.first(moov));
        for (const char *type : {"moov", "udta", "meta", "ilst"}) {
            // The size field is the 4 bytes before the type. An offset found in the old bytes also
            // holds in the new ones, because the four headers lie ahead of the point where the
            // items go in.
            const qsizetype field = before.indexOf(type) - 4;
            QCOMPARE(MP4Atoms::read32(after, field), MP4Atoms::read32(before, field) + growth);
        }
        const QList<Item> expected = QList<Item>{Item{QStringLiteral("\u00A9nam"), QStringLiteral("Book")}} + someItems;
        QCOMPARE(readItems(path), expected);
        // The atoms after the tag list only moved.
        QVERIFY(after.endsWith(mp4Atom("chpl", "abc")));
    }

    void addPatchesTheLastOfTwoMovies()
    {
        // The first movie has a tag list too, an empty one, so patching it by mistake would
        // succeed and only the comparisons below would show it.
        const QByteArray first = moovWith(meta(mp4Atom("ilst")));
        const QByteArray before = ftyp + first + mdat + tagged;
        const QString path = fixture(QStringLiteral("two.m4b"), before);
        add(someItems, QUrl::fromLocalFile(path));
        const QByteArray after = TestSupport::fileContents(path);
        QCOMPARE(after.first(before.size() - tagged.size()), before.first(before.size() - tagged.size()));
        QCOMPARE(readItems(path).size(), 1 + someItems.size());
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<WriteError>("expected");
        // The kinds separate a structure that cannot be patched, a movie with something behind it,
        // and a movie that has no tag list to extend.
        const WriteError malformed(WriteError::Kind::malformedFile);
        const WriteError notLast(WriteError::Kind::moovNotLast);
        const WriteError noList(WriteError::Kind::tagListNotFound);
        const QByteArray ilst = mp4Atom("ilst", title);
        QTest::newRow("empty file") << QByteArray() << malformed;
        QTest::newRow("no moov") << ftyp + mdat << malformed;
        QTest::newRow("no udta") << ftyp + mdat + mp4Atom("moov", mp4Atom("mvhd", QByteArray(100, '\0'))) << noList;
        QTest::newRow("no meta") << ftyp + mdat + moovWith(mp4Atom("chpl", "abc")) << noList;
        QTest::newRow("no ilst") << ftyp + mdat + moovWith(meta(handler)) << noList;
        // Two bytes of body cannot hold the 4-byte version word, so there is no place where
        // children could start.
        QTest::newRow("meta without its version word") << ftyp + mdat + moovWith(mp4Atom("meta", "ab")) << malformed;
        // The list declares 36 bytes and 35 are left in meta. The walk over children stops at such
        // an atom, so it counts as not found, not as malformed.
        QTest::newRow("ilst larger than meta") << ftyp + mdat + moovWith(meta(ilst.first(ilst.size() - 1))) << noList;
        // Items appended after bytes no reader can walk past would be lost, and added again each time.
        QTest::newRow("ilst with stray bytes after its items")
            << ftyp + mdat + moovWith(meta(mp4Atom("ilst", title + "junk!"))) << malformed;
        QTest::newRow("ilst with a truncated item")
            << ftyp + mdat + moovWith(meta(mp4Atom("ilst", title + title.first(12)))) << malformed;
        QTest::newRow("ilst of bytes that are no item") << ftyp + mdat + moovWith(meta(mp4Atom("ilst", "abc")))
                                                        << malformed;
        // A size field of 0 means "up to the end" and holds no length that could be raised by the
        // growth.
        QTest::newRow("ilst running to the end")
            << ftyp + mdat + moovWith(meta(bigEndian(0) + ilst.sliced(4))) << malformed;
        // Items written behind an item of size 0 would become part of it.
        QTest::newRow("last item running to the end of the list")
            << ftyp + mdat + moovWith(meta(handler + mp4Atom("ilst", title + bigEndian(0) + title.sliced(4)))) << malformed;
        // The long size is correct, 16 + 8 + 4 + 36 = 64, so the row is refused for its form
        // alone: the length is not in the usual 4-byte field.
        QTest::newRow("udta with a 64-bit size")
            << ftyp + mdat
                   + mp4Atom("moov", bigEndian(1) + "udta" + bigEndian(0) + bigEndian(16 + 8 + 4 + ilst.size())
                                         + meta(ilst))
            << malformed;
        QTest::newRow("moov with a 64-bit size") << ftyp + mdat + bigEndian(1) + "moov" + bigEndian(0)
                                                        + bigEndian(16 + tagged.size() - 8) + tagged.sliced(8)
                                                 << malformed;
        // The movie declares 216 bytes and the file ends after 215 of them.
        QTest::newRow("moov past the end") << ftyp + mdat + tagged.first(tagged.size() - 1) << malformed;
        QTest::newRow("top-level size below 8") << ftyp + bigEndian(4) + "free" + tagged << malformed;
        QTest::newRow("moov not last") << ftyp + tagged + mdat << notLast;
        // Seven bytes are too few for an atom header, yet they still mean that the movie does not
        // end the file.
        QTest::newRow("fewer than 8 trailing bytes") << ftyp + mdat + tagged + QByteArray(7, '\0') << notLast;
    }

    void refusedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(WriteError, expected);
        const QString path = fixture(QStringLiteral("refused.m4b"), bytes);
        // Only WriteError is caught, so any other exception also fails the row.
        try {
            add(someItems, QUrl::fromLocalFile(path));
            QFAIL("the file was patched");
        } catch (const WriteError &error) {
            QCOMPARE(error, expected);
        }
        // Checked for every row, since a refusal has to come before the first byte is written.
        QCOMPARE(TestSupport::fileContents(path), bytes);
    }

    void missingFiles()
    {
        const QString path = m_directory.filePath(QStringLiteral("missing.m4b"));
        // No items: the file is not even opened.
        add({}, QUrl::fromLocalFile(path));
        try {
            add(someItems, QUrl::fromLocalFile(path));
            QFAIL("a missing file was patched");
        } catch (const std::system_error &error) {
            QCOMPARE(error.code(), std::errc::no_such_file_or_directory);
        }
        // Opening for writing must not create the file.
        QVERIFY(!QFileInfo::exists(path));
    }

    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error that add reports as file_too_large.
    void aFailedWriteLeavesTheFileAsItWas()
    {
        const QByteArray before = ftyp + mdat + tagged;
        const QString path = fixture(QStringLiteral("limited.m4b"), before);
        // A file-size limit at the current length makes the growing write fail part way.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Only the soft limit is lowered, since a process may raise that again up to the hard
        // limit without extra rights.
        rlimit limited = saved;
        limited.rlim_cur = rlim_t(before.size());
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        // The error is kept and judged later: a failing check returns from the test at once, and
        // inside the catch block that would leave the limit on the whole process.
        std::optional<std::error_code> failure;
        try {
            add(someItems, QUrl::fromLocalFile(path));
        } catch (const std::system_error &error) {
            failure = error.code();
        }
        // Has to come before the checks on the failure, so that later tests can write files of any
        // size again.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
        QVERIFY(failure);
        QCOMPARE(*failure, std::errc::file_too_large);
        QCOMPARE(TestSupport::fileContents(path), before);
    }

    void realBook()
    {
        const QString path = m_directory.filePath(QStringLiteral("real.m4b"));
        QString errorText;
        QVERIFY2(TestSupport::makeChapteredBook(path, {}, &errorText), qPrintable(errorText));
        const QList<Item> original = readItems(path);
        QVERIFY(original.contains(Item{QStringLiteral("\u00A9nam"), QStringLiteral("Book")}));
        // Kept from before the first call, so that both size checks below count from the untouched
        // book.
        const qint64 length = QFileInfo(path).size();

        add(someItems, QUrl::fromLocalFile(path));
        QCOMPARE(QFileInfo(path).size(), length + encodedSize(someItems));
        QCOMPARE(readItems(path), original + someItems);
        int exitCode = -1;
        const QString probed = probeTitle(path, &exitCode);
        QCOMPARE(exitCode, 0);
        // Three chapter ids and then the title, so the chapters are still readable after the movie
        // has grown.
        QVERIFY2(probed.startsWith(QStringLiteral("0\n1\n2\nBook")), qPrintable(probed));
        QVERIFY(HelperMediaInspector(TestSupport::tools().inspectorURL()).inspect(QUrl::fromLocalFile(path), {}).playable);

        // Adding the same items again changes nothing; a changed narrator takes the old one's place.
        const QByteArray once = TestSupport::fileContents(path);
        add(someItems, QUrl::fromLocalFile(path));
        QCOMPARE(TestSupport::fileContents(path), once);
        const Item narrator{QStringLiteral("\u00A9nrt"), QStringLiteral("Bo")};
        add({narrator}, QUrl::fromLocalFile(path));
        // The replaced narrator was the last item, so the new one is expected last, with nothing
        // doubled.
        QCOMPARE(readItems(path), original + someItems.first(2) + QList<Item>({narrator}));
        // "Bo" takes 24 + 2 = 26 bytes where the old narrator took 33, so the file must get 7
        // bytes shorter.
        QCOMPARE(QFileInfo(path).size(), length + encodedSize(someItems.first(2)) + encodedSize(QList<Item>({narrator})));
        QCOMPARE(probeTitle(path, &exitCode), probed);
        QCOMPARE(exitCode, 0);
    }

    void movieAtTheFrontIsRefused()
    {
        const QString path = m_directory.filePath(QStringLiteral("faststart.m4b"));
        QString errorText;
        // The faststart flag makes the muxer put moov ahead of the media data. Growing it there
        // would shift that data and invalidate the chunk offsets stored in the movie.
        QVERIFY2(TestSupport::makeChapteredBook(path, {QStringLiteral("-movflags"), QStringLiteral("+faststart")},
                                                &errorText),
                 qPrintable(errorText));
        const QByteArray before = TestSupport::fileContents(path);
        QVERIFY_THROWS_EXCEPTION(WriteError, add(someItems, QUrl::fromLocalFile(path)));
        // The macro above checks only the type of the exception, so a second call fetches its
        // kind. It needs no QFAIL, as the first call has already shown that this file is refused.
        try {
            add(someItems, QUrl::fromLocalFile(path));
        } catch (const WriteError &error) {
            QCOMPARE(error.kind(), WriteError::Kind::moovNotLast);
        }
        QCOMPARE(TestSupport::fileContents(path), before);
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(MP4AtomWriterTest)
#include "MP4AtomWriterTest.moc"
