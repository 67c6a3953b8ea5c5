/*
 * Converts collection attempts and alerts to and from the JSON detail text of the archive's event
 * table, and reads back a station's latest collection and its open alerts. Station and time are
 * kept in the event row rather than in the JSON, so the writers leave them out and the readers
 * take them from their callers. Unset optional fields are left out of the JSON and are read back
 * as nullopt.
 */
#include "archive/collection_record.h"

#include "archive/station_archive.h"
#include "framework/json_text.h"

namespace {

// An empty v writes no member at all, which the reader then sees as a missing key.
template <typename T>
void optional_member(Tjson_writer& json, const char* name, const std::optional<T>& v) {
    if (v) json.member(name, *v);
}

// nullopt for a missing or non-numeric member; the cast truncates toward zero, so 12.7 reads as
// 12.
std::optional<std::int64_t> integer_of(const Tjson_value& doc, const char* name) {
    const Tjson_value* v = doc.find(name);
    if (!v || v->kind != Tjson_value::Tkind::number) return std::nullopt;
    return static_cast<std::int64_t>(v->number);
}

} // namespace

std::string collection_detail(const Tcollection_record& r) {
    Tjson_writer json;
    json.begin_object().member("ok", r.ok).member("reason", r.reason);
    json.member("failure_kind", r.failure_kind).member("elements_added", r.elements_added);
    optional_member(json, "vbat", r.vbat);
    optional_member(json, "flash_used", r.flash_used);
    optional_member(json, "flash_size", r.flash_size);
    optional_member(json, "clock_drift", r.clock_drift);
    json.member("clock_corrected", r.clock_corrected);
    optional_member(json, "next_due", r.next_due);
    optional_member(json, "window_next", r.window_next);
    optional_member(json, "window_duration", r.window_duration);
    optional_member(json, "window_interval", r.window_interval);
    json.end_object();
    return json.text();
}

std::optional<Tcollection_record>
collection_from_detail(std::uint32_t station, std::int64_t started, const std::string& detail) {
    const auto doc = parse_json(detail);
    // Only a JSON object with a boolean ok counts as a collection record; the rest is read
    // leniently, and a missing elements_added reads as 0.
    if (!doc || doc->kind != Tjson_value::Tkind::object) return std::nullopt;
    const Tjson_value* ok = doc->find("ok");
    if (!ok || ok->kind != Tjson_value::Tkind::boolean) return std::nullopt;
    Tcollection_record r;
    r.station = station;
    r.started = started;
    r.ok = ok->boolean;
    r.reason = doc->text_of("reason");
    r.failure_kind = doc->text_of("failure_kind");
    r.elements_added = integer_of(*doc, "elements_added").value_or(0);
    // vbat bypasses integer_of so that fractions of a volt survive.
    if (const Tjson_value* v = doc->find("vbat"); v && v->kind == Tjson_value::Tkind::number)
        r.vbat = v->number;
    r.flash_used = integer_of(*doc, "flash_used");
    r.flash_size = integer_of(*doc, "flash_size");
    r.clock_drift = integer_of(*doc, "clock_drift");
    const Tjson_value* corrected = doc->find("clock_corrected");
    // A missing clock_corrected reads as false.
    r.clock_corrected = corrected && corrected->boolean;
    r.next_due = integer_of(*doc, "next_due");
    r.window_next = integer_of(*doc, "window_next");
    r.window_duration = integer_of(*doc, "window_duration");
    r.window_interval = integer_of(*doc, "window_interval");
    return r;
}

std::string alert_detail(const Talert_record& a) {
    Tjson_writer json;
    json.begin_object().member("kind", a.kind).member("message", a.message);
    json.member("action", a.action).end_object();
    return json.text();
}

std::optional<Talert_record> alert_from_detail(std::uint32_t station, std::int64_t time,
                                               const std::string& detail) {
    const auto doc = parse_json(detail);
    // Only the presence of kind is checked.
    if (!doc || doc->kind != Tjson_value::Tkind::object || !doc->find("kind")) return std::nullopt;
    return Talert_record{station, time, doc->text_of("kind"), doc->text_of("message"),
                         doc->text_of("action")};
}

std::string alert_json_line(const Talert_record& a) {
    Tjson_writer json;
    // Unlike alert_detail, the line carries its own time and station.
    json.begin_object().member("time", a.time).member("station", a.station);
    json.member("kind", a.kind).member("message", a.message).member("action", a.action);
    json.end_object();
    return json.text();
}

void Tstation_archive::record_collection(const Tcollection_record& record) {
    // Keyed by the attempt's start time, which last_collection and open_alerts order by.
    record_event(record.station, record.started, COLLECTION_EVENT, collection_detail(record));
}

void Tstation_archive::record_alert(const Talert_record& alert) {
    record_event(alert.station, alert.time, ALERT_EVENT, alert_detail(alert));
}

std::optional<Tcollection_record> Tstation_archive::last_collection(std::uint32_t station) {
    std::optional<Tcollection_record> last;
    // Reads only the newest collection event, and ties on happened go to the higher id. If that
    // detail does not parse, the result is nullopt even when an older record would parse.
    db->run("SELECT happened, detail FROM event WHERE station = ? AND kind = ?"
            " ORDER BY happened DESC, id DESC LIMIT 1",
            {std::int64_t{station}, std::string(COLLECTION_EVENT)}, [&](const Tsql_row& row) {
                last = collection_from_detail(station, row.integer(0), row.text(1));
            });
    return last;
}

std::vector<Talert_record> Tstation_archive::open_alerts(std::uint32_t station) {
    // An alert stays open until a later collection succeeds; the alerts that successful
    // collection raised itself (battery, flash, clock) stay open with it.
    std::optional<std::int64_t> since;
    // Newest first: once since is set, the remaining rows return at once, and failed or unreadable
    // attempts are passed over.
    db->run("SELECT happened, detail FROM event WHERE station = ? AND kind = ?"
            " ORDER BY happened DESC, id DESC",
            {std::int64_t{station}, std::string(COLLECTION_EVENT)}, [&](const Tsql_row& row) {
                if (since) return;
                const auto r = collection_from_detail(station, row.integer(0), row.text(1));
                if (r && r->ok) since = r->started;
            });
    std::vector<Talert_record> alerts;
    // With no successful collection, since is 0 and every alert stays open. Suppose a successful
    // collection started at 1000: a battery_low alert at 1005 stays open and a not_reached alert
    // at 900 is closed. The >= also keeps alerts from that same second.
    db->run("SELECT happened, detail FROM event WHERE station = ? AND kind = ? AND happened >= ?"
            " ORDER BY happened, id",
            {std::int64_t{station}, std::string(ALERT_EVENT), since.value_or(0)},
            [&](const Tsql_row& row) {
                if (auto a = alert_from_detail(station, row.integer(0), row.text(1)))
                    alerts.push_back(std::move(*a));
            });
    return alerts;
}
