/*
 * Turns a discover JSON document into found stations and merges them into a setup XML file. Each
 * found entry adds a COMPORT under COMPORTS and a STATION under STATIONS, creating either section
 * when absent, unless an element with that port or id is already there. The file is rewritten only
 * when something was added.
 */
#include "application/found_stations.h"

#include "framework/atomic_file.h"
#include "framework/json_text.h"
#include "framework/xml.h"

namespace {

// Returns the first child element of that name or creates it, so a section is not doubled.
Txml_node* child_or_new(Txml_node* root, const char* name) {
    if (Txml_node* found = first_child_element(root, name)) return found;
    return new_element(root, name);
}

// Matches by exact text, so ttyS0 and /dev/ttyS0 differ; children of another element name never
// match, whatever their attributes.
bool has_child(Txml_node* parent, const char* element, const char* name, const std::string& value) {
    for (Txml_node* c = first_child_element(parent); c; c = next_sibling_element(c)) {
        const char* v = attribute(c, name);
        if (is_element(c, element) && v && value == v) return true;
    }
    return false;
}

} // namespace

std::vector<Tfound_station> found_stations_of(std::string_view discover_json) {
    std::vector<Tfound_station> found;
    const auto doc = parse_json(discover_json);
    // A document that does not parse yields no stations and no error.
    if (!doc) return found;
    const Tjson_value* stations = doc->find("stations");
    if (!stations) return found;
    for (const Tjson_value& s : stations->items) {
        const Tjson_value* id = s.find("station_id");
        const Tjson_value* baud = s.find("baud");
        const std::string device = s.text_of("port");
        // An entry is skipped unless id and baud are numbers, the port is given, the id fits in 32
        // bits and the baud is positive: an id of -1 or a baud of 0 drops it.
        if (!id || id->kind != Tjson_value::Tkind::number || !baud ||
            baud->kind != Tjson_value::Tkind::number || device.empty() || id->number < 0 ||
            id->number > 0xFFFFFFFFu || baud->number <= 0)
            continue;
        // A fractional number is cut toward zero: a baud of 9600.5 becomes 9600.
        found.push_back({device, static_cast<std::uint32_t>(baud->number),
                         static_cast<std::uint32_t>(id->number)});
    }
    return found;
}

Tsetup_addition add_found_stations(const std::string& path,
                                   const std::vector<Tfound_station>& found) {
    Tsetup_addition result;
    myXMLdocument doc;
    Txml_node* root = doc.load_file(path.c_str());
    if (!root) {
        result.error = "cannot read " + path + ": " + xml_load_problem(doc);
        return result;
    }
    Txml_node* ports = child_or_new(root, "COMPORTS");
    Txml_node* stations = child_or_new(root, "STATIONS");
    for (const Tfound_station& f : found) {
        // Checked against the section as it grows, so two entries on one device add a single
        // COMPORT.
        if (!has_child(ports, "COMPORT", "port", f.device)) {
            Txml_node* port = new_element(ports, "COMPORT");
            set_attribute(port, "port", f.device.c_str());
            set_attribute(port, "type", "direct");
            set_attribute_uint(port, "rate", f.baud);
            ++result.ports_added;
        }
        // The id is compared as its decimal text.
        if (!has_child(stations, "STATION", "id", std::to_string(f.station_id))) {
            Txml_node* station = new_element(stations, "STATION");
            set_attribute_uint(station, "id", f.station_id);
            set_attribute(station, "comport", f.device.c_str());
            ++result.stations_added;
        }
    }
    // Nothing new: the file is left untouched and the result carries no error.
    if (result.ports_added == 0 && result.stations_added == 0) return result;
    Tmy_string text;
    doc.print(text);
    std::string error;
    if (!write_file_atomic(path, text.view(), error)) {
        // After a failed write the counts are reset to zero, so only the error is reported.
        result = {};
        result.error = error;
    }
    return result;
}
