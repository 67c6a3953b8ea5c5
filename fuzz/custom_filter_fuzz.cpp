// Custom filter files are written by hand: any filter document, in both modes, over a fixed
// measurement file with every column source (timestamps, scaled values, meter fields) must build
// a table whose every cell can be asked for.
#include "framework/xml.h"
#include "measurement/result_table.h"
#include "measurement/xml_parser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view MEASURES =
    "<?xml version='1.0' encoding='utf-8' ?><FLASH_CONTENT><DATA>"
    "<a5 s=\"2\" v=\"0102\"/>"
    "<time v=\"1466431200\" iso=\"2016-06-20T15:00:00+01:00\"><a144 v=\"21.50\"/>"
    "<a146 v=\"300.25\"/><a33 v=\"152344\" sn=\"60010001\" conf=\"1\"/>"
    "<a33 v=\"6\" sn=\"10\" conf=\"2\"/><a17 off=\"2.00\" on=\"502.00\"/></time>"
    "<time v=\"1466434800\"><a144 v=\"-3\"/><a33 v=\"x\" conf=\"2\"/></time>"
    "<time v=\"abc\"></time>"
    "</DATA></FLASH_CONTENT>";

const Txml_parser& measures() {
    static Txml_parser reader;
    static const bool loaded = reader.load_text(MEASURES.data(), MEASURES.size()) == 0;
    if (!loaded) __builtin_trap();
    return reader;
}

void exercise(const Txml_node* root) {
    const Tcustom_table table = build_custom_table(measures(), root, 3600);
    if (table.row_count() < table.fixed_rows()) __builtin_trap();
    std::string text;
    append_tabular_text(table, text);
    for (int column = 0; column < table.column_count(); ++column)
        table.column_width(column);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    myXMLdocument filter;
    Txml_node* root = filter.load_text(reinterpret_cast<const char*>(data), size);
    if (root == nullptr) return 0;
    exercise(root);
    set_attribute(root, "type", attribute_equals(root, "type", "match") ? "positional" : "match");
    exercise(root);
    return 0;
}
