/*
 * Lets the user pick one archived station and a UTC time span. choose lists only the stations that
 * hold elements, and picking one resets From and To to its first and last times. On OK it returns
 * the station with the range built by station_history_range.
 */
#include "ui/station_history_dialog.h"

#include "archive/station_history.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QTimeZone>

namespace {

// Reads the seconds as UTC, matching the edits, so the times shown are UTC.
QDateTime utc(std::int64_t t) {
    return QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc());
}

} // namespace

TFstation_history::TFstation_history(QWidget* parent) : QDialog(parent) {
    setObjectName("TFstation_history");
    setWindowTitle(tr("Station history"));
    cb_station = new QComboBox(this);
    cb_station->setObjectName("cb_station");
    ed_from = new QDateTimeEdit(this);
    ed_from->setObjectName("ed_from");
    ed_to = new QDateTimeEdit(this);
    ed_to->setObjectName("ed_to");
    for (QDateTimeEdit* edit : {ed_from, ed_to}) {
        // Because the edits work in UTC, toSecsSinceEpoch in choose reads back the instant the
        // user sees.
        edit->setTimeSpec(Qt::UTC);
        edit->setDisplayFormat("yyyy-MM-dd HH:mm 'UTC'");
        edit->setCalendarPopup(true);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("bb_history");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(cb_station, &QComboBox::currentIndexChanged, this,
            [this](int index) { station_changed(index); });
    auto* form = new QFormLayout(this);
    form->addRow(tr("Station"), cb_station);
    form->addRow(tr("From"), ed_from);
    form->addRow(tr("To"), ed_to);
    form->addRow(buttons);
}

void TFstation_history::station_changed(int index) {
    // Ignores the index of -1 that the combo box reports while it is being cleared.
    if (index < 0 || static_cast<std::size_t>(index) >= listed.size()) return;
    const Tstation_summary& s = listed[static_cast<std::size_t>(index)];
    ed_from->setDateTime(utc(s.first_time));
    ed_to->setDateTime(utc(s.last_time));
}

std::optional<std::pair<std::uint32_t, Ttime_range>>
TFstation_history::choose(const std::vector<Tstation_summary>& stations) {
    // listed is filled in step with the combo box, so a combo index is also an index into listed.
    listed.clear();
    cb_station->clear();
    for (const Tstation_summary& s : stations) {
        if (s.elements == 0) continue;
        listed.push_back(s);
        cb_station->addItem(QString::fromStdString(station_history_label(s)));
    }
    // When no station has elements, the dialog is never shown and the result is the same as
    // Cancel.
    if (listed.empty() || exec() != QDialog::Accepted) return std::nullopt;
    const Tstation_summary& s = listed[static_cast<std::size_t>(cb_station->currentIndex())];
    // The minutes shown hold the whole of their last minute.
    return std::pair{s.station, station_history_range(s, ed_from->dateTime().toSecsSinceEpoch(),
                                                      ed_to->dateTime().toSecsSinceEpoch() + 59)};
}
