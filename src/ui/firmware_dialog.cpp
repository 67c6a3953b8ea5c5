/*
 * Builds the remote firmware update window and links it both ways to a Tfirmware_update engine
 * working over a channel on the controller. The buttons call into the engine to load a file, start
 * and abort, while the engine reports back through memo_line, show_progress and finished. Every
 * step that can change the engine's state ends with update_buttons, which sets the buttons from
 * rfu_buttons and runs the line-watch timer only while an update runs. The timer polls the
 * controller's connection state and reports a dropped line to the engine.
 */
#include "ui/firmware_dialog.h"

#include "application/master.h"
#include "ui/firmware_dialog_texts.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// How often a running update looks at the line, so that a dropped line ends it at once.
constexpr int LINE_WATCH_MS = 500;

// Converts by pointer and length, so the view needs no terminating null.
QString text_of(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Members initialise in declaration order, so channel is built from the controller before update
// is given it.
TFormrfu::TFormrfu(Tmaster& controller, QWidget* parent)
    : QDialog(parent), master(controller), channel(controller),
      update(std::make_unique<Tfirmware_update>(channel)) {
    setObjectName("Formrfu");
    setWindowTitle("RFU");
    // From here the engine reports to this window; the destructor takes the view away again.
    update->set_view(this);

    file_label = new QLabel("<file name>", this);
    file_label->setObjectName("Label1");
    file_label->setTextFormat(Qt::PlainText);
    progress_label = new QLabel("<progress>", this);
    progress_label->setObjectName("Label2");
    outcome_label = new QLabel(this);
    outcome_label->setObjectName("OutcomeLabel");
    outcome_label->setWordWrap(true);
    load_button = new QPushButton("Load File", this);
    load_button->setObjectName("Button1");
    program_button = new QPushButton("Program", this);
    program_button->setObjectName("Button2");
    abort_button = new QPushButton("Abort", this);
    abort_button->setObjectName("AbortButton");
    bar = new QProgressBar(this);
    bar->setObjectName("ProgressBar1");
    // A range of 0 to 1 at value 0 shows an empty bar until the first progress report sets the
    // real total.
    bar->setRange(0, 1);
    bar->setValue(0);
    memo = new QPlainTextEdit(this);
    memo->setObjectName("Memo1");
    memo->setReadOnly(true);
    memo->setStyleSheet("QPlainTextEdit { background: #d4d0c8; }");
    memo->setMinimumSize(360, 200);

    // Opened non-modally by choose_file; the chosen path arrives through fileSelected and goes to
    // load_firmware_file.
    open_dialog = new QFileDialog(this, "Firmware file");
    open_dialog->setObjectName("OpenDialog1");
    open_dialog->setFileMode(QFileDialog::ExistingFile);
    open_dialog->setNameFilters({"Firmware files (*.xml)", "All files (*)"});
    connect(open_dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { load_firmware_file(path); });

    line_watch = new QTimer(this);
    line_watch->setObjectName("LineWatch");
    line_watch->setInterval(LINE_WATCH_MS);
    connect(line_watch, &QTimer::timeout, this, &TFormrfu::watch_line);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(load_button);
    buttons->addStretch();
    buttons->addWidget(program_button);
    buttons->addWidget(abort_button);
    auto* progress_row = new QHBoxLayout;
    progress_row->addWidget(bar, 1);
    progress_row->addWidget(progress_label);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(file_label);
    layout->addLayout(buttons);
    layout->addLayout(progress_row);
    layout->addWidget(outcome_label);
    layout->addWidget(memo, 1);

    connect(load_button, &QPushButton::clicked, this, &TFormrfu::choose_file);
    connect(program_button, &QPushButton::clicked, this, &TFormrfu::rfu_start);
    connect(abort_button, &QPushButton::clicked, this, &TFormrfu::rfu_abort);
    update_buttons();
}

TFormrfu::~TFormrfu() {
    // The engine lives on until the members are destroyed after this body, so it is left without a
    // pointer to the window first.
    update->set_view(nullptr);
}

void TFormrfu::choose_file() {
    open_dialog->open();
}

bool TFormrfu::load_firmware_file(const QString& path) {
    // The label shows the path even when the file fails to load.
    file_label->setText(path);
    const bool loaded = update->load_firmware_file(path.toStdString());
    if (loaded) {
        // What an earlier file or update said is not about this one.
        memo_line("");
        outcome_label->clear();
    } else {
        memo_line("ERROR : " + update->file().error());
        // The box is opened non-modally and deletes itself when closed, so this function returns
        // at once.
        auto* box = new QMessageBox(QMessageBox::Critical, "RFU",
                                    "Erreur de lecture du fichier de firmware ! Voir log",
                                    QMessageBox::Ok, this);
        box->setObjectName("LoadErrorBox");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    update_buttons();
    return loaded;
}

void TFormrfu::rfu_start() {
    // A press while an update runs does nothing, besides Program being disabled then.
    if (update->running()) return;
    // Kept for watch_line, which passes it to line_lost if the line drops during the update.
    connected_at_start = master.connection_state() == Tmaster::CONNECTED;
    outcome_label->setText(text_of(rfu_outcome_text(Tfirmware_outcome::running, "")));
    update->rfu_start();
    update_buttons();
}

void TFormrfu::rfu_abort() {
    update->abort();
    update_buttons();
}

void TFormrfu::watch_line() {
    // Only a running update with the controller DISCONNECTED is reported; any other state is left
    // alone.
    if (update->running() && master.connection_state() == Tmaster::DISCONNECTED)
        update->line_lost(connected_at_start);
}

void TFormrfu::update_buttons() {
    const Trfu_buttons b = rfu_buttons(update->file().loaded(), update->running());
    load_button->setEnabled(b.load);
    program_button->setEnabled(b.program);
    abort_button->setEnabled(b.abort);
    // The timer runs only while an update runs; start on a running timer restarts its interval.
    if (update->running())
        line_watch->start();
    else
        line_watch->stop();
}

void TFormrfu::memo_line(std::string_view text) {
    // An empty text clears the memo instead of appending a blank line; load_firmware_file relies
    // on this.
    if (text.empty())
        memo->clear();
    else
        memo->appendPlainText(text_of(text));
}

void TFormrfu::show_progress(const Tfirmware_progress& progress) {
    // The range is set on the first report of a list, where count is 0; with total 250 the bar
    // runs 0 to 250 and later reports only move its value.
    if (progress.count == 0) bar->setRange(0, static_cast<int>(progress.total));
    bar->setValue(static_cast<int>(progress.count));
    progress_label->setText(text_of(rfu_progress_text(progress)));
}

void TFormrfu::finished(Tfirmware_outcome outcome, std::string_view message) {
    outcome_label->setText(text_of(rfu_outcome_text(outcome, message)));
    // Every ending goes to the outcome label; only failed and cancelled also put their message in
    // the memo.
    if (outcome == Tfirmware_outcome::failed || outcome == Tfirmware_outcome::cancelled)
        memo_line(message);
    update_buttons();
}
