// lumenoctl ports: the serial ports of this computer, numbered as the station dialog numbers
// them, with what the system tells about each and whether this user may open it.
#include "commands.h"

#include "framework/json_text.h"
#include "transport/link_failures.h"
#include "transport/serial_port_info.h"

#include <algorithm>
#include <cstdio>

// One row is built per port under a header row. For each port this user cannot open, a note line
// is appended after the table, with the group advice when there is any. An empty list gives a
// single sentence instead of a table.
std::string ports_table(const std::vector<Tserial_port_info>& ports) {
    if (ports.empty()) return "no serial port found on this computer\n";
    std::vector<std::vector<std::string>> rows{
        {"No", "DEVICE", "ACCESS", "USB ID", "SERIAL", "PRODUCT / BY-ID"}};
    std::string notes;
    for (const auto& p : ports) {
        std::string usb;
        // The USB cell stays empty without a vendor id; otherwise it reads "vendor:product".
        if (!p.vendor_id.empty()) usb = p.vendor_id + ":" + p.product_id;
        std::string product = p.manufacturer;
        // Empty parts are skipped, so no separator leads. An empty manufacturer with product "X"
        // and by_id "Y" gives "X / Y".
        if (!p.product.empty()) product += (product.empty() ? "" : " ") + p.product;
        if (!p.by_id.empty()) product += (product.empty() ? "" : " / ") + p.by_id;
        rows.push_back({std::to_string(p.number), p.device, p.accessible ? "yes" : "no", usb,
                        p.serial, product});
        if (!p.accessible) {
            const std::string join = group_join_advice(p.group);
            notes += "no access to " + p.device + (join.empty() ? "" : ": " + join) + '\n';
        }
    }
    // The number right-aligned, the rest left-aligned.
    const std::string text = aligned_columns(rows, {true});
    return text + notes;
}

// Produces one object holding the command name, a ports array and result "ok". Each port carries
// all its fields, and advice is an empty string for an accessible port, so every entry has the
// same keys.
std::string ports_json(const std::vector<Tserial_port_info>& ports) {
    Tjson_writer json;
    json.begin_object().member("command", "ports").key("ports").begin_array();
    for (const auto& p : ports) {
        json.begin_object()
            .member("number", p.number)
            .member("device", p.device)
            .member("by_id", p.by_id)
            .member("vendor_id", p.vendor_id)
            .member("product_id", p.product_id)
            .member("manufacturer", p.manufacturer)
            .member("product", p.product)
            .member("serial", p.serial)
            .member("accessible", p.accessible)
            .member("group", p.group);
        json.member("advice", p.accessible ? std::string() : group_join_advice(p.group));
        json.end_object();
    }
    json.end_array().member("result", "ok").end_object();
    return json.text() + '\n';
}

// Accepts only the --json flag and no positional words. It rescans the ports and prints either the
// JSON or the table to stdout. Usage problems are reported through usage_error.
int run_ports(const std::vector<std::string>& args) try {
    const Targuments arguments(args, {"--json"}, {});
    arguments.expect_positional(0, command_synopsis("ports"));
    Tserial_enum scan;
    scan.refresh();
    const auto ports = serial_port_details(scan);
    const std::string text = arguments.flag("--json") ? ports_json(ports) : ports_table(ports);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return EXIT_OK;
} catch (const Tusage_error& error) {
    return usage_error("ports", error.message);
}
