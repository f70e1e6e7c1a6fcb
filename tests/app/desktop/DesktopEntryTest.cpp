// The desktop entry the install puts in place: the desktop opens with Marlowen the files its import
// accepts as audio, and its own links.

#include "model/FileScanner.h"

#include <QMimeDatabase>
#include <QFile>
#include <QTest>

class DesktopEntryTest : public QObject
{
    Q_OBJECT

    // The value of `key` in the entry's one group.
    static QString value(const QString &key)
    {
        QFile entry(QStringLiteral(MARLOWEN_DESKTOP_ENTRY));
        if (!entry.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n');
        if (lines.value(0) != QLatin1String("[Desktop Entry]"))
            return {};
        for (const QString &line : lines) {
            if (line.startsWith(key + u'='))
                return line.mid(key.size() + 1);
        }
        return {};
    }

private Q_SLOTS:
    void opensFilesAndLinksAsURLs()
    {
        QVERIFY(value(QStringLiteral("Exec")).endsWith(QLatin1String(" %U")));
        QCOMPARE(value(QStringLiteral("Icon")), QStringLiteral("marlowen"));
    }

    void everyAudioTypeOfTheImportIsOffered()
    {
        const QStringList offered = value(QStringLiteral("MimeType")).split(u';', Qt::SkipEmptyParts);
        QVERIFY(offered.contains(QStringLiteral("x-scheme-handler/marlowen")));
        const QMimeDatabase types;
        QStringList missing;
        for (const QString &extension : FileScanner::audioExtensions()) {
            for (const QMimeType &type : types.mimeTypesForFileName(QStringLiteral("x.") + extension)) {
                if (type.name().startsWith(QLatin1String("audio/")) && !offered.contains(type.name()))
                    missing.append(extension + u' ' + type.name());
            }
        }
        missing.sort();
        QCOMPARE(missing, QStringList());
        // Video files are not offered, though the import takes the audio of an .mp4.
        QVERIFY(!offered.contains(QStringLiteral("video/mp4")));
    }
};

QTEST_GUILESS_MAIN(DesktopEntryTest)
#include "DesktopEntryTest.moc"
