// The views in a real Qt Quick scene over real AppState objects with faked surroundings. The QML
// test cases in qml/ reach the state through the `fixture` object.

#include "EditingFakes.h"
#include "QmlWarnings.h"
#include "ViewGrab.h"
#include "state/AppState.h"
#include "ScratchPreferences.h"

#include <QCryptographicHash>
#include <QDir>
#include <QMimeData>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(MarlowenPlugin)

// The engine's analysis, noting the files of each call.
struct BatchRecorder : EditingFakes::RecordingAnalyzer
{
    std::mutex mutex;
    QList<QList<QUrl>> batches;

    void analyze(const FFmpegTools &tools, const QList<QUrl> &files, int concurrent,
                 const AudioAnalyzer::ResultHandler &onResult, std::stop_token stop) override
    {
        {
            const std::lock_guard lock(mutex);
            batches.append(files);
        }
        RecordingAnalyzer::analyze(tools, files, concurrent, onResult, stop);
    }
};

class Fixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(AppState *state READ state NOTIFY stateChanged)
    Q_PROPERTY(Preferences *preferences READ preferences CONSTANT)

public:
    explicit Fixture(QObject *parent = nullptr)
        : QObject(parent)
    {
        reset();
    }

    AppState *state() const { return m_state.get(); }
    Preferences *preferences() { return &m_preferences; }

    // A fresh state with an empty book.
    Q_INVOKABLE void reset()
    {
        m_state.reset();
        m_environment = EditingFakes::Environment();
        m_analyzer = std::make_shared<BatchRecorder>();
        m_environment.analyzer = m_analyzer;
        m_state = std::make_unique<AppState>(m_environment.make());
        Q_EMIT stateChanged();
    }

    // Audio files of the given lengths in seconds, made now; their URLs.
    Q_INVOKABLE QStringList makeAudio(const QStringList &names, const QList<double> &seconds)
    {
        QStringList urls;
        for (qsizetype at = 0; at < names.size(); ++at) {
            const QString path = m_folder.filePath(names.at(at));
            QString error;
            if (!QFile::exists(path) && !TestSupport::makeSine(path, seconds.value(at, 1), {}, &error))
                qWarning("Cannot make %s: %s", qPrintable(path), qPrintable(error));
            urls << QUrl::fromLocalFile(path).toString();
        }
        return urls;
    }

    // The files of each analysis the state started, as URL texts.
    Q_INVOKABLE QVariantList analysedBatches()
    {
        const std::lock_guard lock(m_analyzer->mutex);
        QVariantList batches;
        for (const QList<QUrl> &batch : m_analyzer->batches) {
            QStringList urls;
            for (const QUrl &url : batch)
                urls << url.toString();
            batches << urls;
        }
        return batches;
    }

    // The chapters' analysis states, "ready", "failed" or "pending".
    Q_INVOKABLE QStringList analyses() const
    {
        static const QStringList names{QStringLiteral("ready"), QStringLiteral("failed"), QStringLiteral("pending")};
        QStringList list;
        for (const Chapter &chapter : m_state->book().chapters)
            list << names.at(qsizetype(chapter.analysis.value.index()));
        return list;
    }

    Q_INVOKABLE QList<QUrl> revealed() const
    {
        return m_environment.revealer->requests.isEmpty() ? QList<QUrl>() : m_environment.revealer->requests.last();
    }

    // The choosers the state has opened and not yet seen answered: "files", "folder".
    Q_INVOKABLE QStringList choosersAsked() const
    {
        QStringList asked;
        if (m_environment.prompts->audioFilesAnswer)
            asked << QStringLiteral("files");
        if (m_environment.prompts->audioFoldersAnswer)
            asked << QStringLiteral("folder");
        return asked;
    }

    Q_INVOKABLE void setTitle(const QString &title) { m_state->details()->setValue(BookDetails::Key::title, title); }
    Q_INVOKABLE QVariant seriesNumber() const { return m_state->details()->value(BookDetails::Key::seriesNumber); }
    Q_INVOKABLE bool markBound() { return AppFakes::buildAsItStands(*m_state, m_environment); }
    // A cover of these bytes as they are, images or not.
    Q_INVOKABLE void setCoverBytes(const QByteArray &bytes)
    {
        Audiobook book = m_state->book();
        book.cover = Cover{bytes, 600, 600};
        m_state->setBook(book);
    }

    Q_INVOKABLE int newBookQuestions() const { return m_environment.prompts->newBookQuestions; }
    // New Book, confirmed when the state asks.
    Q_INVOKABLE void newBook()
    {
        m_state->newAudiobook();
        if (m_environment.prompts->newBookAnswer)
            std::exchange(m_environment.prompts->newBookAnswer, {})(true);
    }
    Q_INVOKABLE QString coverNote() const { return m_state->coverNote(); }
    Q_INVOKABLE void addFiles(const QStringList &uris)
    {
        QList<QUrl> urls;
        for (const QString &uri : uris)
            urls << QUrl(uri);
        m_state->addFiles(urls);
    }

    // A PNG of one colour, `side` pixels square.
    Q_INVOKABLE QByteArray imageBytes(int side, const QString &color) const
    {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(QColor(color));
        return TestSupport::encodedImage(image, "png");
    }

    // The same PNG written to a file of that name; its URL.
    Q_INVOKABLE QString makeImage(const QString &name, int side, const QString &color)
    {
        const QString path = m_folder.filePath(name);
        TestSupport::writeFileContents(path, imageBytes(side, color));
        return QUrl::fromLocalFile(path).toString();
    }

    // Chapters of the given titles; a length of 0 leaves a chapter pending, a negative one makes it
    // fail with "Unreadable".
    Q_INVOKABLE void setChapters(const QStringList &titles, const QList<double> &lengths)
    {
        Audiobook book = m_state->book();
        book.chapters.clear();
        for (qsizetype at = 0; at < titles.size(); ++at) {
            Chapter chapter;
            chapter.id = QUuid::createUuid();
            chapter.sourceURL = QUrl::fromLocalFile(QStringLiteral("/audio/%1.mp3").arg(at + 1, 2, 10, QLatin1Char('0')));
            chapter.title = titles.at(at);
            const double length = at < lengths.size() ? lengths.at(at) : 60;
            if (length > 0)
                chapter.analysis.value = Chapter::Analysis::Ready{AudioFileInfo(
                    chapter.sourceURL, length, AudioFormat::of(AudioFormat::Kind::mp3), QStringLiteral("mp3"),
                    std::nullopt, 44100, 2, 128000, {}, false, {})};
            else if (length < 0)
                chapter.analysis.value = Chapter::Analysis::Failed{QStringLiteral("Unreadable")};
            book.chapters << chapter;
        }
        m_state->setBook(book);
    }

    Q_INVOKABLE QStringList titles() const
    {
        QStringList titles;
        for (const Chapter &chapter : m_state->book().chapters)
            titles << chapter.title;
        return titles;
    }

    Q_INVOKABLE void selectRows(const QList<int> &rows)
    {
        QSet<QUuid> selection;
        for (int row : rows)
            selection.insert(m_state->book().chapters.at(row).id);
        m_state->chapterEditing()->setSelection(selection);
    }

    Q_INVOKABLE QList<int> selectedRows() const
    {
        QList<int> rows;
        for (int row = 0; row < m_state->book().chapters.size(); ++row) {
            if (m_state->chapterEditing()->selection().contains(m_state->book().chapters.at(row).id))
                rows << row;
        }
        return rows;
    }

    // The row being edited inline, or -1.
    Q_INVOKABLE int editingRow() const
    {
        for (int row = 0; row < m_state->book().chapters.size(); ++row) {
            if (m_state->book().chapters.at(row).id == m_state->chapterEditing()->editingChapterID())
                return row;
        }
        return -1;
    }

    // From now on no file manager can show files.
    Q_INVOKABLE void refuseReveals() { m_environment.revealer->fails = true; }

    Q_INVOKABLE void startEditing(int row) { m_state->chapterEditing()->setEditingChapterID(m_state->book().chapters.at(row).id); }

    // Drags the URLs from another application onto the middle of `item` and drops them there;
    // true when the drop was accepted.
    Q_INVOKABLE bool dropUrls(QQuickItem *item, const QStringList &uris)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &uri : uris)
            urls << QUrl(uri);
        data.setUrls(urls);
        return drop(item, data);
    }

    Q_INVOKABLE bool dropData(QQuickItem *item, const QString &format, const QByteArray &bytes)
    {
        QMimeData data;
        data.setData(format, bytes);
        return drop(item, data);
    }

    // Saves a picture of the item's window into the build folder, for a reviewer to look at.
    Q_INVOKABLE QString grab(QQuickItem *item, const QString &name) { return ViewGrab::save(item, name); }
    // A fingerprint of what the window shows of the item now: equal for two identical drawings.
    Q_INVOKABLE QString drawing(QQuickItem *item) const
    {
        const QImage image = ViewGrab::drawn(item).convertToFormat(QImage::Format_ARGB32);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
        return QString::number(image.width()) + u'x' + QString::number(image.height()) + u' '
            + QString::fromLatin1(hash.result().toHex());
    }

Q_SIGNALS:
    void stateChanged();

private:
    bool drop(QQuickItem *item, const QMimeData &data)
    {
        QQuickWindow *window = item->window();
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        QDropEvent dropEvent(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &dropEvent);
        return dropEvent.isAccepted();
    }

    QTemporaryDir m_folder;
    ScratchPreferences m_preferences;
    EditingFakes::Environment m_environment;
    std::shared_ptr<BatchRecorder> m_analyzer;
    std::unique_ptr<AppState> m_state;
};

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        AppTranslations::install(QLocale(QLocale::English));
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), &m_fixture);
    }

private:
    Fixture m_fixture;
};

MARLOWEN_QUICK_TEST_MAIN(Views, Setup)
#include "ViewsTest.moc"
