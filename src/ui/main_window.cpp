/*
 * Builds the station program's main window: menus, seven tab pages, a connection panel and a log
 * view, and wires every action and button to the controller in app.master. Most commands pass
 * through command(), which logs a START line and reports the controller's refusal text when the
 * operation is not accepted. Widgets are registered by object name in the actions, buttons, menus
 * and pages maps, and later code finds them there. Hooks such as redraw_status, show_setting,
 * draw_connection and set_busy turn the controller's state into label texts and colours. A
 * one-second timer drives the controller's tick and clocks, a half-second timer drives blinking,
 * and a short single-shot timer batches log lines.
 */
#include "ui/main_window.h"

#include "application/application.h"
#include "application/snr_programming.h"
#include "configuration/eeprom_configurer.h"
#include "framework/failure.h"
#include "framework/log.h"
#include "framework/my_string.h"
#include "framework/number_helpers.h"
#include "framework/time_helpers.h"
#include "link/eeprom_geometry.h"
#include "link/gtp_codes.h"
#include "link/station_variables.h"
#include "measurement/health_fields.h"
#include "station/module_resource.h"
#include "station/module_view.h"
#include "ui/about_dialog.h"
#include "ui/ask_dialogs.h"
#include "ui/download_select_dialog.h"
#include "ui/gsm_console.h"
#include "ui/presentation_rules.h"
#include "ui/window_placement.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

namespace sv = station_variables;

// Both strings together form the window title set in the constructor.
constexpr const char* SYSTEM_IDENTITY = "lumeno_WVD868";
constexpr const char* SOFTWARE_NUMBER = "soft_530194_d";

// Unpacks a 0xRRGGBB word. For example, 0x00FF80 gives red 0, green 255 and blue 128.
QColor rgb(ui_rules::Trgb c) {
    return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

// Auto-fill is switched on so that the Window colour is actually painted behind a label. Without
// it only the text colour would change.
void paint(QWidget* w, ui_rules::Trgb background, ui_rules::Trgb foreground) {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, rgb(background));
    pal.setColor(QPalette::WindowText, rgb(foreground));
    w->setPalette(pal);
}

