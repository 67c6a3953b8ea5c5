// The "Station history..." dialog: a station of the archive and a time range to open in the
// result viewer.
#pragma once

#include "archive/station_archive.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QDateTimeEdit;

class TFstation_history : public QDialog {
    Q_OBJECT
public:
    explicit TFstation_history(QWidget* parent = nullptr);
    // Modal. The station chosen and its range, or nothing when cancelled.
    std::optional<std::pair<std::uint32_t, Ttime_range>>
    choose(const std::vector<Tstation_summary>& stations);

    QComboBox* cb_station;
    QDateTimeEdit* ed_from;
    QDateTimeEdit* ed_to;

private:
    void station_changed(int index);
    std::vector<Tstation_summary> listed;
};
