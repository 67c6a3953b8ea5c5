/*
 * Converts the rows of loaded records to ppb. The operator loads a calibration file, whose eight
 * constants appear under the controls, sets a turbidity sensitivity and presses convert. Each
 * table is built from the current reader, row count and zone offset, and is shown through one
 * model whose shown table copy and save read. Conversion runs in the background on copies of its
 * inputs. A generation counter, raised by each convert and each open, drops any result that
 * arrives after a newer request.
 */
#include "ui/ppb_window.h"

#include "fluorometry/ppb_converter.h"
#include "measurement/ppb_table.h"
#include "ui/background_job.h"
#include "ui/result_table_model.h"
#include "ui/table_export.h"
#include "ui/window_placement.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {
constexpr const char* VALUE_CAPTIONS[] = {"b0 (ca)", "c0",      "c1",      "c2",
                                          "cond_b0", "cond_c0", "cond_c1", "cond_c2"};
constexpr const char* VALUE_NAMES[] = {"b0_value",      "c0_value",      "c1_value",
                                       "c2_value",      "cond_b0_value", "cond_c0_value",
                                       "cond_c1_value", "cond_c2_value"};
} // namespace

TFppb::TFppb(std::function<std::int32_t()> zone_offset, QWidget* parent)
    : QWidget(parent, Qt::Window), zone(std::move(zone_offset)),
      reader(std::make_shared<Txml_parser>()) {
    setObjectName("TFppb");
    setWindowTitle("ppb conversion");

    auto* load = new QPushButton("Load calibration file ... ", this);
    load->setObjectName("load_calibration");
    connect(load, &QPushButton::clicked, this, [this] { ask_calibration(); });

    status_panel = new QLabel(this);
    status_panel->setObjectName("calibration_status");
    status_panel->setAutoFillBackground(true);
    status_panel->setFrameShape(QFrame::Panel);
    status_panel->setFrameShadow(QFrame::Sunken);
    status_panel->setMinimumWidth(200);
    status_panel->setWordWrap(true); // a load error is read whole
    status_panel->setText(tr("no calibration"));

    sensitivity = new QLineEdit("1", this);
    sensitivity->setObjectName("sensitivity");
    sensitivity->setMaximumWidth(100);
    auto* sensitivity_label = new QLabel("Turbidity Sensitivity", this);
    sensitivity_label->setBuddy(sensitivity);

    auto* run = new QPushButton("CONVERT !", this);
    run->setObjectName("convert");
    connect(run, &QPushButton::clicked, this, [this] { convert(); });

    auto* controls = new QHBoxLayout;
    controls->addWidget(load);
    controls->addWidget(status_panel);
    controls->addStretch(1);
    controls->addWidget(sensitivity_label);
    controls->addWidget(sensitivity);
    controls->addSpacing(12);
    controls->addWidget(run);

    auto* constants = new QGridLayout;
    // Eight label and value pairs in two rows of four: index 5 goes to row 1, columns 2 and 3; the
    // stretch on column 8 keeps the pairs packed to the left.
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int row = static_cast<int>(i / 4);
        const int column = static_cast<int>(i % 4) * 2;
        constants->addWidget(new QLabel(VALUE_CAPTIONS[i], this), row, column, Qt::AlignRight);
        values[i] = new QLabel("---", this);
        values[i]->setObjectName(VALUE_NAMES[i]);
        values[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Wide enough for a value like -00000.000000, since %f prints six decimals.
        values[i]->setMinimumWidth(values[i]->fontMetrics().horizontalAdvance("-00000.000000"));
        constants->addWidget(values[i], row, column + 1);
    }
    constants->setColumnStretch(8, 1);

    model = new Tresult_table_model(this);
    view = new QTableView(this);
    view->setObjectName("ppb_grid");
    view->setModel(model);
    auto action = [this](const char* text, const char* name, auto slot) {
        auto* a = new QAction(text, view);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    set_up_table_view(
        *view, {action("copy to clipboard", "copy_to_clipboard", [this] { copy_to_clipboard(); }),
                action("Save tabular....", "save_tabular", [this] { ask_save(false); }),
                action("Save as CSV...", "save_csv", [this] { ask_save(true); })});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addLayout(constants);
    layout->addWidget(view, 1);

    hide_on_escape(*view, *this);
    resize(900, 500);
    // The reader starts as an empty parser, so the view has a table to fit before any open; zone
    // is called again for every table, so the current offset is read each time.
    show_table(std::make_shared<Tppb_table>(reader->records(), rows, zone()));
}

TFppb::~TFppb() = default;

const Tppb_table* TFppb::table() const {
    // The cast holds because show_table, the only place here that sets the model's table, always
    // passes a Tppb_table.
    return static_cast<const Tppb_table*>(model->table());
}

void TFppb::open(std::shared_ptr<const Txml_parser> records, int row_count) {
    ++conversion; // a conversion still running was for the records before
    reader = std::move(records);
    rows = row_count;
    show_table(std::make_shared<Tppb_table>(reader->records(), rows, zone()));
    show();
    keep_on_screen(*this);
    raise();
    activateWindow();
}

void TFppb::show_table(std::shared_ptr<Tppb_table> table) {
    // fit_columns runs after each swap, so the columns follow the new contents.
    model->set_table(std::move(table), reader);
    fit_columns(*view, *model->table());
}

int TFppb::load_calibration(const QString& path) {
    // Cleared before loading, so a failed load leaves none of an earlier file's constants.
    fluo.clear();
    const int result = fluo.load(path.toLocal8Bit().constData());
    show_calibration(result);
    // On success the panel shows the file name, on failure the name and the reason; the tooltip
    // keeps the full path.
    status_panel->setText(
        result == Tvesk_fluo::LOAD_OK
            ? QFileInfo(path).fileName()
            : tr("%1: %2").arg(QFileInfo(path).fileName(), Tvesk_fluo::result_text(result)));
    status_panel->setToolTip(path);
    return result;
}

void TFppb::show_calibration(int result) {
    QPalette palette = status_panel->palette();
    // Green with black text on a good load, red with white otherwise.
    palette.setColor(QPalette::Window, result == Tvesk_fluo::LOAD_OK ? Qt::green : Qt::red);
    palette.setColor(QPalette::WindowText, result == Tvesk_fluo::LOAD_OK ? Qt::black : Qt::white);
    status_panel->setPalette(palette);
    // Ordered index by index with VALUE_CAPTIONS: cal[1][1][0] goes under "b0 (ca)", and condcal,
    // tref, cpc1 and cpc2 under the four cond_ captions.
    const std::array<double, 8> constants = {fluo.cal[1][1][0], fluo.c0,   fluo.c1,   fluo.c2,
                                             fluo.condcal,      fluo.tref, fluo.cpc1, fluo.cpc2};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i]->setText(result == Tvesk_fluo::LOAD_OK ? QString::asprintf("%f", constants[i])
                                                         : QStringLiteral("---"));
}

