// The chapter-language patch over any file: a refused file is left byte for byte as it was, a
// patched file differs in the two bytes of the language field only, which read back as the code,
// and patching again with the same code changes nothing.
#include "FuzzSupport.h"

#include "mp4/InPlaceFile.h"
#include "mp4/MP4Atoms.h"
#include "mp4/MP4ChapterLanguage.h"

#include <system_error>

using namespace MP4Atoms;
using namespace MP4ChapterLanguage;
using FuzzSupport::check;

namespace {

// The positions at which two files of one length differ.
QList<qsizetype> differences(const QByteArray &one, const QByteArray &other)
{
    QList<qsizetype> positions;
    for (qsizetype i = 0; i < one.size(); ++i) {
        if (one[i] != other[i])
            positions.append(i);
    }
    return positions;
}

// The language that the patch finds in the file, read as the patch reads it.
QString languageOf(const QByteArray &bytes, const QUrl &url)
{
    const InPlaceFile opened(url, InPlaceFile::Mode::read);
    const std::optional<Location> moov = findMoov(opened, Occurrence::first);
    check(moov.has_value(), "a patched file keeps its moov");
    const QByteArray atom = bytes.sliced(moov->offset, moov->size);
    const std::optional<qsizetype> field = chapterLanguageOffset(atom, Range{moov->headerLength, atom.size()});
    check(field.has_value(), "a patched file keeps its chapter track");
    return unpack(quint16(quint8(atom[*field]) << 8 | quint8(atom[*field + 1])));
}

bool setRefused(const QString &code, const FuzzSupport::MemoryFile &file, const QByteArray &before)
{
    try {
        set(code, file.url());
        return false;
    } catch (const PatchError &error) {
        check(error.kind() != PatchError::Kind::invalidLanguageCode, "a valid code is taken");
    } catch (const std::system_error &) {
    }
    check(file.contents() == before, "a refused file stays byte-identical");
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    const QByteArray input = FuzzSupport::bytes(data, size);
    const FuzzSupport::MemoryFile file(input);

    try {
        set(QStringLiteral("d1u"), file.url());
        FuzzSupport::violated("an invalid code is refused");
    } catch (const PatchError &error) {
        check(error == PatchError::invalidLanguageCode(QStringLiteral("d1u")), "an invalid code is refused as such");
    }
    check(file.contents() == input, "a refused file stays byte-identical");

    if (setRefused(QStringLiteral("DEU"), file, input))
        return 0;
    const QByteArray once = file.contents();
    check(once.size() == input.size(), "the patch does not change the file's length");
    const QList<qsizetype> changed = differences(input, once);
    check(changed.size() <= 2 && (changed.size() < 2 || changed[1] == changed[0] + 1),
          "the patch changes the two bytes of one field at most");
    check(languageOf(once, file.url()) == QLatin1String("deu"), "the patched field reads back as the code");

    check(!setRefused(QStringLiteral("deu"), file, once), "a patched file takes the same code again");
    check(file.contents() == once, "patching twice with one code gives the bytes of once");

    check(!setRefused(QStringLiteral("eng"), file, once), "a patched file takes another code");
    check(languageOf(file.contents(), file.url()) == QLatin1String("eng"), "the field reads back as the new code");
    check(differences(once, file.contents()).size() <= 2, "the second code lands in the same two bytes");
    return 0;
}
