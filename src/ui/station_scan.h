// The station dialog's "Scan": lumenoctl discover in a process of its own, so that the window
// stays live through a sweep of every port and rate; its findings come back on the window's
// thread.
#pragma once

#include "application/found_stations.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <vector>

class QProcess;

class Tstation_scan : public QObject {
    Q_OBJECT
public:
    explicit Tstation_scan(QObject* parent = nullptr);

    // The program and its arguments: lumenoctl beside this program, "discover --json".
    QString program;
    QStringList arguments{"discover", "--json"};
    // The stations found, or why the scan failed ("" when it ran).
    std::function<void(const std::vector<Tfound_station>& found, const QString& problem)> done;

    // Starts a scan; ignored while one runs.
    void start();
    bool running() const { return process != nullptr; }

private:
    QProcess* process = nullptr;
};