void TFppb::convert() {
    // Example: a convert takes generation 3; if open or another convert raises conversion to 4
    // before the job ends, the result carrying 3 is dropped.
    const std::uint64_t generation = ++conversion;
    // The job converts with copies: the operator may load another calibration meanwhile.
    run_in_background(
        this,
        [records = reader, rows = rows, zone = zone(),
         calibration = std::make_shared<const Tvesk_fluo>(fluo),
         turbidity = sensitivity_value(sensitivity->text().toStdString())] {
            auto table = std::make_shared<Tppb_table>(records->records(), rows, zone);
            table->convert(ppb_converter(*calibration, turbidity));
            return table;
        },
        [this, generation](std::shared_ptr<Tppb_table> table) {
            if (generation != conversion) return; // the records changed since
            show_table(std::move(table));
            emit converted();
        });
}

// A ppb table keeps no state of its own: copy and save read the shown one.
void TFppb::copy_to_clipboard() {
    // copied is emitted through the callback handed to copy_table_text.
    copy_table_text(this, model->shown_job(), [this] { emit copied(); });
}

void TFppb::save_to(const QString& path, bool csv) {
    save_table_file(this, model->shown_job(), path, csv, [this, path](bool ok, const QString& why) {
        if (ok) {
            // error keeps the text of the last failed save and is emptied by a good one.
            error.clear();
        } else {
            error = tr("Cannot save %1: %2").arg(path, why);
            auto* box =
                new QMessageBox(QMessageBox::Warning, windowTitle(), error, QMessageBox::Ok, this);
            // open shows the box window-modal without blocking, and it deletes itself when closed,
            // so the save callback returns at once.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
        // saved(ok) is emitted in both cases, after any warning is opened.
        emit saved(ok);
    });
}

void TFppb::ask_calibration() {
    fluo.clear();
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Load calibration file"), "calibrat.dat", tr("DAT file (*.dat);;All files (*)"));
    // A cancelled dialog returns an empty path, and nothing is loaded.
    if (!path.isEmpty()) load_calibration(path);
}

void TFppb::ask_save(bool csv) {
    // csv goes to both the path dialog and the writer; an empty path means the dialog was
    // cancelled and nothing is saved.
    const QString path = ask_save_path(this, csv);
    if (!path.isEmpty()) save_to(path, csv);
}
