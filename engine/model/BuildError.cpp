/*
 * Creates the errors a build can end with. Each factory fills only the payload slots its kind uses
 * and passes empty strings for the others. The private constructor then composes the what() text
 * from the non-empty slots and keeps it in the object.
 */
#include "BuildError.h"

#include <QStringList>

namespace {

QString caseName(BuildError::Kind kind)
{
    // Without a default label the compiler can warn when a new kind has no case here; the empty
    // return serves only a value outside the enum.
    switch (kind) {
    case BuildError::Kind::chapterNotReady: return QStringLiteral("chapterNotReady");
    case BuildError::Kind::decodingFailed: return QStringLiteral("decodingFailed");
    case BuildError::Kind::encodingFailed: return QStringLiteral("encodingFailed");
    case BuildError::Kind::packagingFailed: return QStringLiteral("packagingFailed");
    case BuildError::Kind::destinationNotWritable: return QStringLiteral("destinationNotWritable");
    case BuildError::Kind::verificationFailed: return QStringLiteral("verificationFailed");
    case BuildError::Kind::nothingToBuild: return QStringLiteral("nothingToBuild");
    }
    return {};
}

} // namespace

BuildError::BuildError(Kind kind, const QString &title, const QString &fileName, const QString &path,
                       const QString &details)
    : m_kind(kind)
    , m_title(title)
    , m_fileName(fileName)
    , m_path(path)
    , m_details(details)
{
    QStringList payload;
    // The order is fixed and empty slots leave no gap: a decoding failure with no chapter title,
    // file "a.mp3" and details "bad" reads decodingFailed("a.mp3", "bad").
    for (const QString *value : {&m_title, &m_fileName, &m_path, &m_details}) {
        if (!value->isEmpty())
            payload.append(u'"' + *value + u'"');
    }
    const QString text = payload.isEmpty() ? caseName(kind)
                                           : caseName(kind) + u'(' + payload.join(QStringLiteral(", ")) + u')';
    // what() hands out a pointer into this string, so the text has to live in the object and not
    // in a temporary.
    m_what = text.toStdString();
}

BuildError BuildError::chapterNotReady(const QString &title)
{
    return BuildError(Kind::chapterNotReady, title, {}, {}, {});
}

BuildError BuildError::decodingFailed(const QString &chapterTitle, const QString &fileName, const QString &details)
{
    // The chapter title shares the slot that title() reads.
    return BuildError(Kind::decodingFailed, chapterTitle, fileName, {}, details);
}

BuildError BuildError::encodingFailed(const QString &details)
{
    return BuildError(Kind::encodingFailed, {}, {}, {}, details);
}

BuildError BuildError::packagingFailed(const QString &details)
{
    return BuildError(Kind::packagingFailed, {}, {}, {}, details);
}

BuildError BuildError::destinationNotWritable(const QString &path, const QString &details)
{
    return BuildError(Kind::destinationNotWritable, {}, {}, path, details);
}

BuildError BuildError::verificationFailed(const QString &details)
{
    return BuildError(Kind::verificationFailed, {}, {}, {}, details);
}

BuildError BuildError::nothingToBuild()
{
    return BuildError(Kind::nothingToBuild, {}, {}, {}, {});
}
