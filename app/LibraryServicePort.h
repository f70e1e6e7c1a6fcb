#pragma once

#include "AppEnvironment.h"
#include "LibraryService.h"

#include <QObject>

// The library hand-off of LibraryService, answered on the thread this object lives on.
class LibraryServicePort : public QObject, public AppEnvironment::Library
{
    Q_OBJECT

public:
    explicit LibraryServicePort(LibraryPlatform &platform = LibraryPlatform::system(), QObject *parent = nullptr);

    void add(const QUrl &file, LibraryTarget target, std::function<void(const std::optional<Failure> &)> answer) override;

private:
    LibraryService m_service;
};
