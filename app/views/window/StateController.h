#pragma once

#include "state/AppState.h"
#include "FollowedObject.h"
#include "state/Preferences.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The C++ side of a view: it reads AppState (and, for some views, the stored preferences) and
// refreshes what it shows when they change. Subclasses say what they follow in `follow()`, which
// runs again, with the old connections gone, whenever the state or the preferences are replaced.
class StateController : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS

    Q_PROPERTY(AppState *state READ state WRITE setState NOTIFY stateChanged REQUIRED)
    Q_PROPERTY(Preferences *preferences READ preferences WRITE setPreferences NOTIFY preferencesChanged)

public:
    using QObject::QObject;

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    Preferences *preferences() const { return m_preferences; }
    void setPreferences(Preferences *preferences);
    // The state's chapter editing and build session; null while there is no state.
    ChapterEditing *editing() const { return m_editing; }
    BuildSession *session() const { return m_session; }

Q_SIGNALS:
    void stateChanged();
    void preferencesChanged();

protected:
    // Connects to the state and preferences now held (either may be absent), then refreshes.
    virtual void follow() = 0;

    // Calls `refresh` whenever one of the encoding preferences changes.
    void followEncodingPreferences(const std::function<void()> &refresh);
    // Calls `refresh` whenever one of the book's details given changes.
    void followDetails(const QList<BookDetails::Key> &keys, const std::function<void()> &refresh);

private:
    FollowedObject<AppState> m_state{this};
    FollowedObject<Preferences> m_preferences{this};
    // The parts of the state, each followed as the state is.
    FollowedObject<BookDetails> m_details{this};
    FollowedObject<ChapterEditing> m_editing{this};
    FollowedObject<BuildSession> m_session{this};
};
