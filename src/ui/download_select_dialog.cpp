/*
 * Builds the modal download-range dialog and turns each of its four choice buttons into a start
 * address, a count and an incremental flag. Each choice calls choose, which stores the three
 * values in the public fields and accepts the dialog; Cancel rejects it and leaves the fields as
 * the previous choice set them. select_download_range runs the dialog with exec and copies the
 * fields out through whichever pointers are non-null, whether or not a choice was made.
 */
#include "ui/download_select_dialog.h"

#include "ui/presentation_rules.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFdowload_select::TFdowload_select(QWidget* parent) : QDialog(parent) {
    setObjectName("Fdowload_select");
    setWindowTitle("Download select");
    setModal(true);
    auto* label1 = new QLabel("Start Address", this);
    label1->setObjectName("Label1");
    ed_start = new QLineEdit("0", this);
    ed_start->setObjectName("ed_start");
    auto* label2 = new QLabel("Count", this);
    label2->setObjectName("Label2");
    ed_count = new QLineEdit("100", this);
    ed_count->setObjectName("ed_count");
    auto make = [this](const char* name, const char* text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        // No choice button is auto-default, so Enter in one of the fields does not press a choice.
        b->setAutoDefault(false);
        return b;
    };
    bt_range = make("bt_range", "Range");
    bt_up_to = make("bt_up_to", "up to the end");
    bt_all = make("bt_all", "Download All");
    Button1 = make("Button1", "Incremental");
    bt_cancel = make("bt_cancel", "Cancel");

    auto* fields = new QGridLayout;
    fields->addWidget(label1, 0, 0);
    fields->addWidget(ed_start, 0, 1);
    fields->addWidget(label2, 1, 0);
    fields->addWidget(ed_count, 1, 1);

    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setFrameShape(QFrame::StyledPanel);
    auto* choices = new QHBoxLayout(panel);
    const QList<QPushButton*> buttons{bt_range, bt_up_to, bt_all, Button1};
    // Between neighbouring buttons goes a sunken vertical line, none before the first.
    for (int i = 0; i < buttons.size(); ++i) {
        if (i > 0) {
            auto* bevel = new QFrame(panel);
            bevel->setFrameShape(QFrame::VLine);
            bevel->setFrameShadow(QFrame::Sunken);
            choices->addWidget(bevel);
        }
        choices->addWidget(buttons[i]);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(panel);
    layout->addWidget(bt_cancel, 0, Qt::AlignHCenter);

    connect(bt_range, &QPushButton::clicked, this, [this] {
        choose(ui_rules::parse_decimal(ed_start->text().toStdString()),
               ui_rules::parse_decimal(ed_count->text().toStdString()), false);
    });
    // Count 0 goes with "up to the end"; Download All and Incremental both pass 0 and 0 and differ
    // only in the flag.
    connect(bt_up_to, &QPushButton::clicked, this,
            [this] { choose(ui_rules::parse_decimal(ed_start->text().toStdString()), 0, false); });
    connect(bt_all, &QPushButton::clicked, this, [this] { choose(0, 0, false); });
    connect(Button1, &QPushButton::clicked, this, [this] { choose(0, 0, true); });
    connect(bt_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The values are stored before accept so that select_download_range finds them once exec returns.
void TFdowload_select::choose(std::int32_t s, std::int32_t c, bool inc) {
    start_address = s;
    count = c;
    incremental = inc;
    accept();
}

bool TFdowload_select::select_download_range(std::int32_t* start, std::int32_t* n, bool* inc) {
    // The focus starts in the first field, never on a choice that a stray Space would take.
    ed_start->setFocus();
    ed_start->selectAll();
    // After Cancel the outputs still get the fields, that is the previous choice or the initial
    // zeros and false.
    const bool chosen = exec() == QDialog::Accepted;
    if (start) *start = start_address;
    if (n) *n = count;
    if (inc) *inc = incremental;
    return chosen;
}
