// The "Fleet" window: every station of the archive and of the setup in one sortable table,
// loaded on a pool thread and again whenever the archive changes (a SQLite file is watched, a
// server is asked every half minute). Double-click opens the station dialog with the station
// chosen; "History" opens its time elements in the viewer.
#pragma once

#include "archive/fleet_state.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QFileSystemWatcher;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTimer;
class Tfleet_model;

class TFfleet : public QWidget {
    Q_OBJECT
public:
    explicit TFfleet(QWidget* parent = nullptr);

    // The archive shown and the stations of the setup; loads them at once.
    void show_archive(const std::string& location, std::vector<Tfleet_station> setup_stations);
    // Loads again (a load already running is followed by one more).
    void refresh();
    // The station of the current row, if any.
    std::optional<std::uint32_t> current_station() const;
    Tfleet_model& model() { return *rows; }

    // Double-click or "Station...": the station dialog with this station chosen.
    std::function<void(std::uint32_t station)> open_station;
    // "History": the station's time elements in the viewer.
    std::function<void(std::uint32_t station)> open_history;

    QTableView* tv_fleet;
    QPushButton* bt_station;
    QPushButton* bt_history;
    QPushButton* bt_refresh;
    QLabel* lb_state;

signals:
    // A load ended (rows shown, or why not in lb_state).
    void loaded();

private:
    void watch();
    void act_on_current(const std::function<void(std::uint32_t)>& action);

    Tfleet_model* rows;
    QSortFilterProxyModel* sorted;
    QFileSystemWatcher* watcher;
    QTimer* settle; // changes to a file come in bursts: one load after the last
    QTimer* server_poll;
    std::string location;
    std::vector<Tfleet_station> setup;
    bool loading = false;
    bool again = false;
};
