// The XML layer: the only way into the XML library. Elements are opaque pointers; every function
// accepts null and then returns null / 0 / false.
#pragma once

#include "framework/my_string.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pugi {
class xml_document;
struct xml_node_struct;
struct xml_attribute_struct;
} // namespace pugi

using Txml_node = pugi::xml_node_struct;
using Txml_attribute = pugi::xml_attribute_struct;

// The largest XML file read whole: far beyond any setup, filter or firmware file.
inline constexpr long long XML_FILE_MAX = 64LL * 1024 * 1024;

class myXMLdocument {
public:
    // An empty document; with root_name, an element of that name becomes the root.
    explicit myXMLdocument(const char* root_name = nullptr);
    ~myXMLdocument();
    myXMLdocument(const myXMLdocument&) = delete;
    myXMLdocument& operator=(const myXMLdocument&) = delete;

    // The root (first element) or null when the file cannot be read, is empty or malformed, or
    // is larger than XML_FILE_MAX (read whole, a huge file would exhaust memory).
    Txml_node* load_file(const char* path);
    Txml_node* load_text(const char* text);
    Txml_node* load_text(const char* text, std::size_t size);
    // A run of sibling elements without a common parent (the children of one element cut out
    // of a larger file, where they stand outer_depth elements deep): the first of them, the
    // others by next_sibling_element. Null when the text is malformed or holds no element.
    Txml_node* load_fragment(const char* text, std::size_t size, int outer_depth = 0);
    Txml_node* root() const { return root_element; }
    // The parser's error text after a failed load ("" when none), and the line where the
    // parser stopped (0 when unknown).
    const char* error_text() const;
    int error_line() const;

    // Adds <?xml version="1.0" encoding="UTF-8"?> before everything else.
    void add_declaration();
    // Writes the document; returns true when written.
    bool save_file(const char* path) const;
    void print(Tmy_string& out, bool compact = false) const;

    pugi::xml_document* document() const { return doc.get(); }

private:
    Txml_node* parse(const char* text, std::size_t size, unsigned options, int outer_depth);
    void forget_lines();

    std::unique_ptr<pugi::xml_document> doc;
    Txml_node* root_element = nullptr;
    const char* error = "";
    int failed_line = 0;
    // Offsets where the lines of a whole document start (empty for fragments).
    std::vector<std::size_t> line_starts;
};

// Why a load failed, for the operator: the parser's text and the line, or "not a readable file"
// / "no element" when the parser had nothing to say.
std::string xml_load_problem(const myXMLdocument& document);

// "/A/B": first child A of the root, then its first child B; "/" is the root; empty segments
// are skipped; null when the path does not start with "/" or a segment is missing.
Txml_node* find_path(const myXMLdocument* document, const char* path);
// The same below any element (start plays the root's part).
Txml_node* find_path(Txml_node* start, const char* path);
Txml_node* first_child_element(Txml_node* node);
Txml_node* next_sibling_element(Txml_node* node);
Txml_node* first_child_element(Txml_node* node, const char* name);
// The first following sibling element named name.
Txml_node* find_next_element(Txml_node* node, const char* name);
bool is_element(const Txml_node* node, const char* name);
const char* element_name(const Txml_node* node);
// The first text child's text; null (or "" with empty_if_none) when there is none.
const char* element_text(const Txml_node* node, bool empty_if_none);
Txml_node* parent_element(Txml_node* node);
// The line of the file where the element starts (1 for the first; 0 when unknown).
int element_line(const Txml_node* node);

const char* attribute(const Txml_node* node, const char* name);
const char* attribute_text(const Txml_node* node, const char* name);
std::int32_t attribute_int(const Txml_node* node, const char* name);
std::uint32_t attribute_uint(const Txml_node* node, const char* name);
// Present and equal without regard to case.
bool attribute_equals(const Txml_node* node, const char* name, const char* text);
// Present and converted without failure (kinds of convert_value: CONVERT_TEXT into size bytes,
// CONVERT_INT, CONVERT_UINT, CONVERT_DOUBLE, CONVERT_STRING). A non-null trace_prefix logs
// "prefix  name=\"value\"" on success.
bool read_attribute(const Txml_node* node, const char* name, int kind, void* out, std::size_t size,
                    const char* trace_prefix);
// read_attribute when the node's name equals element without regard to case.
bool read_attribute_if(const Txml_node* node, const char* element, const char* name, int kind,
                       void* out, std::size_t size, const char* trace_prefix);

// Attribute iteration, in document order.
const Txml_attribute* first_attribute(const Txml_node* node);
const Txml_attribute* next_attribute(const Txml_attribute* attr);
const char* attribute_name(const Txml_attribute* attr);
const char* attribute_value(const Txml_attribute* attr);

// Appends a new element as the last child of parent; null without a parent.
Txml_node* new_element(Txml_node* parent, const char* name);
void set_attribute_int(Txml_node* element, const char* name, std::int32_t value);
void set_attribute_uint(Txml_node* element, const char* name, std::uint32_t value);
void set_attribute(Txml_node* element, const char* name, const char* value);
// Replaces the element's text.
void set_element_text(Txml_node* element, const char* text);

// Writes the element (and levels of descendants; -1 = all, 0 = this one only) into the log.
void dump_element(const Txml_node* node, int depth, int levels);