// A sunken panel that shows a value. It can be selected with the mouse for copying and starts as
// "-" until a value arrives.
QLabel* value_label(QWidget* parent, const char* name, const char* text = "-") {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(60);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QLabel* caption(QWidget* parent, const QString& name, const char* text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// What the program remembers between runs (QSettings: the user's configuration folder).
constexpr const char* SETTINGS_OWNER = "lumeno";
constexpr const char* SETTINGS_NAME = "lumeno";
constexpr const char* GEOMETRY_KEY = "main_window/geometry";
constexpr const char* RECENT_KEY = "recent_setups";
// The cap passed to add_recent: at most this many setup paths are kept.
constexpr std::size_t RECENT_SETUPS = 8;

// Takes the view's length explicitly, so the view does not need a terminating null.
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A number field's value; 0 when it holds none.
std::uint32_t field_number(const QLineEdit& field) {
    std::uint32_t v = 0;
    parse_uint(field.text().toUtf8().constData(), v);
    return v;
}

// The GSM settings of the COM configuration page: setting, field, caption.
struct Tcom_field {
    const char* option;
    const char* name;
    const char* caption;
};
// The order of this table is shared by index with com_fields. build_com_config_page, on_write_com
// and show_setting all rely on entry i matching field i.
constexpr std::array<Tcom_field, 8> COM_FIELDS{{
    {"GSM_INTERVAL", "ed_gsm_interval", "GSM_INTERVAL [s] :"},
    {"PIN_CODE", "ed_pin_code", "PIN code :"},
    {"HTTP_HOST", "ed_http_host", "HTTP host :"},
    {"HTTP_PORT", "ed_http_port", "HTTP port :"},
    {"HTTP_URL", "ed_http_url", "HTTP URL :"},
    {"APN_USERNAME", "ed_apn_username", "APN user name :"},
    {"APN_PASSWORD", "ed_apn_password", "APN password :"},
    {"APN", "ed_apn", "APN :"},
}};

} // namespace

// Adds "caption  value  unit" as one row of a grid; the caption and unit are named after the
// value (NAME_caption, NAME_unit).
TFmain::Trow TFmain::add_row(QGridLayout* grid, int row, const char* name, const char* text,
                             const char* unit) {
    // The labels are parented to the grid's widget, so the grid must already be installed on a
    // widget. unit stays null when no unit text is given.
    QWidget* parent = grid->parentWidget();
    Trow r;
    r.caption = caption(parent, QString(name) + "_caption", text);
    grid->addWidget(r.caption, row, 0);
    r.value = value_label(parent, name);
    grid->addWidget(r.value, row, 1);
    if (unit) {
        r.unit = caption(parent, QString(name) + "_unit", unit);
        grid->addWidget(r.unit, row, 2);
    }
    return r;
}

// Null members are skipped, such as the unit of a row that has none.
void TFmain::Trow::hide() const {
    for (QLabel* l : {caption, value, unit})
        if (l) l->hide();
}

// Every button is registered under its object name. connect_commands and draw_connection look
// buttons up with at(), which throws for a name that was never added. A second button with the
// same name replaces the first in the map.
QPushButton* TFmain::add_button(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    buttons[name] = b;
    return b;
}

// Each entry gives a name, a caption and a grid cell. The buttons are parented to the grid's
// widget.
void TFmain::add_buttons(QGridLayout* grid, std::initializer_list<Tgrid_button> list) {
    for (const Tgrid_button& b : list)
        grid->addWidget(add_button(grid->parentWidget(), b.name, b.text), b.row, b.column);
}

TFmain::TFmain(Tapplication& a, const Tbuild_switches& s, QWidget* parent)
    : QMainWindow(parent), app(a), switches(s) {
    setObjectName("Fmain");
    // Creation, step 1: the serial ports as they are now.
    app.ports.refresh();
    setWindowTitle(QString::asprintf("%s / %s ", SYSTEM_IDENTITY, SOFTWARE_NUMBER));

    // Menus and pages must exist before connect_commands, which looks up every action and button
    // by name.
    build_menus();
    build_pages();
    connect_commands();
    // Only fields that exist at this point get the Ctrl-shortcut filter in eventFilter. Widgets
    // created later are not covered.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->installEventFilter(this);
    for (QComboBox* combo : findChildren<QComboBox*>())
        combo->installEventFilter(this);

    status_text = new QLabel("Ready", this);
    status_text->setObjectName("StatusBar1");
    status_text->setContentsMargins(6, 1, 6, 1);
    statusBar()->setObjectName("StatusBar");
    statusBar()->addWidget(status_text, 1);
    // Which station and line, whatever page is shown (the radio layout hides the panel).
    line_label = new QLabel("No line", this);
    line_label->setObjectName("StatusBarLine");
    line_label->setContentsMargins(6, 1, 6, 1);
    statusBar()->addPermanentWidget(line_label);
    // This must follow the creation of status_text, which set_busy writes. It draws the idle
    // status and the initial abort enablement.
    set_busy(false);

    // Confirmations guard what cannot be undone: Enter alone must not go ahead.
    confirm = [this](const QString& text) {
        // Cancel is the default button, so Enter alone cancels.
        return QMessageBox::warning(this, windowTitle(), text,
                                    QMessageBox::Ok | QMessageBox::Cancel,
                                    QMessageBox::Cancel) == QMessageBox::Ok;
    };

    // The one-second timer runs the clocks and the controller's tick, and the half-second timer
    // flips blink. The log timer fires once, 40 ms after the first waiting line, so that a burst
    // of lines is appended in one go.
    second_timer.setInterval(1000);
    connect(&second_timer, &QTimer::timeout, this, &TFmain::one_second_tick);
    blink_timer.setInterval(500);
    connect(&blink_timer, &QTimer::timeout, this, &TFmain::half_second_tick);
    log_timer.setSingleShot(true);
    log_timer.setInterval(40);
    connect(&log_timer, &QTimer::timeout, this, &TFmain::flush_log);
    second_timer.start();
    blink_timer.start();

    // Creation, step 4: GSM next on today, acquisition time one hour from now (PC standard time).
    const time_fields today = fields_from_seconds(now_utc_seconds(), time_mode::pc_standard);
    // Only the hour is moved, and minutes and seconds stay "0". At 14:35 the acquisition fields
    // read today at hour 15, that is 15:00:00. At 23:35 they read tomorrow's date at hour 0.
    const time_fields in_an_hour =
        fields_from_seconds(now_utc_seconds() + 3600, time_mode::pc_standard);
    auto set = [](QLineEdit* e, int v) { e->setText(QString::number(v)); };
    set(gsm_next_fields.parts[0], today.year);
    set(gsm_next_fields.parts[1], today.month);
    set(gsm_next_fields.parts[2], today.day);
    set(acq_next_fields.parts[0], in_an_hour.year);
    set(acq_next_fields.parts[1], in_an_hour.month);
    set(acq_next_fields.parts[2], in_an_hour.day);
    set(acq_next_fields.parts[3], in_an_hour.hour);
    // Room for every page on a 1366 x 768 screen, status bar included.
    resize(1220, 680);
    // When nothing was saved, the empty byte array is rejected and the size from resize() stays.
    restoreGeometry(QSettings(SETTINGS_OWNER, SETTINGS_NAME).value(GEOMETRY_KEY).toByteArray());
    // A saved geometry can lie off a screen that has since been removed, so the window is pulled
    // back onto a visible screen.
    keep_on_screen(*this);
}

TFmain::~TFmain() = default;

// Returns nullptr for a name that build_menus never registered.
QAction* TFmain::action(const char* name) const {
    const auto it = actions.find(name);
    return it == actions.end() ? nullptr : it->second;
}

QWidget* TFmain::page(const char* name) const {
    const auto it = pages.find(name);
    return it == pages.end() ? nullptr : it->second;
}

// Returns false when the page was never built or has been removed from the tabs by apply_layout.
bool TFmain::show_page(const char* name) {
    QWidget* p = page(name);
    if (!p || PageControl1->indexOf(p) < 0) return false;
    PageControl1->setCurrentWidget(p);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Menus

void TFmain::build_menus() {
    // Each action is registered in actions under its object name. eventFilter scans those actions
    // when a Ctrl key is typed in a field.
    auto add = [this](QMenu* menu, const char* name, const char* text, QKeySequence key = {}) {
        auto* act = new QAction(text, this);
        act->setObjectName(name);
        // A window shortcut: the other windows (the result viewer's Ctrl+S, Ctrl+P) have keys
        // of their own, which an application-wide one would make ambiguous.
        if (!key.isEmpty()) act->setShortcut(key);
        menu->addAction(act);
        // Also on the window, so that the shortcut works while its menu is hidden.
        addAction(act);
        actions[name] = act;
        return act;
    };
    auto menu = [this](const char* name, const char* title) {
        QMenu* m = menuBar()->addMenu(title);
        m->setObjectName(name);
        menus[name] = m;
        return m;
    };

    QMenu* file = menu("File1", "&File");
    // Stays disabled: nothing in connect_commands connects it.
    add(file, "Configurefromfile1", "Configure from file....")->setEnabled(false);
    add(file, "Viewmeasurementfile1", "View measurement file...");
    // Its items are rebuilt from the settings each time the menu is about to show, so a setup
    // remembered in this run appears at once.
    QMenu* recent = file->addMenu("Recent setups");
    recent->setObjectName("RecentSetups1");
    menus["RecentSetups1"] = recent;
    connect(recent, &QMenu::aboutToShow, this, [this] { fill_recent_setups(); });
    add(file, "Stationhistory1", "Station history...");
    add(file, "Fleet1", "Fleet...", QKeySequence(Qt::CTRL | Qt::Key_L));
    file->addSeparator();
    add(file, "Exit1", "Exit");

    QMenu* connection = menu("Connection1", "&Connection");
    add(connection, "Connect1", "Connect", QKeySequence(Qt::Key_F5));
    add(connection, "Disconnect1", "Disconnect", QKeySequence(Qt::Key_F7));
    add(connection, "Abortconnection1", "Abort connection", QKeySequence(Qt::Key_F8));
    connection->addSeparator();
    add(connection, "GetStatus1", "Get Status", QKeySequence(Qt::CTRL | Qt::Key_S));
    add(connection, "Downloadall1", "Download all", QKeySequence(Qt::CTRL | Qt::Key_D));
    add(connection, "Ping1", "Ping", QKeySequence(Qt::CTRL | Qt::Key_P));

    QMenu* communication = menu("CommunicationFunctions1", "C&ommunication Functions");
    add(communication, "GSMconfig1", "GSM config (AT+IPR@115200)");
    add(communication, "GSMpoweron1", "GSM power on");
    add(communication, "GSMpoweroff1", "GSM power off");
    add(communication, "GSMconsole1", "GSM console");
    communication->addSeparator();
    add(communication, "SetGSMCounter1", "Set GSM Counter");
    add(communication, "SetGSMnexton1", "Set GSM next on", QKeySequence(Qt::CTRL | Qt::Key_B));
    add(communication, "Wakeup1", "Wake up");

    QMenu* system = menu("Systemfunctions1", "&System functions");
    add(system, "GetHealth1", "Get Health", QKeySequence(Qt::CTRL | Qt::Key_H));
    add(system, "UploadEEPROM1", "Upload EEPROM", QKeySequence(Qt::CTRL | Qt::Key_U));
    add(system, "ExportEEPROM1", "Export EEPROM");
    add(system, "QuickSync1", "Quick Sync", QKeySequence(Qt::CTRL | Qt::Key_Y));
    system->addSeparator();
    add(system, "SetAbsolutePulseCounter01", "Set Absolute Pulse Counter #0");
    add(system, "SetAbsolutePulseCounter11", "Set Absolute Pulse Counter #1");

    QMenu* acq = menu("ACQfunctions1", "&ACQ functions");
    add(acq, "SetACQcounter1", "Set ACQ_counter");

    QMenu* advanced = menu("AdvancedFunctions1", "Ad&vanced Functions");
    // Index 7 of "VerboseA1" is the letter A, so the names become VerboseA1, VerboseB1 and
    // VerboseC1, with captions Verbose A, B and C.
    for (const char* v : {"A", "B", "C"}) {
        QAction* act = add(advanced, (std::string("VerboseA1").replace(7, 1, v)).c_str(),
                           (std::string("Verbose ") + v).c_str());
        // Checkable. Each toggle runs on_verbose, which reads all three check marks.
        act->setCheckable(true);
    }
    advanced->addSeparator();
    add(advanced, "SNR1", "SNR", QKeySequence(Qt::CTRL | Qt::Key_Q));
    add(advanced, "RFU1", "RFU");

    QMenu* help = menu("Help1", "&Help");
    add(help, "AboutNorvik1", "About Norvik");
}

// ---------------------------------------------------------------------------------------------
// Pages

void TFmain::build_pages() {
    // Laid out as a vertical splitter with the tabs and connection panel above and the log below.
    auto* central = new QWidget(this);
    central->setObjectName("central");
    auto* upper = new QWidget(central);
    upper->setObjectName("pl_upper");
    auto* upper_layout = new QHBoxLayout(upper);
    upper_layout->setContentsMargins(0, 0, 0, 0);

    PageControl1 = new QTabWidget(upper);
    PageControl1->setObjectName("PageControl1");
    struct Tpage {
        const char* name;
        const char* caption;
        QWidget* widget;
    };
    // The page builders run here in this order, and each one fills member fields that later code
    // reads.
    const Tpage list[] = {
        {"TB_sysstatus", "System Status", build_status_page()},
        {"ts_sys_config", "System Configuration", build_sys_config_page()},
        {"ts_acq", "Acquisitions", build_acq_page()},
        {"ts_health", "Probes Health", build_health_page()},
        {"ts_com_config", "COM configuration", build_com_config_page()},
        {"ts_COM_port", "Com port", build_com_port_page()},
        {"ts_wvd", "WVD 868 Config", build_wvd_page()},
    };
    for (const auto& p : list) {
        // This overwrites any name the builder gave the returned widget. That is why the scrolled
        // pages name their inner widget instead.
        p.widget->setObjectName(p.name);
        PageControl1->addTab(p.widget, p.caption);
        // The pages map lets apply_layout and show_setting find, test and remove tabs by name.
        pages[p.name] = p.widget;
    }
    upper_layout->addWidget(PageControl1, 1);
    upper_layout->addWidget(build_connection_panel());

    memo_log = new QPlainTextEdit(central);
    memo_log->setObjectName("Memo1");
    memo_log->setReadOnly(true);
    memo_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The view follows new lines while it shows the last one, through resizes too; scrolled
    // up, it stays where the operator put it.
    QScrollBar* log_bar = memo_log->verticalScrollBar();
    // The view counts as following while the bar is within 2 steps of its maximum, which allows
    // small rounding differences.
    connect(log_bar, &QScrollBar::valueChanged, this,
            [this, log_bar](int value) { log_follows = value >= log_bar->maximum() - 2; });
    // When appended text or a resize grows the range, a following view jumps to the new bottom.
    connect(log_bar, &QScrollBar::rangeChanged, this, [this, log_bar](int, int maximum) {
        if (log_follows) log_bar->setValue(maximum);
    });
    memo_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_log->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Beyond LOG_BLOCK_LIMIT lines the oldest are dropped from the top.
    memo_log->setMaximumBlockCount(LOG_BLOCK_LIMIT);
    memo_log->setUndoRedoEnabled(false);
    memo_log->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* clear_log = new QAction("Clear Log", memo_log);
    clear_log->setObjectName("ClearLog1");
    // The waiting lines are dropped as well, so that lines still queued for flush_log do not
    // reappear after a clear.
    connect(clear_log, &QAction::triggered, this, [this] {
        waiting_lines.clear();
        memo_log->clear();
    });
    memo_log->addAction(clear_log);
    actions["ClearLog1"] = clear_log;

    auto* splitter = new QSplitter(Qt::Vertical, central);
    splitter->setObjectName("Splitter1");
    splitter->addWidget(upper);
    splitter->addWidget(memo_log);
    // The tabs get three parts of the height and the log two.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    // Neither pane can be dragged down to nothing.
    splitter->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->addWidget(splitter);
    setCentralWidget(central);
}

// Each row and label created here is kept in a member that redraw_status fills from the station
// view.
QWidget* TFmain::build_status_page() {
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);

    auto* time_box = new QGroupBox("Time", page);
    time_box->setObjectName("gb_time");
    auto* time_grid = new QGridLayout(time_box);
    time_read = add_row(time_grid, 0, "lb_time_txt", "Read value : ");
    time_estimated = add_row(time_grid, 1, "lb_time_txt2", "Estimated :");
    time_grid->setColumnStretch(1, 1);

    auto* station_box = new QGroupBox("Station", page);
    station_box->setObjectName("gb_station_status");
    auto* station_grid = new QGridLayout(station_box);
    station_id = add_row(station_grid, 0, "lb_station_id", "ID : ");
    station_grid->setColumnStretch(1, 1);

    auto* acq_box = new QGroupBox("Acquisition", page);
    acq_box->setObjectName("gb_acq");
    auto* acq_grid = new QGridLayout(acq_box);
    acq_enabled = value_label(acq_box, "lb_acq_enabled");
    acq_enabled->setAlignment(Qt::AlignCenter);
    acq_grid->addWidget(acq_enabled, 0, 0, 1, 3);
    acq_interval0 = add_row(acq_grid, 1, "lb_acq_interval0_txt", "Interval0 :", "for slow mode");
    acq_next = add_row(acq_grid, 2, "lb_acq_on_txt", "Next On :");
    acq_interval1 = add_row(acq_grid, 3, "lb_acq_interval1_txt", "Interval1 :", "for fast mode");
    acq_mode = value_label(acq_box, "pl_acq_mode");
    acq_mode->setAlignment(Qt::AlignCenter);
    acq_grid->addWidget(acq_mode, 4, 1);
    acq_counter = add_row(acq_grid, 5, "lb_acq_counter", "counter :");
    acq_grid->setColumnStretch(1, 1);

    gsm_box = new QGroupBox("GSM", page);
    gsm_box->setObjectName("gb_gsm");
    auto* gsm_grid = new QGridLayout(gsm_box);
    gsm_enabled = value_label(gsm_box, "lb_gsm_enabled");
    gsm_enabled->setAlignment(Qt::AlignCenter);
    gsm_grid->addWidget(gsm_enabled, 0, 0, 1, 3);
    gsm_interval = add_row(gsm_grid, 1, "lb_gsm_interval_txt", "Interval :");
    gsm_next = add_row(gsm_grid, 2, "lb_gsm_on_txt", "Next On :");
    gsm_duration = add_row(gsm_grid, 3, "lb_gsm_duration_txt", "Duration : ");
    gsm_next_off = add_row(gsm_grid, 4, "lb_gsm_off_txt", "Next Off :");
    gsm_counter = add_row(gsm_grid, 5, "lb_gsm_counter", "counter :");
    gsm_grid->setColumnStretch(1, 1);

    flash_box = new QGroupBox("Flash", page);
    flash_box->setObjectName("gb_flash");
    auto* flash_grid = new QGridLayout(flash_box);
    flash = add_row(flash_grid, 0, "lb_flash_txt", "Occupied :", "[bytes]");
    flash_gauge = new QProgressBar(flash_box);
    flash_gauge->setObjectName("flash_gauge");
    flash_gauge->setRange(0, 100);
    flash_gauge->setValue(0);
    flash_gauge->setTextVisible(false);
    flash_grid->addWidget(flash_gauge, 1, 0, 1, 3);
    next_download_address =
        add_row(flash_grid, 2, "lb_next_download_address_id", "next download address :");
    flash_grid->setColumnStretch(1, 1);

    auto* grid = new QGridLayout;
    grid->addWidget(time_box, 0, 0);
    grid->addWidget(station_box, 0, 1);
    grid->addWidget(acq_box, 1, 0);
    grid->addWidget(gsm_box, 1, 1);
    grid->addWidget(flash_box, 2, 0, 1, 2);
    outer->addLayout(grid);
    // Time texts are long ("Wed 2026-12-16 22:10:00 GMT+00:00"): their fields show them whole.
    const int time_width =
        page->fontMetrics().horizontalAdvance("Www 0000-00-00 00:00:00 GMT+00:00") + 16;
    for (const Trow* row : {&time_read, &time_estimated, &acq_next, &gsm_next, &gsm_next_off})
        row->value->setMinimumWidth(time_width);
    auto* get_status = add_button(page, "bt_get_status", "Get Status [Ctrl+S]");
    outer->addWidget(get_status, 0, Qt::AlignLeft);
    outer->addStretch(1);
    // The scroll area is the widget returned and named TB_sysstatus, so the inner page is named
    // separately.
    auto* scroll = new QScrollArea;
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    page->setObjectName("pl_status");
    return scroll;
}

// Year, month, day, hour, minutes, seconds and the zone combo, named PREFIX_year ... .
QWidget* TFmain::date_row(QWidget* parent, const QString& prefix, const QString& zone_name,
                          Tdate_fields& fields) {
    // Fields go into fields.parts in the order year, month, day, hour, minutes, seconds. The
    // constructor and time_from_fields use the same indices.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const char* parts[] = {"year", "month", "day", "hour", "minutes", "seconds"};
    const char* captions[] = {"Y", "M", "D", "h", "m", "s"};
    for (int i = 0; i < 6; ++i) {
        layout->addWidget(new QLabel(captions[i], row));
        auto* e = new QLineEdit("0", row);
        e->setObjectName(prefix + parts[i]);
        // The year field gets more room for its four digits.
        e->setMaximumWidth(i == 0 ? 60 : 40);
        layout->addWidget(e);
        fields.parts[static_cast<std::size_t>(i)] = e;
    }
    // The combo stays empty until apply_layout calls fill_zone_combo.
    fields.zone = new QComboBox(row);
    fields.zone->setObjectName(zone_name);
    layout->addWidget(fields.zone);
    layout->addStretch(1);
    return row;
}

QWidget* TFmain::build_sys_config_page() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    auto* time_box = new QGroupBox("Time", page);
    auto* time_layout = new QGridLayout(time_box);
    // Only the value label is kept; one_second_tick rewrites it every second.
    pc_time = add_row(time_layout, 0, "lb_timesec_txt", "PC's current time :").value;
    time_layout->addWidget(add_button(time_box, "bt_set_time", "Set time to PC time"), 0, 2);
    time_layout->addWidget(add_button(time_box, "bt_clr_alarms", "Clr Alarms Cnt"), 0, 3);
    time_layout->setColumnStretch(1, 1);
    layout->addWidget(time_box);

    auto* gsm_group = new QGroupBox("GSM", page);
    auto* gsm_layout = new QGridLayout(gsm_group);
    add_buttons(gsm_layout, {{"bt_gsm_enable", "GSM enable", 0, 0},
                             {"bt_gsm_disable", "GSM disable", 0, 1},
                             {"bt_gsm_on_now", "GSM on now !", 0, 2},
                             {"bt_sms_now", "SMS now !", 0, 3},
                             {"bt_gsm_off_now", "GSM off now !", 1, 2},
                             {"bt_gsm_off_15", "GSM off +15min", 1, 3}});
    gsm_layout->addWidget(date_row(gsm_group, "ed_gsm_next_", "timezone_gsm_next", gsm_next_fields),
                          2, 0, 1, 4);
    gsm_layout->addWidget(add_button(gsm_group, "bt_gsm_next", "Set next GSM on time [Ctrl-B]"), 3,
                          0, 1, 2);
    layout->addWidget(gsm_group);

    auto* eeprom_box = new QGroupBox("EEPROM", page);
    auto* eeprom_layout = new QHBoxLayout(eeprom_box);
    eeprom_layout->addWidget(
        add_button(eeprom_box, "bt_upload_eeprom", "Upload EEPROM configuration [Ctrl-U]"));
    eeprom_layout->addWidget(add_button(eeprom_box, "bt_quick_sync", "Quick Sync [Ctrl+Y]"));
    eeprom_layout->addStretch(1);
    layout->addWidget(eeprom_box);
    layout->addStretch(1);
    return page;
}

