// The download range dialog TFdowload_select.
#pragma once

#include <QDialog>

#include <cstdint>

class QLineEdit;
class QPushButton;

class TFdowload_select : public QDialog {
    Q_OBJECT
public:
    explicit TFdowload_select(QWidget* parent = nullptr);
    // Modal. True on a choice; the outputs are filled from the form's fields in any case.
    bool select_download_range(std::int32_t* start, std::int32_t* count, bool* incremental);

    QLineEdit* ed_start;
    QLineEdit* ed_count;
    QPushButton* bt_range;
    QPushButton* bt_up_to;
    QPushButton* bt_all;
    QPushButton* Button1;
    QPushButton* bt_cancel;

    std::int32_t start_address = 0;
    std::int32_t count = 0;
    bool incremental = false;

private:
    void choose(std::int32_t start, std::int32_t count, bool incremental);
};
