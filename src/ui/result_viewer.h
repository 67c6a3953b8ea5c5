// TFaffiche, the result viewer: a measurement file as a table whose columns the View menu or a
// custom filter chooses; copy, save, and the ppb conversion window.
#pragma once

#include "measurement/result_view_state.h"
#include "measurement/xml_parser.h"
#include "ui/table_export.h"

#include <QMainWindow>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class QAction;
class QLabel;
class QTableView;
class Tresult_table;
class Tresult_table_model;
class TFppb;

class TFaffiche : public QMainWindow {
    Q_OBJECT
public:
    explicit TFaffiche(QWidget* parent = nullptr);
    ~TFaffiche() override;

    // The controller's entry points: the column set (process-wide, lives here), its options
    // ("display_type", "display_extension", "default_affiche", "ppb_conversion"), and a freshly
    // decoded file to show in the standard table (columns: the set to use, null for this one).
    void set_display_option(std::string_view name, std::string_view value);
    void show_result_file(std::string_view path, const Tcolumn_set* columns);
    Tcolumn_set* column_set() { return &state.columns; }
    // The data of the last command could not be decoded: the table empties and says why.
    void show_result_failure(const QString& reason);

    // The display time offset: seconds east of UTC for local time, 0 for GMT.
    std::int32_t zone_offset() const;

    // The menu commands without their file dialogs.
    // Loads in the background; result_loaded tells the outcome. A file that cannot be loaded
    // is reported and the table shown before stays.
    void load_result(const QString& path);
    bool load_custom_filter(const QString& path);
    void choose_display(int display);
    void choose_extension(int extension);
    void choose_zone(bool gmt);
    // Copy and save run in the background: copied() and saved() tell when they are done.
    void copy_to_clipboard();
    void save_tabular_to(const QString& path);
    void save_csv_to(const QString& path);
    void open_ppb_window();
    // Charts the selected columns of the standard table that hold measured values; says so when
    // there are none.
    void plot_selected_columns();

    // Shows loaded records at once (the end of a background load).
    void show_records(std::shared_ptr<const Txml_parser> records, const QString& path,
                      bool standard);

    // The "Pressure logger" command belongs to the pressure-logger viewer; until a handler is
    // given, the item is disabled.
    void set_pressure_logger_handler(std::function<void()> handler);

    const std::vector<Tflash_parser_data>& records() const { return reader->records(); }
    const Tresult_table* table() const;
    QTableView* grid() const { return view; }
    TFppb* ppb_window() const { return ppb; }
    // The text of the last failure ("" when the last command worked).
    QString last_error() const { return error; }

signals:
    void result_loaded(bool ok);
    void copied();
    void saved(bool ok);

protected:
    bool event(QEvent* event) override;

private:
    void build_menus();
    void refill();
    void fill_standard_table();
    void fill_custom_table();
    void sync_menu();
    void report(const QString& text);
    void ask_load_result();
    void ask_custom_filter();
    void ask_save(bool csv);
    void save_to(const QString& path, bool csv);
    // A fresh table like the one shown, for a background job.
    Ttable_job shown_table_job() const;

    Tresult_view_state state;
    std::shared_ptr<const Txml_parser> reader;
    std::shared_ptr<const myXMLdocument> filter;
    QString file_name;
    QString error;
    std::uint64_t load_generation = 0;
    bool showing_custom = false;
    std::function<void()> pressure_logger;

    Tresult_table_model* model = nullptr;
    QTableView* view = nullptr;
    QLabel* status = nullptr;
    TFppb* ppb = nullptr;
    std::array<QAction*, Tresult_view_state::DISPLAY_COUNT> display_actions{};
    std::array<QAction*, Tresult_view_state::EXTENSION_COUNT> extension_actions{};
    QAction* custom_action = nullptr;
    QAction* local_action = nullptr;
    QAction* gmt_action = nullptr;
    QAction* ppb_action = nullptr;
    QAction* pressure_action = nullptr;
    QAction* plot_action = nullptr;
};