QWidget* TFmain::build_acq_page() {
    auto* page = new QWidget;
    auto* layout = new QGridLayout(page);

    auto* config = new QGroupBox("Acquisition configuration", page);
    auto* config_layout = new QGridLayout(config);
    add_buttons(config_layout, {{"bt_acq_enable", "Enable Acquisitions", 0, 0},
                                {"bt_acq_disable", "Disable Acquisitions", 0, 1},
                                {"bt_force_slow", "Force Slow mode", 1, 0},
                                {"bt_force_fast", "Force Fast mode", 1, 1}});
    layout->addWidget(config, 0, 0);

    auto* outputs = new QGroupBox("Digital outputs", page);
    outputs->setObjectName("gb_outputs");
    auto* outputs_layout = new QGridLayout(outputs);
    // Each list holds "Force 1", "Force 0" and "Keep" as rows 0, 1 and 2. The selected row index
    // is what on_update_outputs passes to output_masks.
    for (int i = 0; i < 8; ++i) {
        auto* label = new QLabel(QString("S%1").arg(i), outputs);
        label->setObjectName(QString("lbs%1_caption").arg(i));
        auto* list = new QListWidget(outputs);
        list->setObjectName(QString("lbs%1").arg(i));
        output_lists[static_cast<std::size_t>(i)] = list;
        list->addItems({"Force 1", "Force 0", "Keep"});
        // Fits exactly three rows plus the frame, so no scroll bar appears.
        list->setFixedHeight(list->sizeHintForRow(0) * 3 + 2 * list->frameWidth() + 2);
        list->setMaximumWidth(90);
        outputs_layout->addWidget(label, 0, i, Qt::AlignHCenter);
        outputs_layout->addWidget(list, 1, i);
        // Outputs S4 to S7 are hidden and disabled. on_update_outputs still reads their selected
        // row, which apply_layout sets to keep.
        if (i >= 4) {
            label->hide();
            list->hide();
            list->setEnabled(false);
        }
    }
    outputs_layout->addWidget(add_button(outputs, "bt_update_outputs", "Update !"), 2, 0, 1, 2);
    layout->addWidget(outputs, 0, 1);

    auto* measures = new QGroupBox("Measurements", page);
    auto* measures_layout = new QHBoxLayout(measures);
    measures_layout->addWidget(add_button(measures, "bt_download", "Download Flash [Ctrl-D]"));
    measures_layout->addWidget(add_button(measures, "bt_clear_flash", "Clear Flash"));
    measures_layout->addWidget(add_button(measures, "bt_acq_now", "Start Acquisition NOW"));
    measures_layout->addStretch(1);
    layout->addWidget(measures, 1, 0, 1, 2);

    auto* when = new QGroupBox("Acquisition time", page);
    auto* when_layout = new QVBoxLayout(when);
    when_layout->addWidget(date_row(when, "ed_acq_next_", "timezone_acq_next", acq_next_fields));
    when_layout->addWidget(add_button(when, "bt_acq_next", "Set Next Acquisition Time"), 0,
                           Qt::AlignLeft);
    layout->addWidget(when, 2, 0, 1, 2);
    layout->setRowStretch(3, 1);
    return page;
}

