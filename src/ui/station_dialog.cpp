/*
 * Runs the station selection dialog, with one list of setup stations and one list of lines. The
 * station_rows and port_rows vectors mirror the list rows, so each row maps back to a setup object
 * or a serial-port record. load_file reads a setup through the application, and fill_lists then
 * rebuilds both lists and rescans the serial ports. choose_station preselects rows, runs the
 * dialog modally and reads the selection back. Key presses on the lists, the buttons and the
 * dialog itself pass through eventFilter to handle_key, which turns digits and letters into rows.
 * The Scan button starts a Tstation_scan whose done callback offers to add what it found to the
 * setup file and then reloads it.
 */
#include "ui/station_dialog.h"

#include "application/application.h"
#include "framework/log.h"
#include "transport/serial_port_info.h"
#include "ui/presentation_rules.h"
#include "ui/station_scan.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

TFselstation::TFselstation(Tapplication& a, QWidget* parent) : QDialog(parent), app(a) {
    setObjectName("Fselstation");
    setWindowTitle("Station Select");
    setModal(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xA6, 0xCA, 0xF0)); // sky blue
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    Label1 = new QLabel("Please Choose a Station to Call", this);
    Label1->setObjectName("Label1");
    Label1->setAlignment(Qt::AlignCenter);
    QFont large = Label1->font();
    large.setPointSizeF(large.pointSizeF() * 1.5);
    large.setBold(true);
    Label1->setFont(large);

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    lb_stations = new QListWidget(this);
    lb_stations->setObjectName("lb_stations");
    lb_stations->setFont(fixed);
    lb_comports = new QListWidget(this);
    lb_comports->setObjectName("lb_comports");
    lb_comports->setFont(fixed);
    for (QListWidget* list : {lb_stations, lb_comports}) {
        list->setMinimumSize(340, 200);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
    }

    bt_connect = new QPushButton("Connect", this);
    bt_connect->setObjectName("bt_connect");
    bt_reload = new QPushButton("Reload setup [F5]", this);
    bt_reload->setObjectName("bt_reload");
    bt_load = new QPushButton("Load Setup... [F3]", this);
    bt_load->setObjectName("bt_load");
    bt_load->setEnabled(false); // enabled at start-up
    bt_scan = new QPushButton("Scan", this);
    bt_scan->setObjectName("bt_scan");
    scan = new Tstation_scan(this);
    // Keeps any button from becoming the dialog's default, so Return and Enter reach handle_key,
    // which accepts the dialog.
    for (QPushButton* b : {bt_connect, bt_reload, bt_load, bt_scan})
        b->setAutoDefault(false);
    Label2 = new QLabel("type : ", this);
    Label2->setObjectName("Label2");
    lb_mode = new QLabel("---", this);
    lb_mode->setObjectName("lb_mode");
    lb_file = new QLabel("- - - ", this);
    lb_file->setObjectName("lb_file");
    lb_file->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel("Station", this), 0, 0);
    lists->addWidget(new QLabel("Line", this), 0, 1);
    lists->addWidget(lb_stations, 1, 0);
    lists->addWidget(lb_comports, 1, 1);
    auto* type_row = new QHBoxLayout;
    type_row->addStretch(1);
    type_row->addWidget(Label2);
    type_row->addWidget(lb_mode);
    lists->addLayout(type_row, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bt_load);
    buttons->addWidget(bt_reload);
    buttons->addWidget(bt_scan);
    buttons->addStretch(1);
    buttons->addWidget(bt_connect);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(lists, 1);
    layout->addWidget(lb_file);
    layout->addLayout(buttons);

    // The message-box callbacks are set here, before anything can load, because load_file and
    // offer_found call them without checking them.
    show_error = [this](const QString& text) {
        QMessageBox::critical(this, windowTitle(), text, QMessageBox::Ok);
    };
    ask_file = [this] {
        return QFileDialog::getOpenFileName(this, "Load Setup", dialog_file,
                                            "XML files (*.xml);;All files (*)");
    };

    connect(bt_connect, &QPushButton::clicked, this, &QDialog::accept);
    connect(bt_reload, &QPushButton::clicked, this, &TFselstation::reload);
    ask_add = [this](const QString& text) {
        return QMessageBox::question(this, windowTitle(), text) == QMessageBox::Yes;
    };
    connect(bt_scan, &QPushButton::clicked, this, [this] {
        bt_scan->setEnabled(false);
        bt_scan->setText("Scanning...");
        scan->start();
    });
    // The button is restored before offer_found runs, because offer_found may reload the setup or
    // stop at an error box.
    scan->done = [this](const std::vector<Tfound_station>& found, const QString& problem) {
        bt_scan->setText("Scan");
        bt_scan->setEnabled(true);
        offer_found(found, problem);
    };
    connect(bt_load, &QPushButton::clicked, this, [this] {
        const QString path = ask_file();
        // An empty path means the file dialog was cancelled, so the setup shown stays.
        if (path.isEmpty()) return;
        load_file(path);
    });
    connect(lb_stations, &QListWidget::itemClicked, this, [this] { bt_connect->setFocus(); });
    // Follows arrow-key moves as well as clicks, so the type label always matches the current
    // line.
    connect(lb_comports, &QListWidget::currentRowChanged, this, [this] { show_type(); });
    connect(lb_comports, &QListWidget::itemClicked, this, [this] {
        show_type();
        bt_connect->setFocus();
    });
    connect(lb_stations, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(lb_comports, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    // Each focusable control is filtered, so the shortcut keys work wherever the focus sits.
    for (QWidget* w : {static_cast<QWidget*>(lb_stations), static_cast<QWidget*>(lb_comports),
                       static_cast<QWidget*>(bt_connect), static_cast<QWidget*>(bt_reload),
                       static_cast<QWidget*>(bt_load)})
        w->installEventFilter(this);
    // Keys that reach the form itself (no control has the focus).
    installEventFilter(this);

    // This record exists only until selected_port replaces it. Until a setup loads, each list
    // holds only its row 0 entry.
    windows_port = std::make_shared<Tcomport>();
    windows_port->rate = 38400;
    app.ports.refresh();
    clear_lists();
}

// Row 0 of each list is the "none" choice. port_rows gets a null entry for that row, so its index
// equals the list row, while station_rows stays empty because its index is row - 1.
void TFselstation::clear_lists() {
    station_rows.clear();
    port_rows.clear();
    lb_stations->clear();
    lb_comports->clear();
    lb_stations->addItem("0 : (no station)");
    lb_comports->addItem("0 : Offline (no connection)");
    port_rows.push_back(nullptr);
}

void TFselstation::fill_lists() {
    clear_lists();
    int n = 1;
    // Stations are numbered from 1, so the digit keys 1 to 9 reach the first nine rows.
    for (const auto& station : app.setup.stations()) {
        lb_stations->addItem(
            QString::fromStdString(ui_rules::station_row(n++, station->id, station->description)));
        station_rows.push_back(station);
    }
    // The letter counter always equals the list row the item lands on, separator included. With
    // two setup ports, for example, these take rows 1 and 2, the separator takes row 3, and the
    // first present serial port takes row 4.
    int letter = 0;
    for (const auto& port : app.setup.ports()) {
        ++letter;
        lb_comports->addItem(QString::fromStdString(ui_rules::setup_port_row(letter, *port)));
        auto row = std::make_unique<Tport_row>();
        row->setup_port = port;
        port_rows.push_back(std::move(row));
    }
    ++letter;
    lb_comports->addItem("-- serial ports --");
    // The separator has no record, so selecting it yields no port.
    port_rows.push_back(nullptr);
    // Rescanned on every fill (left open before): a USB adapter plugged in later appears.
    app.ports.refresh();
    // Only present port numbers get a row, each with its own direct record at 38400 baud.
    for (int number = 0; number < Tserial_enum::MAX_PORTS; ++number) {
        if (!app.ports.is_present(number)) continue;
        ++letter;
        const std::string path = app.ports.device_path(number);
        lb_comports->addItem(QString::fromStdString(
            ui_rules::present_port_row(letter, number, path, serial_by_id_name(path))));
        auto row = std::make_unique<Tport_row>();
        row->own.type = COMPORT_DIRECT;
        row->own.rate = 38400;
        row->own.port = port_text_for_number(app.ports, number);
        port_rows.push_back(std::move(row));
    }
}

// Unknown keywords are ignored, and no keyword disables Load once it is enabled.
void TFselstation::set_button_state(std::string_view keyword) {
    if (keyword == "disable_reload") bt_reload->setEnabled(false);
    if (keyword == "enable_reload") bt_reload->setEnabled(true);
    if (keyword == "enable_load") bt_load->setEnabled(true);
}

std::shared_ptr<Tcomport> TFselstation::selected_port() {
    const int row = lb_comports->currentRow();
    // Returns null for no current row, for the Offline row and for the separator.
    if (row < 0 || row >= static_cast<int>(port_rows.size()) || !port_rows[row]) return nullptr;
    const Tport_row& r = *port_rows[static_cast<std::size_t>(row)];
    // A setup port is handed out as the setup's own object, shared and not copied.
    if (r.setup_port) return r.setup_port;
    // A fresh record each time, so a connection that holds the previous one keeps it.
    windows_port = std::make_shared<Tcomport>(r.own);
    return windows_port;
}

std::shared_ptr<Tstation> TFselstation::selected_station() const {
    const int row = lb_stations->currentRow();
    // Row 0 ("no station") and no current row both give null; row n gives station_rows[n - 1].
    if (row < 1 || row > static_cast<int>(station_rows.size())) return nullptr;
    return station_rows[static_cast<std::size_t>(row - 1)];
}

void TFselstation::select_station(int row) {
    if (lb_stations->count() == 0) return;
    lb_stations->clearSelection();
    // Out-of-range rows are clamped, so with three stations the key 9 selects row 3, the last one.
    lb_stations->setCurrentRow(std::clamp(row, 0, lb_stations->count() - 1));
}

void TFselstation::select_port(int row) {
    if (lb_comports->count() > 0) {
        lb_comports->clearSelection();
        lb_comports->setCurrentRow(std::clamp(row, 0, lb_comports->count() - 1));
    }
    // Runs even when the list is empty, so the type label is never stale.
    show_type();
}

void TFselstation::show_type() {
    const int row = lb_comports->currentRow();
    const Tcomport* port = nullptr;
    if (row >= 0 && row < static_cast<int>(port_rows.size()) && port_rows[row])
        port = port_rows[row]->setup_port ? port_rows[row]->setup_port.get() : &port_rows[row]->own;
    lb_mode->setText(QString::fromStdString(ui_rules::port_type_text(port)));
}

bool TFselstation::choose_station(std::shared_ptr<Tstation>& station,
                                  std::shared_ptr<Tcomport>& port) {
    int row = 0;
    // choose_next is read once and then dropped. A matching id selects row i + 1, a later
    // duplicate id wins, and no match leaves row 0.
    for (std::size_t i = 0; choose_next && i < station_rows.size(); ++i)
        if (station_rows[i]->id == *choose_next) row = static_cast<int>(i) + 1;
    choose_next.reset();
    select_station(row);
    select_port(0);
    if (bt_load->isEnabled())
        bt_load->setFocus();
    else
        bt_connect->setFocus();
    // On Escape or a closed window, station and port are left untouched.
    if (exec() != QDialog::Accepted) return false;
    station = selected_station();
    port = selected_port();
    return true;
}

void TFselstation::load_file(const QString& path) {
    dialog_file = path; // what F5 reloads, and where F3 starts looking
    lb_file->setText(path);
    // load_setup returns true on failure. dialog_file is still updated then, so F5 retries the
    // same file.
    const bool failed = app.load_setup(path.toLocal8Bit().constData());
    if (!failed) {
        fill_lists(); // load_setup refreshes the views too; harmless twice
        if (loaded) loaded(path);
    }
    // These selections are made before a failure clears the lists, so after a failure only row 0
    // remains.
    select_station(1);
    select_port(1);
    bt_connect->setFocus();
    if (failed) {
        show_error("Erreur de lecture du fichier de configuration ! Voir log");
        clear_lists();
    }
}

void TFselstation::offer_found(const std::vector<Tfound_station>& found, const QString& problem) {
    // A scan problem is shown and nothing else happens. An empty result is only logged.
    if (!problem.isEmpty()) {
        show_error("Scan: " + problem);
        return;
    }
    if (found.empty()) {
        log_printf("NOTE  : Scan found no station on the serial ports");
        return;
    }
    QString text = "Found on the serial ports:\n";
    for (const Tfound_station& f : found)
        text += QString("  station %1 on %2 at %3 baud\n")
                    .arg(f.station_id)
                    .arg(QString::fromStdString(f.device))
                    .arg(f.baud);
    text += "\nAdd them to " + dialog_file + "?";
    if (!ask_add(text)) return;
    // The confirmed stations are written to dialog_file, and reload then reads that file again so
    // the new rows appear in the lists.
    const Tsetup_addition added = add_found_stations(dialog_file.toStdString(), found);
    if (!added.error.empty()) {
        show_error("Scan: " + QString::fromStdString(added.error));
        return;
    }
    log_printf("INFO  : Scan added %d station(s) and %d line(s) to %s", added.stations_added,
               added.ports_added, dialog_file.toLocal8Bit().constData());
    reload();
}

void TFselstation::reload() {
    load_file(dialog_file);
}

bool TFselstation::handle_key(int key, const QString& text) {
    switch (key) {
    case Qt::Key_F3:
        // F3 and F5 are consumed even while their buttons are disabled, so they never reach the
        // focused widget.
        if (bt_load->isEnabled()) bt_load->click();
        return true;
    case Qt::Key_F5:
        if (bt_reload->isEnabled()) bt_reload->click();
        return true;
    case Qt::Key_Escape:
        reject();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        return true;
    default:
        break;
    }
    // Keys without exactly one character of text, such as the arrow keys, return false, so the
    // lists still move with them.
    if (text.size() != 1) return false;
    const char c = text.at(0).toLatin1();
    if (c >= '1' && c <= '9') {
        select_station(c - '0');
    } else if (c == '0') {
        select_port(0);
        select_station(0);
    } else if (const int row = ui_rules::port_row_for_key(c); row > 0) {
        select_port(row);
    } else {
        return false;
    }
    bt_connect->setFocus();
    return true;
}

bool TFselstation::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl and Alt combinations pass through untouched, so only plain keys act as shortcuts.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
        if (handle_key(key->key(), key->text())) return true;
    }
    return QDialog::eventFilter(watched, event);
}
