// TFppb, the ppb conversion window: the fluorometer readings of the result viewer's file
// converted with a calibration file into dye concentrations, turbidity and conductivity.
#pragma once

#include "fluorometry/vesk_fluo.h"
#include "measurement/xml_parser.h"

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QTableView;
class Tppb_table;
class Tresult_table_model;

class TFppb : public QWidget {
    Q_OBJECT
public:
    // zone_offset gives the result viewer's display time offset when a table is made.
    TFppb(std::function<std::int32_t()> zone_offset, QWidget* parent);
    ~TFppb() override;

    // Shows the window over the viewer's records with rows table rows, every value "-".
    void open(std::shared_ptr<const Txml_parser> records, int rows);
    // Loads a calibration file (the command without its dialog); returns the load result.
    int load_calibration(const QString& path);
    // "CONVERT !": the table afresh, every row converted with the sensitivity typed in. The
    // conversion, copy and save run in the background; converted(), copied() and saved() tell
    // when they are done.
    void convert();
    void copy_to_clipboard();
    void save_to(const QString& path, bool csv);

    const Tvesk_fluo& calibration() const { return fluo; }
    const Tppb_table* table() const;
    QTableView* grid() const { return view; }
    // The text of the last failure ("" when the last command worked).
    QString last_error() const { return error; }

signals:
    void converted();
    void copied();
    void saved(bool ok);

private:
    void show_table(std::shared_ptr<Tppb_table> table);
    void show_calibration(int result);
    void ask_calibration();
    void ask_save(bool csv);

    Tvesk_fluo fluo;
    std::function<std::int32_t()> zone;
    std::shared_ptr<const Txml_parser> reader;
    int rows = 2;
    std::uint64_t conversion = 0; // the latest conversion started
    QString error;

    Tresult_table_model* model = nullptr;
    QTableView* view = nullptr;
    QLineEdit* sensitivity = nullptr;
    QLabel* status_panel = nullptr;
    std::array<QLabel*, 8> values{};
};