QWidget* TFmain::build_health_page() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* columns = new QHBoxLayout;
    // Groups in three columns, each column packed from the top.
    const std::map<std::string, int> column_of{
        {"Battery", 0},           {"Misc.", 0},       {"Relative Pulse Counters", 0},
        {"Absolute counters", 0}, {"Environment", 1}, {"Voltage inputs", 1},
        {"Current inputs", 1},    {"Fluorometer", 2}, {"Volume counter", 2}};
    std::array<QVBoxLayout*, 3> column{};
    for (auto& c : column) {
        c = new QVBoxLayout;
        columns->addLayout(c, 1);
    }
    std::map<std::string, QGridLayout*> groups;
    for (const Thealth_field& field : HEALTH_FIELDS) {
        // The map entry is null the first time a group is seen. Its box is created then and placed
        // in the group's column.
        QGridLayout*& g = groups[field.group];
        if (!g) {
            auto* box = new QGroupBox(field.group, page);
            g = new QGridLayout(box);
            g->setColumnStretch(0, 1);
            column[static_cast<std::size_t>(column_of.at(field.group))]->addWidget(box);
        }
        // The row goes below the rows already in the group's grid.
        QLabel* v = add_row(g, g->rowCount(), field.name, field.caption).value;
        // Keyed by field name. show_health looks names up with at(), so every name it gets must
        // have been added here.
        health_values[field.name] = v;
        // "----" marks a value not read yet. show_health(nullptr) resets the labels before a new
        // request.
        v->setText("----");
        v->setMinimumWidth(80);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    for (auto* c : column)
        c->addStretch(1);
    layout->addWidget(add_button(page, "bt_get_health", "Get Health [Ctrl+H]"), 0, Qt::AlignLeft);
    layout->addLayout(columns);
    layout->addStretch(1);
    auto* scroll = new QScrollArea;
    // Named here because build_pages gives the scroll area the name ts_health.
    page->setObjectName("pl_health");
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

QWidget* TFmain::build_com_config_page() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    for (std::size_t i = 0; i < COM_FIELDS.size(); ++i) {
        const std::string_view name = COM_FIELDS[i].name;
        auto* e = new QLineEdit(page);
        e->setObjectName(COM_FIELDS[i].name);
        // The PIN and APN password are masked except while being edited.
        if (name == "ed_apn_password" || name == "ed_pin_code")
            e->setEchoMode(QLineEdit::PasswordEchoOnEdit);
        form->addRow(COM_FIELDS[i].caption, e);
        // Stored at the same index as its COM_FIELDS entry.
        com_fields[i] = e;
    }
    layout->addLayout(form);
    auto* row = new QHBoxLayout;
    row->addWidget(add_button(page, "bt_read_com", "Read current COM settings"));
    row->addWidget(add_button(page, "bt_write_com", "Upload (Write) COM settings"));
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    return page;
}

QWidget* TFmain::build_com_port_page() {
    auto* page = new QWidget;
    auto* layout = new QGridLayout(page);
    // Filled only by apply_layout in the radio layout. Each item carries its port number as
    // UserRole data.
    com_list = new QListWidget(page);
    com_list->setObjectName("lb_com_list");
    com_list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(new QLabel("Serial ports of this PC:", page), 0, 0);
    layout->addWidget(com_list, 1, 0, 4, 1);
    layout->addWidget(add_button(page, "bt_com_connect", "Connect"), 1, 1);
    layout->addWidget(add_button(page, "bt_com_disconnect", "disconnect"), 2, 1);
    com_colour = new QLabel("Disconnected", page);
    com_colour->setObjectName("pl_com");
    com_colour->setAlignment(Qt::AlignCenter);
    com_colour->setMinimumSize(150, 40);
    com_colour->setFrameShape(QFrame::Panel);
    com_colour->setFrameShadow(QFrame::Sunken);
    layout->addWidget(com_colour, 3, 1);
    auto* hint = new QLabel("Setup stations and TCP lines: Connect ! [F5]", page);
    hint->setObjectName("lb_com_hint");
    hint->setWordWrap(true);
    layout->addWidget(hint, 4, 1, Qt::AlignTop);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(4, 1);
    return page;
}

