#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A temporary folder for the files a test writes; the test program stops when it cannot be made.
class FixtureFolder
{
public:
    FixtureFolder();

    QString filePath(const QString &name) const { return m_directory.filePath(name); }
    // Writes `bytes` to the file `name` in the folder and gives its path; the test program stops
    // when that fails.
    QString file(const QString &name, const QByteArray &bytes) const;

private:
    QTemporaryDir m_directory;
};
