// Measurement files are read back from disk and may be edited or truncated: the reader, the
// standard, custom-filter and ppb tables built from them must survive any text.
#include "measurement/column_set.h"
#include "measurement/data_layout.h"
#include "measurement/ppb_table.h"
#include "measurement/result_table.h"
#include "measurement/xml_parser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The input is "measurement document \0 filter document"; without a zero byte the filter is a
// fixed one in match mode.
constexpr std::string_view DEFAULT_FILTER =
    "<FILTER type=\"match\"><COLUMN name=\"t\" element=\"timestamp\" time_zone=\"3600\"/>"
    "<COLUMN name=\"T\" element=\"a144\" attribute=\"v\" c1=\"2\"/>"
    "<COLUMN name=\"m\" element=\"a33\" attribute=\"v\"><FIELD_FILTER field=\"conf\" "
    "value=\"1\"/></COLUMN></FILTER>";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string_view measures = input.substr(0, zero);
    const std::string_view filter =
        zero == std::string_view::npos ? DEFAULT_FILTER : input.substr(zero + 1);

    Txml_parser reader;
    const int loaded = reader.load_text(measures.data(), measures.size());
    // The reader parses the children of DATA one by one. A document it loads must parse whole,
    // with one time element in its DATA for each record; a document that parses whole and whose
    // markup is balanced must load. (The whole parser also takes some unbalanced documents, for
    // instance with a stray end tag at the top, which the reader refuses.)
    myXMLdocument whole;
    const bool parses_whole = whole.load_text(measures.data(), measures.size()) != nullptr;
    std::size_t times = 0;
    if (parses_whole)
        for (Txml_node* t = first_child_element(Txml_parser::data_node(whole), "time"); t;
             t = find_next_element(t, "time"))
            ++times;
    if (loaded == 0 && (!parses_whole || times != reader.records().size())) __builtin_trap();
    if (loaded != 0 && parses_whole && lay_out_data(measures).error.empty()) __builtin_trap();
    if (loaded != 0) return 0;

    Tcolumn_set columns;
    columns.set_display_option("default_affiche", "all_on");
    const Tstandard_table standard(reader.records(), columns, 3600);
    std::string text;
    append_tabular_text(standard, text);

    myXMLdocument filter_document;
    if (const Txml_node* root = filter_document.load_text(filter.data(), filter.size())) {
        text.clear();
        append_tabular_text(build_custom_table(reader, root, 0), text);
        // The same filter in the other mode.
        myXMLdocument positional;
        if (Txml_node* other = positional.load_text(filter.data(), filter.size())) {
            set_attribute(other, "type",
                          attribute_equals(other, "type", "match") ? "positional" : "match");
            text.clear();
            append_tabular_text(build_custom_table(reader, other, 0), text);
        }
    }

    const Tppb_converter convert = [](Tppb_sample& s) {
        s.led_result = s.led;
        s.turb_result = s.turb;
        s.conductivity_result = s.conductivity;
    };
    text.clear();
    append_tabular_text(build_ppb_table(reader.records(),
                                        static_cast<int>(reader.records().size()) + 2, 0, convert),
                        text);
    return 0;
}