QWidget* TFmain::build_wvd_page() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    wvd_interval = new QLineEdit("0", page);
    wvd_interval->setObjectName("ed_wvd_interval");
    wvd_snr = new QLineEdit("0", page);
    wvd_snr->setObjectName("ed_wvd_snr");
    wvd_duration = new QComboBox(page);
    wvd_duration->setObjectName("cb_wvd_duration");
    wvd_duration->addItems({"32 seconds", "60 seconds", "134 seconds"});
    // No selection, so the placeholder shows until a TIMEOUT setting picks an entry.
    wvd_duration->setCurrentIndex(-1);
    wvd_duration->setPlaceholderText("(none)");
    form->addRow("Acquisition interval [s] :", wvd_interval);
    form->addRow("Serial number filter :", wvd_snr);
    form->addRow("Listening duration :", wvd_duration);
    layout->addLayout(form);
    auto* row = new QHBoxLayout;
    row->addWidget(add_button(page, "bt_wvd_read", "Read current configuration"));
    row->addWidget(add_button(page, "bt_wvd_write", "Write configuration"));
    row->addWidget(add_button(page, "bt_wvd_listen", "Listen and Repeat"));
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    return page;
}

// Hidden in the radio layout. The status bar's line label still shows the station and line then.
QWidget* TFmain::build_connection_panel() {
    panel = new QGroupBox("Communication Panel");
    panel->setObjectName("pl_communication");
    auto* layout = new QVBoxLayout(panel);
    auto* station = new QGroupBox("Station", panel);
    station->setObjectName("gb_station");
    auto* grid = new QGridLayout(station);
    com_station_id = add_row(grid, 0, "lb_com_station_id", "ID : ").value;
    com_port = add_row(grid, 1, "pl_com_port", "COM port :").value;
    com_port->setText("---");
    com_mode = add_row(grid, 2, "pl_com_mode", "mode :").value;
    com_mode->setText("---");
    com_status = add_row(grid, 3, "pl_com_status", "status :").value;
    authentication = add_row(grid, 4, "pl_authentication_status", "access :").value;
    for (QLabel* l : {com_status, authentication})
        l->setAlignment(Qt::AlignCenter);
    // draw_connection elides the port name to this width.
    com_port->setMaximumWidth(220);
    grid->setColumnStretch(1, 1);
    layout->addWidget(station);
    layout->addWidget(add_button(panel, "bt_connect", "Connect ! [F5]"));
    layout->addWidget(add_button(panel, "bt_disconnect", "Disconnect ! [F7]"));
    layout->addWidget(add_button(panel, "bt_abort", "Abort ! [F8]"));
    layout->addStretch(1);
    panel->setMinimumWidth(250);
    return panel;
}

// ---------------------------------------------------------------------------------------------
// Commands

void TFmain::command(const char* line, const std::function<bool()>& act, bool connect) {
    if (line) log_printf("%s", line);
    // The controller refuses an operation while another runs, a command without a connection,
    // a connect while a line is open.
    const Tmaster& m = app.master;
    // Sampled before act, so the reason describes the state that caused the refusal rather than
    // the one the attempt left.
    const bool running = m.operation_running();
    if (act()) {
        const std::string why =
            ui_rules::refusal_text(connect, m.connection_state(), running, m.refused_setting());
        log_printf("NOTE  : %s", why.c_str());
        // The message disappears after 5 seconds.
        statusBar()->showMessage(qs(why), 5000);
    }
}

void TFmain::connect_commands() {
    Tmaster& m = app.master;
    auto on_action = [this](const char* name, std::function<void()> f) {
        connect(action(name), &QAction::triggered, this, [f = std::move(f)] { f(); });
    };
    auto on_button = [this](const char* name, std::function<void()> f) {
        connect(buttons.at(name), &QPushButton::clicked, this, [f = std::move(f)] { f(); });
    };
    // f is copied into the action's handler and then moved into the button's, so both run the same
    // command.
    auto both = [&](const char* act, const char* btn, std::function<void()> f) {
        on_action(act, f);
        on_button(btn, std::move(f));
    };

    on_action("Exit1", [this] { close(); });
    // connect = true, so a refusal is explained as a refused connect.
    both("Connect1", "bt_connect", [this, &m] {
        command(
            nullptr, [&m] { return m.start_connect(); }, true);
    });
    both("Disconnect1", "bt_disconnect",
         [this, &m] { command(nullptr, [&m] { return m.start_disconnect(); }); });
    on_button("bt_com_disconnect",
              [this, &m] { command(nullptr, [&m] { return m.start_disconnect(); }); });
    both("Abortconnection1", "bt_abort", [this, &m] {
        // Abort and ping report no refusal, because their lambdas always return false.
        command(nullptr, [&m] {
            m.abort();
            return false;
        });
    });
    both("GetStatus1", "bt_get_status", [this] { on_get_status(); });
    both("UploadEEPROM1", "bt_upload_eeprom", [this, &m] {
        command("START   : EEPROM upload", [&m] { return m.upload_configuration(true, nullptr); });
    });
    both("QuickSync1", "bt_quick_sync",
         [this, &m] { command(nullptr, [&m] { return m.quick_sync(); }); });
    on_action("ExportEEPROM1", [this, &m] {
        command("START   : EEPROM download",
                [&m] { return m.download_pages(EEPROM_PAGE_MASK_SETTINGS); });
    });
    both("GetHealth1", "bt_get_health", [this] { on_get_health(); });
    both("Downloadall1", "bt_download", [this] { on_download(); });
    on_action("SetAbsolutePulseCounter01", [this] {
        on_ask_variable("Absolute Pulse Counter #0", "START   : set Absolute Pulse Counter #0 : %d",
                        sv::PULSE_COUNTER0);
    });
    on_action("SetAbsolutePulseCounter11", [this] {
        on_ask_variable("Absolute Pulse Counter #1", "START   : set Absolute Pulse Counter #1 : %d",
                        sv::PULSE_COUNTER1);
    });
    on_action("SetACQcounter1", [this] {
        on_ask_variable("ACQ counter", "START   : set ACQ_counter : %d", sv::ACQ_COUNTER);
    });
    on_action("SetGSMCounter1", [this] {
        on_ask_variable("GSM counter", "START   : set GSM_counter : %d", sv::GSM_COUNTER);
    });
    // Regardless of the master's state.
    on_action("Ping1", [this, &m] {
        command(nullptr, [&m] {
            m.ping();
            return false;
        });
    });
    for (const char* v : {"VerboseA1", "VerboseB1", "VerboseC1"})
        on_action(v, [this] { on_verbose(); });
    on_action("GSMconfig1", [this, &m] {
        command("START   : GSM config", [&m] { return m.control(gtp::CONTROL_GSM_CONFIG); });
    });
    on_action("GSMpoweron1", [this, &m] {
        command("START   : GSM POWER ON", [&m] { return m.control(gtp::CONTROL_GSM_POWER_ON); });
    });
    on_action("GSMpoweroff1", [this, &m] {
        command("START   : GSM POWER OFF", [&m] { return m.control(gtp::CONTROL_GSM_POWER_OFF); });
    });
    on_action("GSMconsole1", [this] {
        // Opens the console at the main window's left edge, roughly below its bottom. A second
        // trigger hides it. Nothing happens while gsm_console is null.
        if (gsm_console)
            gsm_console->toggle_console(geometry().top() + frameGeometry().height(),
                                        frameGeometry().left());
    });
    on_action("SNR1", [this] { on_snr(); });
    on_action("RFU1", [this] {
        if (show_firmware_window)
            show_firmware_window();
        else
            log_printf("NOTE  : the firmware update window is not part of this build");
    });
    on_action("Viewmeasurementfile1", [this] {
        // Each optional hook is checked, and an unset one makes its menu item do nothing.
        if (!open_result_file) return;
        const QString path = QFileDialog::getOpenFileName(this, tr("View measurement file"), {},
                                                          tr("XML files (*.xml);;All files (*)"));
        if (!path.isEmpty()) open_result_file(path);
    });
    on_action("Stationhistory1", [this] {
        if (show_station_history) show_station_history();
    });
    on_action("Fleet1", [this] {
        if (show_fleet) show_fleet();
    });
    on_action("AboutNorvik1", [this] {
        if (about) about->show_about();
    });
    // "Set GSM next on" (Ctrl+B) and "Wake up" carry no action.

    on_button("bt_set_time", [this, &m] {
        command("START   : set Time",
                [&m] { return m.set_variable(sv::TIME, now_utc_seconds(), gtp::VARSET_ABSOLUTE); });
    });
    on_button("bt_clr_alarms", [this, &m] {
        command("START   : Clear Alarm counters",
                [&m] { return m.control(gtp::CONTROL_CLEAR_ALARMS); });
    });
    on_button("bt_gsm_enable", [this, &m] {
        command("START   : GSM enable",
                [&m] { return m.set_variable(sv::GSM_ENABLE, 1, gtp::VARSET_ABSOLUTE); });
    });
    on_button("bt_gsm_disable", [this, &m] {
        command("START   : GSM disable",
                [&m] { return m.set_variable(sv::GSM_ENABLE, 0, gtp::VARSET_ABSOLUTE); });
    });
    on_button("bt_gsm_next", [this] { on_set_gsm_next(); });
    on_button("bt_gsm_on_now", [this, &m] {
        command("START   : GSM now", [&m] { return m.control(gtp::CONTROL_GSM_ON); });
    });
    on_button("bt_sms_now", [this, &m] {
        command("START   : SMS now", [&m] { return m.control(gtp::CONTROL_SMS_NOW); });
    });
    on_button("bt_gsm_off_now", [this, &m] {
        command("START   : GSM off now",
                [&m] { return m.set_variable(sv::GSM_NEXT_OFF, 2, gtp::VARSET_RELATIVE); });
    });
    on_button("bt_gsm_off_15", [this, &m] {
        command("START   : set GSM off +15 minutes)",
                [&m] { return m.add_to_variable(sv::GSM_NEXT_OFF, 900); });
    });
    on_button("bt_acq_enable", [this, &m] {
        command("START   : ACQ on",
                [&m] { return m.set_variable(sv::ACQ_ENABLE, 1, gtp::VARSET_ABSOLUTE); });
    });
    on_button("bt_acq_disable", [this, &m] {
        command("START   : ACQ off",
                [&m] { return m.set_variable(sv::ACQ_ENABLE, 0, gtp::VARSET_ABSOLUTE); });
    });
    on_button("bt_force_slow",
              [this, &m] { command(nullptr, [&m] { return m.control(gtp::CONTROL_SLOW_MODE); }); });
    on_button("bt_force_fast",
              [this, &m] { command(nullptr, [&m] { return m.control(gtp::CONTROL_FAST_MODE); }); });
    on_button("bt_update_outputs", [this] { on_update_outputs(); });
    on_button("bt_clear_flash", [this] { on_clear_flash(); });
    on_button("bt_acq_now", [this, &m] {
        command("START   : ACQnow start", [&m] { return m.control(gtp::CONTROL_ACQUIRE_NOW); });
    });
    on_button("bt_acq_next", [this] { on_set_acq_next(); });
    on_button("bt_read_com", [this] { on_read_com(); });
    on_button("bt_write_com", [this] { on_write_com(); });
    on_button("bt_com_connect", [this] { on_com_connect(); });
    on_button("bt_wvd_read", [this] { on_wvd_read(); });
    on_button("bt_wvd_write", [this] { on_wvd_write(); });
    on_button("bt_wvd_listen", [this, &m] {
        command("START   : ACQnow start", [&m] { return m.control(gtp::CONTROL_ACQUIRE_NOW); });
    });
    connect(com_list, &QListWidget::itemActivated, this, [this] { on_com_connect(); });
}

