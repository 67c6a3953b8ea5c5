/*
 * Shows the archive's fleet in a sortable table and keeps it current. show_archive sets the
 * location and the setup stations, polls a server location every 30 seconds or watches a file
 * location, then calls refresh. refresh reads the archive in a background job, shows the rows or
 * the error, and sets up the file watch again after each load. A burst of file changes becomes one
 * load through a single-shot settle timer, and refreshes asked for during a load become one more
 * load after it. The row actions map the current row through the sort proxy to its station and
 * pass it to open_station or open_history.
 */
#include "ui/fleet_window.h"

#include "archive/station_archive.h"
#include "framework/time_helpers.h"
#include "ui/background_job.h"
#include "ui/fleet_model.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <variant>

namespace {

// Each change restarts this timer, so a load starts 300 ms after the last change of a burst.
constexpr int SETTLE_MS = 300;
constexpr int SERVER_POLL_MS = 30000;

// The rows, or why the archive could not be read.
using Tfleet_load = std::variant<std::vector<Tfleet_row>, std::string>;

} // namespace

TFfleet::TFfleet(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("Ffleet");
    setWindowTitle("Fleet");
    rows = new Tfleet_model(this);
    sorted = new QSortFilterProxyModel(this);
    sorted->setSourceModel(rows);
    // Sorting uses SORT_ROLE, so numeric and time columns compare as numbers rather than as their
    // display text.
    sorted->setSortRole(Tfleet_model::SORT_ROLE);

    tv_fleet = new QTableView(this);
    tv_fleet->setObjectName("tv_fleet");
    tv_fleet->setModel(sorted);
    tv_fleet->setSortingEnabled(true);
    tv_fleet->sortByColumn(0, Qt::AscendingOrder);
    tv_fleet->setSelectionBehavior(QAbstractItemView::SelectRows);
    tv_fleet->setSelectionMode(QAbstractItemView::SingleSelection);
    tv_fleet->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tv_fleet->horizontalHeader()->setStretchLastSection(true);
    tv_fleet->verticalHeader()->hide();

    bt_station = new QPushButton("Station...", this);
    bt_station->setObjectName("bt_station");
    bt_history = new QPushButton("History", this);
    bt_history->setObjectName("bt_history");
    bt_refresh = new QPushButton("Refresh", this);
    bt_refresh->setObjectName("bt_refresh");
    lb_state = new QLabel(this);
    lb_state->setObjectName("lb_state");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bt_station);
    buttons->addWidget(bt_history);
    buttons->addWidget(bt_refresh);
    buttons->addWidget(lb_state, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tv_fleet, 1);
    layout->addLayout(buttons);

    watcher = new QFileSystemWatcher(this);
    settle = new QTimer(this);
    settle->setSingleShot(true);
    settle->setInterval(SETTLE_MS);
    server_poll = new QTimer(this);
    server_poll->setInterval(SERVER_POLL_MS);
    // start restarts a running single-shot timer, which is what folds a burst of changes into one
    // timeout.
    connect(watcher, &QFileSystemWatcher::fileChanged, settle, qOverload<>(&QTimer::start));
    connect(watcher, &QFileSystemWatcher::directoryChanged, settle, qOverload<>(&QTimer::start));
    connect(settle, &QTimer::timeout, this, &TFfleet::refresh);
    connect(server_poll, &QTimer::timeout, this, &TFfleet::refresh);
    connect(bt_refresh, &QPushButton::clicked, this, &TFfleet::refresh);
    connect(tv_fleet, &QTableView::doubleClicked, this, [this] { act_on_current(open_station); });
    connect(bt_station, &QPushButton::clicked, this, [this] { act_on_current(open_station); });
    connect(bt_history, &QPushButton::clicked, this, [this] { act_on_current(open_history); });
    resize(1100, 360);
}

void TFfleet::show_archive(const std::string& archive_location,
                           std::vector<Tfleet_station> setup_stations) {
    location = archive_location;
    setup = std::move(setup_stations);
    // Only a server location is polled; a file location relies on the watcher alone.
    if (is_server_location(location))
        server_poll->start();
    else
        server_poll->stop();
    watch();
    refresh();
}

void TFfleet::watch() {
    // A SQLite file, its write-ahead log (a writer that stays open only appends there) and
    // their folder (the log comes and goes); a file that was replaced drops out of the watch
    // and is taken up again here.
    if (location.empty() || is_server_location(location)) return;
    const QFileInfo file(QString::fromStdString(location));
    // The folder is always watched, so a log file that appears later still causes a load, after
    // which this adds it.
    QStringList paths{file.absolutePath()};
    // Only files that exist are added to the list.
    for (const QString& name : {file.absoluteFilePath(), file.absoluteFilePath() + "-wal"})
        if (QFileInfo::exists(name)) paths << name;
    // Paths already watched are skipped; a replaced file that the watcher dropped is no longer in
    // files() and is added again.
    for (const QString& path : paths)
        if (!watcher->files().contains(path) && !watcher->directories().contains(path))
            watcher->addPath(path);
}

void TFfleet::refresh() {
    if (location.empty()) {
        lb_state->setText("no station archive: the setup names no ARCHIVE and no PATH_DATA_XML");
        // loaded is emitted here too, so a caller waiting for the end of a load is not left
        // waiting.
        emit loaded();
        return;
    }
    // Only one load runs at a time; any number of requests during it set again and lead to a
    // single extra load.
    if (loading) {
        again = true;
        return;
    }
    loading = true;
    lb_state->setText("reading " + QString::fromStdString(location) + "...");
    run_in_background(
        this,
        [location = location, setup = setup]() -> Tfleet_load {
            try {
                Tstation_archive archive(location);
                return fleet_rows(archive, setup);
            } catch (const Tarchive_error& error) {
                return std::string(error.what());
            }
        },
        [this](const Tfleet_load& result) {
            loading = false;
            if (const auto* why = std::get_if<std::string>(&result)) {
                lb_state->setText("cannot read the archive: " + QString::fromStdString(*why));
            } else {
                const auto& list = std::get<0>(result);
                // The rows are stamped with the time they arrive, from which their next modem
                // windows are counted.
                rows->set_rows(list, now_utc_seconds());
                tv_fleet->resizeColumnsToContents();
                lb_state->setText(
                    QString("%1 station(s), read %2")
                        .arg(list.size())
                        .arg(QString::fromStdString(utc_time_text(now_utc_seconds()))));
            }
            // Runs after success and failure alike, taking up a replaced file or a log that has
            // appeared since.
            watch();
            emit loaded();
            // The deferred load starts only after loaded has been emitted for this one.
            if (again) {
                again = false;
                refresh();
            }
        });
}

std::optional<std::uint32_t> TFfleet::current_station() const {
    // The view's index is in sorted order; mapToSource turns it into the model's own row, which
    // row_at expects.
    const QModelIndex index = sorted->mapToSource(tv_fleet->currentIndex());
    if (!index.isValid()) return std::nullopt;
    return rows->row_at(index.row()).station;
}

void TFfleet::act_on_current(const std::function<void(std::uint32_t)>& action) {
    // Nothing happens when there is no current row or no action is set.
    if (const auto station = current_station(); station && action) action(*station);
}
