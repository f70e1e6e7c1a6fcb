/*
 * Sets up, on the real file system, settings paths where a write should fail, and feeds the kinds
 * to data-driven tests. A test fetches "kind" from its row and passes it to make(), which matches
 * the text exactly. A setup that cannot be built aborts the run.
 */
#include "UnwritableSettings.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <unistd.h>

namespace UnwritableSettings {

QString make(const QString &kind, const QString &folder)
{
    const QDir dir(folder);
    if (kind == QLatin1String("parent is a file")) {
        QFile parent(dir.filePath(QStringLiteral("config")));
        if (!parent.open(QIODevice::WriteOnly) || parent.write("not a folder") < 0)
            qFatal("cannot make %s", qPrintable(parent.fileName()));
        return parent.fileName() + QStringLiteral("/Marlowen.conf");
    }
    if (kind == QLatin1String("2 GB")) {
        // Sparse: it takes no room on the disk.
        QFile file(dir.filePath(QStringLiteral("Marlowen.conf")));
        // The cast makes the shift 64-bit: 2 << 30 is 2147483648, one more than a 32-bit int
        // holds.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(2) << 30))
            qFatal("cannot make %s", qPrintable(file.fileName()));
        return file.fileName();
    }
    if (kind == QLatin1String("read-only folder")) {
        if (::geteuid() == 0)
            return {};
        const QString locked = dir.filePath(QStringLiteral("locked"));
        // Without the owner's write permission no file can be created inside, while read and
        // execute still let the folder be listed and entered.
        if (!dir.mkpath(locked) || !QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner))
            qFatal("cannot make %s", qPrintable(locked));
        return locked + QStringLiteral("/Marlowen.conf");
    }
    qFatal("no unwritable settings of the kind %s", qPrintable(kind));
}

void addRows()
{
    // Each value must equal a string compared in make(); the row names are only labels.
    QTest::addColumn<QString>("kind");
    QTest::newRow("its folder is a file") << QStringLiteral("parent is a file");
    QTest::newRow("too large to be ours") << QStringLiteral("2 GB");
    QTest::newRow("in a read-only folder") << QStringLiteral("read-only folder");
}

} // namespace UnwritableSettings
