// TFormrfu, the remote firmware update window: choose a firmware file, program it into the
// connected station, follow the steps and the progress, abort. The engine does the work; this
// window only shows it.
#pragma once

#include "firmware/firmware_update.h"
#include "firmware/redp_channel.h"

#include <QDialog>

#include <memory>

class QFileDialog;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class Tmaster;

class TFormrfu final : public QDialog, public Tfirmware_update_view {
    Q_OBJECT
public:
    // The main window creates it once with itself as parent and shows it (non-modal) from its
    // menu item "RFU".
    explicit TFormrfu(Tmaster& master, QWidget* parent = nullptr);
    ~TFormrfu() override;

    // Button1 after the file dialog; true when the file is loaded.
    bool load_firmware_file(const QString& path);
    // Button2 and the Abort button.
    void rfu_start();
    void rfu_abort();

    Tfirmware_update& engine() { return *update; }

    // Tfirmware_update_view
    void memo_line(std::string_view text) override;
    void show_progress(const Tfirmware_progress& progress) override;
    void finished(Tfirmware_outcome outcome, std::string_view message) override;

private:
    void choose_file();
    void update_buttons();
    void watch_line();

    Tmaster& master;
    Tredp_channel_of<Tmaster> channel;
    std::unique_ptr<Tfirmware_update> update;

    QLabel* file_label = nullptr;     // Label1
    QLabel* progress_label = nullptr; // Label2
    QLabel* outcome_label = nullptr;
    QPushButton* load_button = nullptr;    // Button1
    QPushButton* program_button = nullptr; // Button2
    QPushButton* abort_button = nullptr;
    QProgressBar* bar = nullptr;        // ProgressBar1
    QPlainTextEdit* memo = nullptr;     // Memo1
    QFileDialog* open_dialog = nullptr; // OpenDialog1
    QTimer* line_watch = nullptr;
    bool connected_at_start = false; // a line was up when the update started
};