void TFmain::on_get_status() {
    // The page is shown before the request, so the reply is drawn where the operator looks.
    show_page("TB_sysstatus");
    command("START   : get status", [this] { return app.master.get_status(); });
}

void TFmain::on_get_health() {
    show_page("ts_health");
    // The old values are cleared first, so a failed request does not leave the previous readings
    // looking current.
    show_health(nullptr);
    command("START   : get Health", [this] { return app.master.get_health(); });
}

void TFmain::on_download() {
    if (!download_select) return;
    std::int32_t start = 0, count = 0;
    bool incremental = false;
    // A cancelled dialog or a missing download_select sends nothing.
    if (!download_select->select_download_range(&start, &count, &incremental)) return;
    command("START   : download", [&] {
        return app.master.download(static_cast<std::uint32_t>(start),
                                   static_cast<std::uint32_t>(count), incremental);
    });
}

void TFmain::on_ask_variable(const char* prompt, const char* line, std::uint8_t variable) {
    if (!form_ask) return;
    const std::int64_t n = form_ask->ask_number(QString(prompt));
    // A return of -1 ends the command without logging or sending anything.
    if (n == -1) return;
    // line is a printf format with one %d for the value.
    log_printf(line, static_cast<int>(n));
    command(nullptr, [this, variable, n] {
        return app.master.set_variable(variable, static_cast<std::uint32_t>(n),
                                       gtp::VARSET_ABSOLUTE);
    });
}

void TFmain::on_verbose() {
    // The whole word is rebuilt from all three check marks on every toggle, so the controller
    // always receives the current combination.
    const std::uint32_t v =
        ui_rules::verbose_word(action("VerboseA1")->isChecked(), action("VerboseB1")->isChecked(),
                               action("VerboseC1")->isChecked());
    app.master.set_verbose(v);
}

void TFmain::on_snr() {
    if (!form_ask_snr) return;
    const std::int64_t n = form_ask_snr->ask_snr();
    // A return of 0 sends nothing.
    if (n == 0) return;
    Teeprom_configurer configuration;
    build_snr_configuration(static_cast<std::uint32_t>(n), configuration);
    // configuration is captured by reference. This holds because command() calls act before
    // returning, while configuration is still alive.
    command(nullptr, [this, &configuration, n] {
        const bool refused = app.master.upload_configuration(false, &configuration);
        // Logged after the upload call, whether or not the upload was refused.
        log_printf("INFO  : Programming SNR %d", static_cast<int>(n));
        return refused;
    });
}

// Reads the six fields as text and converts them with the offset held in the zone combo's item
// data.
std::uint32_t TFmain::time_from_fields(const Tdate_fields& fields) {
    std::array<std::string, 6> texts;
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = fields.parts[i]->text().toStdString();
    const QComboBox* zone = fields.zone;
    // With no zone selected, as before fill_zone_combo has filled the combo, the offset is 0.
    const std::int32_t offset = zone->currentIndex() >= 0 ? zone->currentData().toInt() : 0;
    return seconds_from_fields(ui_rules::date_fields(texts), offset);
}

void TFmain::on_set_gsm_next() {
    command("START   : set GSM next on", [this] {
        // The fields are read only when command() runs act, so the value sent is what the fields
        // hold at the click.
        const std::uint32_t t = time_from_fields(gsm_next_fields);
        return app.master.set_variable(sv::GSM_NEXT, t, gtp::VARSET_ABSOLUTE);
    });
}

void TFmain::on_set_acq_next() {
    command("START   : set ACQ next", [this] {
        const std::uint32_t t = time_from_fields(acq_next_fields);
        return app.master.set_variable(sv::ACQ_NEXT, t, gtp::VARSET_ABSOLUTE);
    });
}

void TFmain::on_update_outputs() {
    command("START   : set digital outputs", [this] {
        // One row index per output, S0 to S7, including the hidden ones.
        std::array<int, 8> choices{};
        for (std::size_t i = 0; i < choices.size(); ++i)
            choices[i] = output_lists[i]->currentRow();
        const auto masks = ui_rules::output_masks(choices);
        return app.master.set_outputs(gtp::OUTPUT_MODE_OPERATOR, masks.keep, masks.set);
    });
}

void TFmain::on_clear_flash() {
    // Without a confirm function, or on Cancel, the flash is left untouched.
    if (!confirm || !confirm("Do you really want to clear the Memory ?")) return;
    command("START   : clear flash",
            [this] { return app.master.control(gtp::CONTROL_CLEAR_FLASH); });
}

void TFmain::on_read_com() {
    command("START   : EEPROM download (COM)", [this] {
        // The fields are emptied first. The download's settings then fill them back through
        // show_setting, so a field that stays empty got no value.
        for (QLineEdit* e : com_fields)
            e->clear();
        return app.master.download_pages(EEPROM_PAGE_MASK_COM);
    });
}

void TFmain::on_write_com() {
    command("START   : EEPROM change & upload (COM)", [this] {
        // Every option is set from its field before a single upload sends them all.
        for (std::size_t i = 0; i < COM_FIELDS.size(); ++i)
            app.master.set_option(COM_FIELDS[i].option, com_fields[i]->text().toUtf8().constData());
        return app.master.upload_gsm_settings();
    });
}

void TFmain::on_com_connect() {
    const QListWidgetItem* item = com_list->currentItem();
    // Port number 0 stands for no selected item. It is logged but no connect is attempted.
    const int number = item ? item->data(Qt::UserRole).toInt() : 0;
    log_printf("Selected COM port %d", number);
    if (number != 0)
        command(
            nullptr, [this, number] { return app.master.start_connect_direct(number); }, true);
}

