/*
 * Creates the folder on construction and hands the writing of files to TestSupport.
 */
#include "FixtureFolder.h"

#include "TestSupport.h"

FixtureFolder::FixtureFolder()
{
    if (!m_directory.isValid())
        qFatal("no temporary folder");
}

QString FixtureFolder::file(const QString &name, const QByteArray &bytes) const
{
    return TestSupport::fixtureFile(m_directory.path(), name, bytes);
}
