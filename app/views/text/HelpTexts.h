#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The help texts (tooltips) that name a menu command's shortcut. The shortcut is written in the
// desktop's own words ("Ctrl+N"), so the text matches what the menus show.
class HelpTexts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString newBook READ newBook CONSTANT)
    Q_PROPERTY(QString addFiles READ addFiles CONSTANT)
    Q_PROPERTY(QString removeChapters READ removeChapters CONSTANT)
    Q_PROPERTY(QString moveUp READ moveUp CONSTANT)
    Q_PROPERTY(QString moveDown READ moveDown CONSTANT)
    Q_PROPERTY(QString chooseCover READ chooseCover CONSTANT)
    Q_PROPERTY(QString bind READ bind CONSTANT)
    Q_PROPERTY(QString emptyChapterList READ emptyChapterList CONSTANT)
    Q_PROPERTY(QString coverShortcut READ coverShortcut CONSTANT)
    Q_PROPERTY(QString noCover READ noCover CONSTANT)

public:
    using QObject::QObject;

    // `text` with its "%1" replaced by the shortcut's native text.
    static QString withShortcut(const QString &text, const QKeySequence &shortcut);

    static QString newBook();
    static QString addFiles();
    static QString removeChapters();
    static QString moveUp();
    static QString moveDown();
    static QString chooseCover();
    static QString bind();
    // The chapter list's empty state: where files come from, then what each becomes.
    static QString emptyChapterList();
    // The first line of the empty cover well.
    static QString coverShortcut();
    // What the empty cover well is called for accessibility.
    static QString noCover();
};