void TFmain::on_wvd_read() {
    command("START   : EEPROM download (COM)", [this] {
        // The fields are reset to "0" and no selection before the download, and show_setting
        // refills them from the reply.
        wvd_interval->setText("0");
        wvd_snr->setText("0");
        wvd_duration->setCurrentIndex(-1);
        return app.master.download_pages(EEPROM_PAGE_MASK_SETTINGS);
    });
}

void TFmain::on_wvd_write() {
    command("START   : EEPROM change & upload (WVD)", [this] {
        Tradio_settings settings;
        // The GSM interval is always sent as 16 here. The other values come from the fields, and a
        // field without a number gives 0.
        settings.gsm_interval = 16;
        settings.acq_interval = field_number(*wvd_interval);
        settings.snr_filter = field_number(*wvd_snr);
        settings.timeout = ui_rules::timeout_for_duration(wvd_duration->currentIndex());
        return app.master.upload_radio_settings(settings);
    });
}

// ---------------------------------------------------------------------------------------------
// Hooks

void TFmain::refresh_connection_panel() {
    // Text and enablement are redrawn only when a state changed since it was last drawn. Colours
    // are reapplied on every call so that blinking shows.
    if (app.master.connection_state() != drawn_connection) draw_connection();
    if (app.master.access_state() != drawn_access) draw_access();
    apply_blink();
}

void TFmain::draw_connection() {
    const Tmaster& m = app.master;
    // Remembered so that refresh_connection_panel can tell when the state changes again.
    drawn_connection = m.connection_state();
    const auto look = ui_rules::connection_look(drawn_connection, blink);
    com_status->setText(qs(look.text));
    com_colour->setText(qs(look.text));
    action("Connect1")->setEnabled(look.connect_enabled);
    action("Disconnect1")->setEnabled(look.disconnect_enabled);
    for (const char* name : {"bt_connect", "bt_com_connect"})
        buttons.at(name)->setEnabled(look.connect_enabled);
    for (const char* name : {"bt_disconnect", "bt_com_disconnect"})
        buttons.at(name)->setEnabled(look.disconnect_enabled);
    // The abort controls follow the connection state and whether an operation is running.
    enable_abort(m.operation_running());
    const auto& port = m.chosen_port();
    const QString port_text = port ? QString::fromStdString(port->port) : QString("---");
    // Long device paths are cut in the middle to fit the label, leaving 8 pixels for its frame.
    // The full path is in the tool tip.
    com_port->setText(com_port->fontMetrics().elidedText(port_text, Qt::ElideMiddle,
                                                         com_port->maximumWidth() - 8));
    com_port->setToolTip(port_text);
    com_mode->setText(qs(ui_rules::port_type_text(port.get())));
    draw_line();
    // A new line shows nothing of the station reached over the last one.
    redraw_status();
}

void TFmain::remember_setup(const QString& path) {
    QSettings settings(SETTINGS_OWNER, SETTINGS_NAME);
    std::vector<std::string> recent;
    for (const QString& p : settings.value(RECENT_KEY).toStringList())
        recent.push_back(p.toStdString());
    // The absolute path is stored, so a remembered setup opens the same file whatever the current
    // folder is. The list is capped at RECENT_SETUPS entries.
    recent = ui_rules::add_recent(std::move(recent),
                                  QFileInfo(path).absoluteFilePath().toStdString(), RECENT_SETUPS);
    QStringList list;
    for (const std::string& p : recent)
        list.append(qs(p));
    settings.setValue(RECENT_KEY, list);
}

void TFmain::fill_recent_setups() {
    QMenu* menu = menus.at("RecentSetups1");
    menu->clear();
    const QStringList recent =
        QSettings(SETTINGS_OWNER, SETTINGS_NAME).value(RECENT_KEY).toStringList();
    for (int i = 0; i < recent.size(); ++i) {
        // The leading number becomes the item's keyboard mnemonic. For example, the third entry
        // reads "&3 path" and opens with the 3 key.
        QAction* item = menu->addAction(QString("&%1 %2").arg(i + 1).arg(recent[i]));
        item->setObjectName(QString("RecentSetup%1").arg(i + 1));
        connect(item, &QAction::triggered, this, [this, path = recent[i]] {
            if (open_setup_file) open_setup_file(path);
        });
    }
    // With nothing remembered, the menu shows one disabled "(none)" item instead of being empty.
    if (recent.isEmpty()) menu->addAction("(none)")->setEnabled(false);
}

void TFmain::draw_line() {
    const Tmaster& m = app.master;
    const auto& port = m.chosen_port();
    const auto& station = m.chosen_station();
    // The id is passed to line_text only through a pointer, which is null when no station is
    // chosen. The 0 is never shown.
    const std::uint32_t id = station ? station->id : 0;
    line_label->setText(
        qs(ui_rules::line_text(m.connection_state(), station ? &id : nullptr,
                               port ? port->type_name() : "", port ? port->port : std::string())));
}

void TFmain::draw_access() {
    drawn_access = app.master.access_state();
    const auto look = ui_rules::access_look(drawn_access, blink);
    authentication->setText(qs(look.text));
}

void TFmain::apply_blink() {
    // Colours are computed from the last drawn states and the current blink phase, so a blinking
    // state alternates every half second.
    const auto look = ui_rules::connection_look(drawn_connection, blink);
    paint(com_status, look.background, look.foreground);
    paint(com_colour, look.background, look.foreground);
    const auto access = ui_rules::access_look(drawn_access, blink);
    paint(authentication, access.background, access.foreground);
}

void TFmain::set_status_live(bool on) {
    // While live is on, one_second_tick redraws the status every second as well.
    live = on;
    redraw_status();
}

void TFmain::show_station_id() {
    const auto& id = app.master.station_view().station_id;
    // An unknown id shows "-" in both the status page and the connection panel.
    const QString text = id.known ? QString::number(id.value) : QString("-");
    station_id.value->setText(text);
    com_station_id->setText(text);
    draw_line();
}

void TFmain::redraw_status() {
    // All texts are built from the station view at once, in the PC's zone and at the current time.
    const auto t = ui_rules::status_texts(app.master.station_view(), pc_zone, now_utc_seconds());
    const std::pair<QLabel*, const std::string*> texts[] = {
        {time_read.value, &t.of(&Tmodule_view::time)},
        {time_estimated.value, &t.estimated},
        {acq_enabled, &t.of(&Tmodule_view::acq_enable)},
        {acq_interval0.value, &t.of(&Tmodule_view::acq_interval0)},
        {acq_next.value, &t.of(&Tmodule_view::acq_next)},
        {acq_interval1.value, &t.of(&Tmodule_view::acq_interval1)},
        {acq_mode, &t.of(&Tmodule_view::acq_mode_fast)},
        {acq_counter.value, &t.acq_counter},
        {gsm_enabled, &t.of(&Tmodule_view::gsm_enable)},
        {gsm_interval.value, &t.of(&Tmodule_view::gsm_interval)},
        {gsm_next.value, &t.of(&Tmodule_view::gsm_next)},
        {gsm_duration.value, &t.of(&Tmodule_view::gsm_duration)},
        {gsm_next_off.value, &t.of(&Tmodule_view::gsm_next_off)},
        {gsm_counter.value, &t.gsm_counter},
        {flash.value, &t.of(&Tmodule_view::mms_pt)},
        {next_download_address.value, &t.of(&Tmodule_view::next_download_address)},
        {station_id.value, &t.of(&Tmodule_view::station_id)},
        {com_station_id, &t.of(&Tmodule_view::station_id)},
    };
    for (const auto& [label, text] : texts)
        label->setText(qs(*text));
    // An unknown state goes back to the default palette. A known one shows lime when enabled and
    // red when disabled.
    auto enabled_look = [](QLabel* l, bool known, bool on) {
        if (!known) {
            l->setAutoFillBackground(false);
            l->setPalette(QPalette());
            return;
        }
        paint(l, on ? ui_rules::LIME : ui_rules::RED, ui_rules::BLACK);
    };
    enabled_look(acq_enabled, t.acq_known, t.acq_on);
    enabled_look(gsm_enabled, t.gsm_known, t.gsm_on);
    // A negative gauge means no value. The bar shows 0 and hides its percentage text.
    flash_gauge->setValue(t.gauge < 0 ? 0 : t.gauge);
    flash_gauge->setTextVisible(t.gauge >= 0);
    flash_gauge->setFormat("%p %");
}

