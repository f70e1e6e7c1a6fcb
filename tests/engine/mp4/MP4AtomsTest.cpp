/*
 * Tests the shared atom reader at its three levels: one header read from a file, the run of atoms
 * within a byte range, and the descent through nested types. The tables try each size form, plain,
 * 0 for "up to the end" and 64-bit, along with sizes that cannot be right. The two readers answer
 * bad input differently: readHeader throws MalformedAtom, whereas children stops and returns the
 * atoms found so far.
 */
#include "TestSupport.h"

#include "mp4/InPlaceFile.h"
#include "mp4/MP4Atoms.h"

#include <QTemporaryDir>
#include <QTest>

using namespace MP4Atoms;
using TestSupport::be32;
using TestSupport::be64;
using TestSupport::mp4Atom;

// Lets a table row hold either the expected header or nothing, where nothing means that the read
// must throw.
Q_DECLARE_METATYPE(std::optional<Header>)

namespace {

} // namespace

class MP4AtomsTest : public QObject
{
    Q_OBJECT

private:
    // Only the header test needs real files, and its rows all reuse one file name in here.
    QTemporaryDir m_directory;

private Q_SLOTS:
    void readHeader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<std::optional<Header>>("expected");
        const QByteArray free = mp4Atom("free", QByteArray(8, '\0'));
        // The expected fields are the total size, the type and the length of the header itself: 8
        // bytes of header and 8 of body make 16.
        QTest::newRow("plain") << free << qint64(0) << std::optional(Header{16, "free", 8});
        QTest::newRow("at an offset") << free + mp4Atom("moov") << qint64(16) << std::optional(Header{8, "moov", 8});
        // The size is worked out from the end of the file: 8 + 20 = 28.
        QTest::newRow("size 0 runs to the end")
            << be32(0) + QByteArray("mdat") + QByteArray(20, 'x') << qint64(0) << std::optional(Header{28, "mdat", 8});
        // A size field of 1 says that the real size follows the type in 8 bytes, so the header is
        // 16 long and 20 leaves a body of 4.
        QTest::newRow("64-bit size")
            << be32(1) + QByteArray("mdat") + be64(20) + QByteArray(4, 'x') << qint64(0)
            << std::optional(Header{20, "mdat", 16});
        // The long form needs 16 bytes of header and the file has 12.
        QTest::newRow("64-bit size cut short") << be32(1) + QByteArray("mdat") + be32(0) << qint64(0)
                                               << std::optional<Header>();
        // The file has 20 bytes, so 12 fits in it, but it is less than the 16 that the header
        // alone takes.
        QTest::newRow("64-bit size below its header") << be32(1) + QByteArray("mdat") + be64(12) + QByteArray(4, 'x')
                                                      << qint64(0) << std::optional<Header>();
        // The top bit is set, so the value does not fit a qint64 and would turn negative if it
        // were simply converted.
        QTest::newRow("64-bit size beyond the signed range")
            << be32(1) + QByteArray("mdat") + be64(0x8000000000000010) << qint64(0) << std::optional<Header>();
        QTest::newRow("size below 8") << be32(7) + QByteArray("free") << qint64(0) << std::optional<Header>();
        // One byte too many: 17 declared, 16 present.
        QTest::newRow("size past the end") << be32(17) + QByteArray("free") + QByteArray(8, '\0') << qint64(0)
                                           << std::optional<Header>();
        // The file is 16 + 7 = 23 bytes long, which leaves 7 at offset 16. In the next row the
        // offset equals the file length.
        QTest::newRow("fewer than 8 bytes left") << free + QByteArray(7, '\0') << qint64(16) << std::optional<Header>();
        QTest::newRow("nothing left") << free << qint64(16) << std::optional<Header>();
    }

    void readHeader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, offset);
        QFETCH(std::optional<Header>, expected);
        QVERIFY(m_directory.isValid());
        const QString path = TestSupport::fixtureFile(m_directory.path(), QStringLiteral("header"), bytes);
        const InPlaceFile file(QUrl::fromLocalFile(path), InPlaceFile::Mode::read);
        try {
            const Header header = MP4Atoms::readHeader(file, offset, file.length());
            // Reached only if nothing was thrown, so it fails the rows that expect a refusal; the
            // catch block covers the opposite case.
            QVERIFY(expected);
            QCOMPARE(header, *expected);
        } catch (const MalformedAtom &) {
            QVERIFY2(!expected, "a valid header was refused");
        }
    }

    void children_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArrayList>("types");
        QTest::addColumn<QList<qsizetype>>("bodyLengths");
        // 12 bytes with a body of 4, put before or after the odd atom to show where the walk stops
        // or goes on.
        const QByteArray one = mp4Atom("free", "abcd");
        QTest::newRow("empty") << QByteArray() << QByteArrayList() << QList<qsizetype>();
        QTest::newRow("too short for a header") << QByteArray(7, '\0') << QByteArrayList() << QList<qsizetype>();
        QTest::newRow("two atoms") << one + mp4Atom("skip") << QByteArrayList{"free", "skip"} << QList<qsizetype>{4, 0};
        QTest::newRow("size 0 takes the rest") << one + be32(0) + QByteArray("mdat") + QByteArray(5, 'x')
                                               << QByteArrayList{"free", "mdat"} << QList<qsizetype>{4, 5};
        // 18 - 16 leaves a body of 2, and the atom behind it is still found, so the walk moves on
        // by the full 64-bit size.
        QTest::newRow("64-bit size") << be32(1) + QByteArray("mdat") + be64(18) + "ab" + one
                                     << QByteArrayList{"mdat", "free"} << QList<qsizetype>{2, 4};
        QTest::newRow("64-bit size cut short") << one + be32(1) + QByteArray("mdat") + be32(0)
                                               << QByteArrayList{"free"} << QList<qsizetype>{4};
        // A size of 15 would end inside its own 16-byte header.
        QTest::newRow("64-bit size below 16") << one + be32(1) + QByteArray("mdat") + be64(15) + "abcdefgh"
                                              << QByteArrayList{"free"} << QList<qsizetype>{4};
        // The valid atom at the end is not reported: after a bad size there is no telling where
        // the next atom begins.
        QTest::newRow("size below 8 stops") << one + be32(4) + QByteArray("free") + one << QByteArrayList{"free"}
                                            << QList<qsizetype>{4};
        QTest::newRow("size past the range stops") << one + be32(100) + QByteArray("free") << QByteArrayList{"free"}
                                                   << QList<qsizetype>{4};
        QTest::newRow("trailing bytes ignored") << one + QByteArray(7, '\0') << QByteArrayList{"free"}
                                                << QList<qsizetype>{4};
        QTest::newRow("type bytes beyond ASCII") << mp4Atom("\xA9nam") << QByteArrayList{"\xA9nam"}
                                            << QList<qsizetype>{0};
    }

    void children()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArrayList, types);
        QFETCH(QList<qsizetype>, bodyLengths);
        // The range starts after a prefix, so positions are checked against the whole buffer.
        const QByteArray buffer = QByteArray("prefix") + bytes;
        // The call is qualified because the slot of the same name hides the function. The range
        // starts at 6, the length of "prefix".
        const QList<Atom> atoms = MP4Atoms::children(buffer, Range{6, buffer.size()});
        QByteArrayList foundTypes;
        QList<qsizetype> foundLengths;
        qsizetype next = 6;
        for (const Atom &atom : atoms) {
            foundTypes.append(atom.type);
            foundLengths.append(atom.body.length());
            // Each atom must start where the one before it ended, the first at 6, so a gap, an
            // overlap or positions counted from the range start would fail.
            QCOMPARE(atom.start, next);
            next = atom.body.upper;
        }
        QCOMPARE(foundTypes, types);
        QCOMPARE(foundLengths, bodyLengths);
    }

    void paths_data()
    {
        QTest::addColumn<QByteArrayList>("types");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("one level") << QByteArrayList{"udta"} << mp4Atom("meta", "abcd");
        QTest::newRow("two levels") << QByteArrayList{"udta", "meta"} << QByteArray("abcd");
        // Two skip atoms stand at the top level, with bodies "one" and "two", and the earlier one
        // must win.
        QTest::newRow("first of its type") << QByteArrayList{"skip"} << QByteArray("one");
        // An empty body stands for "not found". Here the first step exists and the second does
        // not, and the result must not fall back to udta.
        QTest::newRow("missing step") << QByteArrayList{"udta", "ilst"} << QByteArray();
        QTest::newRow("missing first step") << QByteArrayList{"trak", "meta"} << QByteArray();
    }

    void paths()
    {
        QFETCH(QByteArrayList, types);
        QFETCH(QByteArray, body);
        const QByteArray bytes = mp4Atom("skip", "one") + mp4Atom("udta", mp4Atom("meta", "abcd")) + mp4Atom("skip", "two");
        std::optional<Atom> found;
        // The steps are given as a braced list, whose length is fixed in the source, so each depth
        // needs a call of its own. The table may therefore hold paths of one or two types only.
        if (types.size() == 1)
            found = path(bytes, Range{0, bytes.size()}, {types[0]});
        else
            found = path(bytes, Range{0, bytes.size()}, {types[0], types[1]});
        QCOMPARE(found.has_value(), !body.isEmpty());
        if (found) {
            QCOMPARE(found->type, types.last());
            // The body range counts from the start of the whole buffer even for a nested atom, so
            // it can be cut from bytes directly.
            QCOMPARE(bytes.sliced(found->body.lower, found->body.length()), body);
        }
    }
};

QTEST_GUILESS_MAIN(MP4AtomsTest)
#include "MP4AtomsTest.moc"
