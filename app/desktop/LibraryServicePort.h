#pragma once

#include "state/AppEnvironment.h"
#include "desktop/LibraryService.h"

#include <QObject>

// The library hand-off of LibraryService, answered on the thread this object lives on.
class LibraryServicePort : public QObject, public AppEnvironment::Library
{
    Q_OBJECT

public:
    explicit LibraryServicePort(LibraryPlatform &platform = LibraryPlatform::system(), QObject *parent = nullptr);

    void add(const QUrl &file, LibraryTarget target, std::function<void(const std::optional<Failure> &)> answer) override;
    void stop() override { m_service.stop(); }
    // Stops the hand-offs under way and waits for them: an answer must not outlive this object.
    ~LibraryServicePort() override;

private:
    LibraryService m_service;
    QList<QFuture<void>> m_running;
};
