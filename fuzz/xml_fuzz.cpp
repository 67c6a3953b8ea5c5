// Malformed XML (and the attribute values inside it) must never crash the XML layer or the
// tolerant parsers that read attribute values.
#include "framework/number_helpers.h"
#include "framework/option_helpers.h"
#include "framework/xml.h"

#include <cstddef>
#include <cstdint>

namespace {

void walk(Txml_node* node, int depth) {
    for (Txml_node* child = first_child_element(node); child; child = next_sibling_element(child)) {
        for (const Txml_attribute* a = first_attribute(child); a; a = next_attribute(a)) {
            const char* value = attribute_value(a);
            std::int32_t i = 0;
            double d = 0;
            char text[8];
            Tmy_string s;
            parse_int(value, i);
            parse_double(value, d);
            read_attribute(child, attribute_name(a), CONVERT_TEXT, text, sizeof text, nullptr);
            read_attribute(child, attribute_name(a), CONVERT_STRING, &s, 0, nullptr);
            std::uint32_t color = 0;
            option_color("c", "c", value, color);
        }
        element_text(child, true);
        if (depth < 200) walk(child, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    myXMLdocument doc;
    Txml_node* root = doc.load_text(reinterpret_cast<const char*>(data), size);
    if (!root) return 0;
    walk(root, 0);
    find_path(&doc, "/a/b//c");
    dump_element(root, 0, -1); // into the log, which goes nowhere here
    Tmy_string printed;
    doc.print(printed);
    myXMLdocument again;
    again.load_text(printed.c_str(), static_cast<std::size_t>(printed.length()));
    return 0;
}