void TFmain::show_health(const Tflash_parser_data* row) {
    // Passing nullptr yields the placeholder texts used by on_get_health.
    for (const auto& [name, text] : ui_rules::health_texts(row))
        health_values.at(name)->setText(qs(text));
}

void TFmain::show_setting(std::string_view name, std::string_view text) {
    // Matching is case-insensitive on the name. For example, "pin_code" becomes PIN_CODE and fills
    // the PIN field.
    const QString key = qs(name).toUpper();
    for (std::size_t i = 0; i < COM_FIELDS.size(); ++i) {
        if (key == COM_FIELDS[i].option) {
            com_fields[i]->setText(qs(text));
            return;
        }
    }
    // The radio settings are shown only while the WVD tab is still among the tabs.
    const bool radio = PageControl1->indexOf(page("ts_wvd")) >= 0;
    if (!radio) return;
    if (key == "ACQ_INTERVAL") wvd_interval->setText(qs(text));
    if (key == "SNR_FILTER") wvd_snr->setText(qs(text));
    if (key == "TIMEOUT") {
        const int index = ui_rules::duration_index_for_timeout(
            static_cast<std::uint32_t>(std::strtoul(std::string(text).c_str(), nullptr, 10)));
        if (index >= 0) wvd_duration->setCurrentIndex(index);
    }
}

void TFmain::enable_abort(bool running) {
    // The enabled state of the button and of the menu item come from separate fields of the look,
    // so the two can differ.
    const auto look = ui_rules::connection_look(app.master.connection_state(), blink, running);
    buttons.at("bt_abort")->setEnabled(look.abort_button);
    action("Abortconnection1")->setEnabled(look.abort_menu);
}

void TFmain::set_busy(bool on) {
    // On at the start of an operation, before the controller has left its idle step.
    enable_abort(on || app.master.operation_running());
    // The status text and colour follow only on, not the controller's state.
    const auto look = ui_rules::busy_look(on);
    status_text->setText(qs(look.text));
    status_text->setToolTip({});
    paint(status_text, look.background, ui_rules::BLACK);
}

void TFmain::show_failure(const Tfailure& failure) {
    // A failure with empty text leaves the status bar unchanged. The advice goes into the tool
    // tip.
    if (failure.text.empty()) return;
    status_text->setText(qs("Error: " + failure_text(failure)));
    status_text->setToolTip(qs(failure.advice));
}

// Selects the entry that matches pc_zone, so pc_zone must be set before this runs.
void TFmain::fill_zone_combo(QComboBox* combo) {
    combo->clear();
    for (const auto& [text, offset] : ui_rules::zone_items())
        combo->addItem(QString::fromStdString(text), offset);
    combo->setCurrentIndex(ui_rules::zone_index(pc_zone));
}

// Runs after construction and changes the window according to the build switches. Pages are
// removed first, because the later steps test which tabs remain before filling or selecting
// anything.
void TFmain::apply_layout() {
    auto remove_page = [this](const char* name) {
        const int index = PageControl1->indexOf(page(name));
        if (index >= 0) PageControl1->removeTab(index);
    };
    if (switches.radio_module_layout) {
        // In the radio layout the menus are hidden rather than removed, so their actions and
        // shortcuts stay registered.
        for (const char* m :
             {"CommunicationFunctions1", "Systemfunctions1", "ACQfunctions1", "AdvancedFunctions1"})
            menus[m]->menuAction()->setVisible(false);
        flash_box->hide();
        gsm_box->setTitle("Radio Tx");
        for (const Trow* row : {&gsm_next_off, &gsm_counter, &gsm_duration})
            row->hide();
        for (const char* p : {"ts_sys_config", "ts_acq", "ts_health", "ts_com_config"})
            remove_page(p);
        panel->hide();
    }
    if (switches.auto_connect_layout) {
        remove_page("ts_COM_port");
        remove_page("ts_wvd");
    }
    if (switches.radio_settings) {
        acq_counter.hide();
        acq_mode->hide();
        acq_interval1.hide();
    }
    // Every output list, visible or not, starts at keep.
    if (PageControl1->indexOf(page("ts_acq")) >= 0) {
        for (QListWidget* list : output_lists)
            list->setCurrentRow(ui_rules::OUTPUT_KEEP);
    }
    // Set here, before the zone combos are filled, because fill_zone_combo selects by it.
    pc_zone = pc_zone_offset();
    if (PageControl1->indexOf(page("ts_sys_config")) >= 0) fill_zone_combo(gsm_next_fields.zone);
    if (PageControl1->indexOf(page("ts_acq")) >= 0) fill_zone_combo(acq_next_fields.zone);
    if (switches.radio_module_layout) {
        show_page("ts_COM_port");
        com_list->clear();
        // Only present ports are listed. Each item's UserRole holds the port number that
        // on_com_connect uses.
        for (int n = 0; n < Tserial_enum::MAX_PORTS; ++n) {
            if (!app.ports.is_present(n)) continue;
            auto* item = new QListWidgetItem(
                QString("COM%1  %2").arg(n).arg(QString::fromStdString(app.ports.device_path(n))),
                com_list);
            item->setData(Qt::UserRole, n);
        }
    }
    // The auto-connect layout opens on the status page.
    if (switches.auto_connect_layout) show_page("TB_sysstatus");
}

// ---------------------------------------------------------------------------------------------
// Timers and log

void TFmain::one_second_tick() {
    Tmy_string now;
    // The PC time is shown in the PC's zone.
    format_time_with_zone(now, now_utc_seconds(), pc_zone, true);
    pc_time->setText(now.c_str());
    const auto& view = app.master.station_view();
    if (view.time.known) {
        Tmy_string estimated;
        // The station's time is estimated as PC time plus the stored clock offset. With an offset
        // of -5, the estimate runs 5 seconds behind the PC clock.
        format_time_with_zone(estimated,
                              static_cast<std::uint32_t>(now_utc_seconds() + view.clock_offset),
                              pc_zone, true);
        time_estimated.value->setText(estimated.c_str());
    } else {
        time_estimated.value->setText("-");
    }
    // The controller's tick runs once per second from here.
    app.master.tick();
    // When live is on, the status labels also follow the passing time.
    if (live) redraw_status();
}

void TFmain::half_second_tick() {
    // Flips the blink phase that the connection and access colours read.
    blink = !blink;
    refresh_connection_panel();
}

void TFmain::append_line(std::string_view line) {
    // Lines are queued and only appended to the view by flush_log.
    waiting_lines.append(qs(line));
    // Lines beyond the view's limit would be dropped at once anyway.
    if (waiting_lines.size() > LOG_BLOCK_LIMIT)
        waiting_lines.remove(0, waiting_lines.size() - LOG_BLOCK_LIMIT);
    // A long burst is appended in pieces, so that no single append holds the window up.
    if (waiting_lines.size() >= LOG_BATCH_LINES)
        flush_log();
    else if (!log_timer.isActive())
        log_timer.start();
}

// Stops the timer so that an early flush from a burst does not leave a timer running with nothing
// to do.
void TFmain::flush_log() {
    log_timer.stop();
    if (waiting_lines.isEmpty()) return;
    // Read before the append, because appending changes the range and the scroll bar's handlers
    // may change log_follows.
    const bool follows = log_follows;
    // All waiting lines go in with a single append, joined by newlines.
    memo_log->appendPlainText(waiting_lines.join('\n'));
    waiting_lines.clear();
    QScrollBar* bar = memo_log->verticalScrollBar();
    if (follows) bar->setValue(bar->maximum());
}

bool TFmain::eventFilter(QObject* watched, QEvent* event) {
    // The field took the key as its own (it accepted the shortcut override): the window's
    // action runs instead.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only Ctrl combinations are matched. The first enabled action with that exact shortcut is
        // triggered, and the key is consumed.
        if (key->modifiers() & Qt::ControlModifier) {
            const QKeySequence typed(key->keyCombination());
            for (const auto& [name, act] : actions) {
                if (act->isEnabled() && act->shortcut() == typed) {
                    act->trigger();
                    return true;
                }
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFmain::closeEvent(QCloseEvent* event) {
    // Pending log lines are written out before the window goes.
    flush_log();
    QSettings(SETTINGS_OWNER, SETTINGS_NAME).setValue(GEOMETRY_KEY, saveGeometry());
    QMainWindow::closeEvent(event);
    // Ends the application even if other top-level windows are still open.
    QCoreApplication::quit();
}
