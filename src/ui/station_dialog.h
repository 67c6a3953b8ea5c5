// The station selection dialog TFselstation: a station of the setup (or none) and a
// line (a port of the setup, a present serial port, or none), chosen with the mouse or with the
// keys alone (digits, letters, F3, F5, Escape, Enter).
#pragma once

#include "application/setup.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class Tapplication;
class Tstation_scan;
struct Tfound_station;

class TFselstation : public QDialog {
    Q_OBJECT
public:
    explicit TFselstation(Tapplication& app, QWidget* parent = nullptr);

    // Modal; false unless closed with OK.
    bool choose_station(std::shared_ptr<Tstation>& station, std::shared_ptr<Tcomport>& port);
    // Rebuilds both lists; the serial ports are rescanned each time, so an adapter plugged in
    // after start appears.
    void fill_lists();
    void clear_lists();
    void set_button_state(std::string_view keyword);
    std::shared_ptr<Tcomport> selected_port();
    std::shared_ptr<Tstation> selected_station() const;
    void select_station(int row);
    void select_port(int row);
    void load_file(const QString& path);
    void reload();

    // The station chosen when the dialog next opens (then forgotten); none: the first row.
    std::optional<std::uint32_t> choose_next;

    // The file the reload button reads: the one loaded last (setup.xml before any).
    QString dialog_file = "setup.xml";
    // Told of every setup file that loaded.
    std::function<void(const QString&)> loaded;
    // Shows the load error; a message box unless replaced (tests).
    std::function<void(const QString&)> show_error;
    // Runs the file dialog; returns "" when cancelled (replaceable by tests).
    std::function<QString()> ask_file;

    QLabel* Label1;
    QListWidget* lb_stations;
    QListWidget* lb_comports;
    QPushButton* bt_connect;
    QPushButton* bt_reload;
    QPushButton* bt_load;
    // Finds stations on the serial ports and offers to add them to the setup file.
    QPushButton* bt_scan;
    Tstation_scan* scan;
    // Asks whether to add what the scan found (the text lists it); a message box unless
    // replaced (tests).
    std::function<bool(const QString&)> ask_add;
    QLabel* Label2;
    QLabel* lb_mode;
    QLabel* lb_file;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Tport_row {
        std::shared_ptr<Tcomport> setup_port; // null for a present serial port
        Tcomport own;                         // a present serial port
    };
    void show_type();
    void offer_found(const std::vector<Tfound_station>& found, const QString& problem);
    bool handle_key(int key, const QString& text);

    Tapplication& app;
    std::vector<std::shared_ptr<Tstation>> station_rows; // index = row - 1
    std::vector<std::unique_ptr<Tport_row>> port_rows;   // index = row; null for 0 and separator
    std::shared_ptr<Tcomport> windows_port;
};
