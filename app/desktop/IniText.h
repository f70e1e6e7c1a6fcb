#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QVariantMap>

// The INI text of QSettings, read and written in memory. QSettings itself parses and writes only
// through a file it opens by name, so the settings file's text would have to pass through a file
// of its own somewhere; here it never leaves memory.
namespace IniText {

// Every key of `text` with its value, as QSettings reads them from a file holding that text.
QVariantMap read(QByteArrayView text);

// The text QSettings writes for `values` into a new file: the top-level keys under [General], the
// others in sections by their first part, sections and keys in name order.
QByteArray written(const QVariantMap &values);

} // namespace IniText
