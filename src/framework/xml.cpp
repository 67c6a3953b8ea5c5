/*
 * Wraps pugixml behind opaque Txml_node and Txml_attribute pointers: wrap turns a pointer into a
 * pugixml handle and unwrap turns a handle back. myXMLdocument owns the xml_document, and every
 * load goes through parse. parse cuts the text at a zero byte, parses it and rejects trees deeper
 * than MAX_DEPTH. For whole documents it also records line-start offsets in a process-wide
 * registry that element_line consults. The free functions navigate, read and convert attributes,
 * build elements and dump them into the log. Every node they return lives inside its document and
 * is freed by the next load or by the document's destruction.
 */
#include "framework/xml.h"

#include "framework/log.h"
#include "framework/number_helpers.h"
#include "framework/option_helpers.h"
#include "framework/text_helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <pugixml.hpp>
#include <string>
#include <sys/stat.h>
#include <vector>

using pugi::xml_attribute;
using pugi::xml_document;
using pugi::xml_node;

namespace {
// Path segments longer than this are not looked up; find_path stops and returns the element
// reached so far.
constexpr std::size_t MAX_SEGMENT = 253;
// dump_element indents at most this many levels, which is 80 spaces.
constexpr int MAX_INDENT_LEVELS = 20;
constexpr std::size_t MAX_ALIGN = 250;
// Deeper documents are refused, so that the recursive walks over them (dumps, callers) stay
// within the stack.
constexpr int MAX_DEPTH = 500;

// Entities and CDATA are resolved, line ends become LF; attribute values keep their tabs and
// line feeds as written; comments, declarations and processing instructions are dropped.
constexpr unsigned PARSE_OPTIONS = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol;

xml_node wrap(const Txml_node* node) {
    // pugixml handles take non-const pointers. A null pointer gives an empty handle, and unwrap of
    // an empty handle gives null again, which carries null-in, null-out through every helper.
    return xml_node(const_cast<Txml_node*>(node));
}

Txml_node* unwrap(xml_node node) {
    return node.internal_object();
}

bool is_element_node(xml_node node) {
    return node.type() == pugi::node_element;
}

Txml_node* element_or_next(xml_node node) {
    // Starts with node itself and skips text, CDATA and other non-element siblings; gives null
    // when the siblings run out.
    while (node && !is_element_node(node))
        node = node.next_sibling();
    return unwrap(node);
}

Txml_node* element_or_next(xml_node node, const char* name) {
    // The name match is exact and case-sensitive.
    while (node && !(is_element_node(node) && std::strcmp(node.name(), name) == 0))
        node = node.next_sibling();
    return unwrap(node);
}

xml_node first_text_child(xml_node node) {
    // Takes the first PCDATA or CDATA child anywhere among the children, even one after child
    // elements.
    for (xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) return child;
    return {};
}

// Walks the tree without recursion; false when an element lies deeper than the limit.
bool within_depth(xml_node top, int limit) {
    // Depth is the level of node below top, so top's children are at 1. Each step goes down to a
    // first child, or else to the next sibling, climbing through parents until one has a sibling.
    // Reaching top again ends the walk, and a childless top passes.
    int depth = 1;
    xml_node node = top.first_child();
    while (node) {
        if (depth > limit) return false;
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        while (!node.next_sibling()) {
            node = node.parent();
            --depth;
            if (node == top) return true;
        }
        node = node.next_sibling();
    }
    return true;
}
// Where the lines of each whole document loaded from text start, so that an element can name its
// line (the parser keeps only offsets). Documents may be loaded on several threads.
struct Tline_starts {
    // Guards of_document; parse, forget_lines and element_line each take it.
    std::mutex mutex;
    // Keyed by the document node and pointing at that myXMLdocument's own line_starts, so the
    // entry must be erased before the vector changes or dies.
    std::map<const void*, const std::vector<std::size_t>*> of_document;
};

Tline_starts& line_registry() {
    // A function-local static, built once on first use; its initialisation is thread-safe since
    // C++11.
    static Tline_starts registry;
    return registry;
}

const void* document_key(const xml_document& doc) {
    // The document node of the tree. element.root() returns this same node, which is how
    // element_line finds the entry.
    return doc.internal_object();
}

int line_at(const std::vector<std::size_t>& starts, std::size_t offset) {
    return static_cast<int>(std::upper_bound(starts.begin(), starts.end(), offset) -
                            starts.begin());
}
} // namespace

myXMLdocument::myXMLdocument(const char* root_name) : doc(std::make_unique<xml_document>()) {
    // Without a name, the document has no root until a load.
    if (root_name) root_element = unwrap(doc->append_child(root_name));
}

myXMLdocument::~myXMLdocument() {
    // Removes the registry entry, which would otherwise point at this object's destroyed vector.
    forget_lines();
}

void myXMLdocument::forget_lines() {
    // An empty vector means nothing was registered, so the lock is skipped.
    if (line_starts.empty()) return;
    Tline_starts& registry = line_registry();
    const std::lock_guard lock(registry.mutex);
    registry.of_document.erase(document_key(*doc));
    line_starts.clear();
}

Txml_node* myXMLdocument::parse(const char* text, std::size_t size, unsigned options,
                                int outer_depth) {
    root_element = nullptr;
    error = "";
    failed_line = 0;
    // Drops the old line table before reset frees the nodes it describes.
    forget_lines();
    doc->reset();
    // The document ends at a zero byte, as a text in memory would.
    if (text) {
        if (const void* zero = std::memchr(text, 0, size))
            size = static_cast<std::size_t>(static_cast<const char*>(zero) - text);
    }
    if (!text || size == 0) {
        error = "empty document";
        return nullptr;
    }
    const pugi::xml_parse_result result =
        doc->load_buffer(text, size, options, pugi::encoding_utf8);
    if (!result) {
        error = result.description();
        // The failing line is the count of LF bytes before the parser's offset, plus one; the
        // offset is clamped to size first.
        const auto end = text + std::min(size, static_cast<std::size_t>(result.offset));
        failed_line = static_cast<int>(std::count(text, end, '\n')) + 1;
        // No partial tree survives a failed parse.
        doc->reset();
        return nullptr;
    }
    // A fragment cut from outer_depth levels down gets that many fewer levels, so the combined
    // depth stays within MAX_DEPTH.
    if (!within_depth(*doc, MAX_DEPTH - outer_depth)) {
        error = "elements nested too deep";
        doc->reset();
        return nullptr;
    }
    Txml_node* first = element_or_next(doc->first_child());
    // Text that parses but holds no element sets the error and returns null, yet the tree is kept.
    if (!first) error = "no element";
    // Fragments get no line table, so element_line gives 0 for their elements.
    if (first && (options & pugi::parse_fragment) == 0) {
        line_starts.push_back(0);
        for (const char* p = text;
             (p = static_cast<const char*>(std::memchr(p, '\n', size - (p - text)))) != nullptr;)
            line_starts.push_back(static_cast<std::size_t>(++p - text));
        Tline_starts& registry = line_registry();
        const std::lock_guard lock(registry.mutex);
        // The entry points at the member vector; forget_lines removes it on the next parse and on
        // destruction.
        registry.of_document[document_key(*doc)] = &line_starts;
    }
    return first;
}

Txml_node* myXMLdocument::load_file(const char* path) {
    root_element = nullptr;
    error = "";
    if (!path) return nullptr;
    // Only regular files: a directory or a device has no size to read.
    struct stat info {};
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
        doc->reset();
        error = "not a readable file";
        return nullptr;
    }
    // Checked before allocating, because the whole file is read into one string.
    if (info.st_size > XML_FILE_MAX) {
        doc->reset();
        error = "larger than 67108864 bytes";
        return nullptr;
    }
    // Ties the size written in the error text to XML_FILE_MAX.
    static_assert(XML_FILE_MAX == 67108864);
    // Once the file has opened, fclose runs on every return path.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    // A short read, such as a file that shrank after stat, counts as a failure.
    if (!file || std::fread(text.data(), 1, text.size(), file.get()) != text.size()) {
        doc->reset();
        error = "cannot read the file";
        return nullptr;
    }
    return load_text(text.data(), text.size());
}

Txml_node* myXMLdocument::load_text(const char* text) {
    // A null text reaches parse with size 0 and reports "empty document".
    return load_text(text, text ? std::strlen(text) : 0);
}

Txml_node* myXMLdocument::load_text(const char* text, std::size_t size) {
    root_element = parse(text, size, PARSE_OPTIONS, 0);
    return root_element;
}

Txml_node* myXMLdocument::load_fragment(const char* text, std::size_t size, int outer_depth) {
    root_element = parse(text, size, PARSE_OPTIONS | pugi::parse_fragment, outer_depth);
    return root_element;
}

const char* myXMLdocument::error_text() const {
    return error;
}

int myXMLdocument::error_line() const {
    return failed_line;
}

std::string xml_load_problem(const myXMLdocument& document) {
    const std::string text = document.error_text();
    // With no parser text, gives "" after a successful load and a generic message otherwise; a
    // null path, for one, sets no error text.
    if (text.empty()) return document.root() ? "" : "not a readable file with an element";
    const int line = document.error_line();
    return line > 0 ? text + " (line " + std::to_string(line) + ")" : text;
}

void myXMLdocument::add_declaration() {
    // Prepended so that it stands before the root. save_file and print pass format_no_declaration,
    // so pugixml adds no declaration of its own.
    xml_node declaration = doc->prepend_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
}

bool myXMLdocument::save_file(const char* path) const {
    if (!path) return false;
    return doc->save_file(path, "    ", pugi::format_default | pugi::format_no_declaration,
                          pugi::encoding_utf8);
}

void myXMLdocument::print(Tmy_string& out, bool compact) const {
    struct Tto_string : pugi::xml_writer {
        std::string text;
        void write(const void* data, std::size_t size) override {
            text.append(static_cast<const char*>(data), size);
        }
    } writer;
    // format_raw writes without indentation or line breaks; the default form indents by four
    // spaces.
    doc->save(writer, "    ",
              (compact ? pugi::format_raw : pugi::format_default) | pugi::format_no_declaration,
              pugi::encoding_utf8);
    out.reset_text();
    out.append(writer.text.c_str());
}

Txml_node* find_path(const myXMLdocument* document, const char* path) {
    if (!document) return nullptr;
    return find_path(document->root(), path);
}

Txml_node* find_path(Txml_node* start, const char* path) {
    // Only absolute paths are accepted. "/" alone, or "///", skips every segment and returns
    // start.
    if (!start || !path || path[0] != '/') return nullptr;
    Txml_node* node = start;
    const char* p = path;
    while (*p) {
        while (*p == '/')
            ++p;
        if (!*p) break;
        const char* end = p;
        while (*end && *end != '/')
            ++end;
        const auto length = static_cast<std::size_t>(end - p);
        if (length > MAX_SEGMENT) return node; // too long: the element reached so far
        const std::string segment(p, length);
        // Only the first child with the segment's name is followed, with no backtracking. If the
        // first A has no B, "/A/B" gives null even when a later A has one.
        node = element_or_next(wrap(node).first_child(), segment.c_str());
        if (!node) return nullptr;
        p = end;
    }
    return node;
}

Txml_node* first_child_element(Txml_node* node) {
    return node ? element_or_next(wrap(node).first_child()) : nullptr;
}

Txml_node* first_child_element(Txml_node* node, const char* name) {
    return node && name ? element_or_next(wrap(node).first_child(), name) : nullptr;
}

Txml_node* next_sibling_element(Txml_node* node) {
    return node ? element_or_next(wrap(node).next_sibling()) : nullptr;
}

Txml_node* find_next_element(Txml_node* node, const char* name) {
    return node && name ? element_or_next(wrap(node).next_sibling(), name) : nullptr;
}

bool is_element(const Txml_node* node, const char* name) {
    return node && name && std::strcmp(wrap(node).name(), name) == 0;
}

const char* element_name(const Txml_node* node) {
    return node ? wrap(node).name() : nullptr;
}

int element_line(const Txml_node* node) {
    if (!node) return 0;
    const xml_node element = wrap(node);
    const std::ptrdiff_t offset = element.offset_debug();
    // offset_debug is negative when pugixml holds no offset for the node.
    if (offset < 0) return 0;
    Tline_starts& registry = line_registry();
    const std::lock_guard lock(registry.mutex);
    // The lookup and the line search both stay under the lock, because another thread may erase or
    // replace entries meanwhile.
    const auto found = registry.of_document.find(element.root().internal_object());
    return found == registry.of_document.end()
               ? 0
               : line_at(*found->second, static_cast<std::size_t>(offset));
}

const char* element_text(const Txml_node* node, bool empty_if_none) {
    if (node) {
        // Only the first text child counts, so text after a child element is not included; the
        // document owns the returned pointer.
        if (const xml_node text = first_text_child(wrap(node))) return text.value();
    }
    return empty_if_none ? "" : nullptr;
}

Txml_node* parent_element(Txml_node* node) {
    if (!node) return nullptr;
    const xml_node parent = wrap(node).parent();
    // The root element's parent is the document node, which is not an element, so the root gives
    // null.
    return is_element_node(parent) ? unwrap(parent) : nullptr;
}

const char* attribute(const Txml_node* node, const char* name) {
    if (!node || !name) return nullptr;
    const xml_attribute found = wrap(node).attribute(name);
    return found ? found.value() : nullptr;
}

const char* attribute_text(const Txml_node* node, const char* name) {
    const char* value = attribute(node, name);
    return value ? value : "";
}

std::int32_t attribute_int(const Txml_node* node, const char* name) {
    std::int32_t value = 0;
    // Gives 0 when the attribute is absent. parse_int's result is not checked, so value is
    // whatever parse_int leaves in it.
    if (const char* text = attribute(node, name)) parse_int(text, value);
    return value;
}

std::uint32_t attribute_uint(const Txml_node* node, const char* name) {
    std::uint32_t value = 0;
    if (const char* text = attribute(node, name)) parse_uint(text, value);
    return value;
}

bool attribute_equals(const Txml_node* node, const char* name, const char* text) {
    const char* value = attribute(node, name);
    // The value comparison ignores ASCII case; the attribute name is looked up as given.
    return value && text && equals_nocase(value, text);
}

bool read_attribute(const Txml_node* node, const char* name, int kind, void* out, std::size_t size,
                    const char* trace_prefix) {
    if (!out) return false;
    // A text destination is emptied even when the attribute turns out to be missing.
    if (kind == CONVERT_TEXT && size > 0) static_cast<char*>(out)[0] = 0;
    const char* value = attribute(node, name);
    if (!value) return false;
    // Convert into a copy so that a failed read leaves the destination as it was.
    switch (kind) {
    case CONVERT_INT: {
        std::int32_t v = 0;
        // convert_value returns true on failure, and out receives v in both cases.
        const bool failed = convert_value(value, &v, kind, size);
        // The value parsed so far is kept even when the text goes on with other characters.
        *static_cast<std::int32_t*>(out) = v;
        if (failed) return false;
        if (trace_prefix) log_printf("%s %s %s=\"%d\"", trace_prefix, "", name, v);
        return true;
    }
    case CONVERT_UINT: {
        std::uint32_t v = 0;
        const bool failed = convert_value(value, &v, kind, size);
        *static_cast<std::uint32_t*>(out) = v;
        if (failed) return false;
        if (trace_prefix) log_printf("%s %s %s=\"%u\"", trace_prefix, "", name, v);
        return true;
    }
    case CONVERT_DOUBLE: {
        double v = 0;
        const bool failed = convert_value(value, &v, kind, size);
        *static_cast<double*>(out) = v;
        if (failed) return false;
        if (trace_prefix) log_printf("%s %s %s=\"%f\"", trace_prefix, "", name, v);
        return true;
    }
    case CONVERT_TEXT:
    case CONVERT_STRING: {
        // The text kinds convert straight into out, with size as the limit.
        if (convert_value(value, out, kind, size)) return false;
        if (trace_prefix) log_printf("%s %s %s=\"%s\"", trace_prefix, "", name, value);
        return true;
    }
    default:
        return false;
    }
}

bool read_attribute_if(const Txml_node* node, const char* element, const char* name, int kind,
                       void* out, std::size_t size, const char* trace_prefix) {
    // Unlike is_element, this compares the element name without regard to case.
    if (!node || !element || !equals_nocase(wrap(node).name(), element)) return false;
    return read_attribute(node, name, kind, out, size, trace_prefix);
}

namespace {
xml_attribute wrap(const Txml_attribute* attr) {
    return xml_attribute(const_cast<Txml_attribute*>(attr));
}

void store_attribute(Txml_node* element, const char* name, const char* value) {
    xml_node node = wrap(element);
    xml_attribute found = node.attribute(name);
    // Reusing an existing attribute keeps names unique and in their place; a new attribute goes
    // last.
    if (!found) found = node.append_attribute(name);
    found.set_value(value);
}
} // namespace

const Txml_attribute* first_attribute(const Txml_node* node) {
    return node ? wrap(node).first_attribute().internal_object() : nullptr;
}

const Txml_attribute* next_attribute(const Txml_attribute* attr) {
    // internal_object of an empty handle is null, which ends the iteration.
    return attr ? wrap(attr).next_attribute().internal_object() : nullptr;
}

const char* attribute_name(const Txml_attribute* attr) {
    return attr ? wrap(attr).name() : nullptr;
}

const char* attribute_value(const Txml_attribute* attr) {
    return attr ? wrap(attr).value() : nullptr;
}

Txml_node* new_element(Txml_node* parent, const char* name) {
    if (!parent || !name) return nullptr;
    return unwrap(wrap(parent).append_child(name));
}

void set_attribute_int(Txml_node* element, const char* name, std::int32_t value) {
    if (!element || !name) return;
    Tmy_string text;
    text.printf("%d", value);
    store_attribute(element, name, text.c_str());
}

void set_attribute_uint(Txml_node* element, const char* name, std::uint32_t value) {
    if (!element || !name) return;
    Tmy_string text;
    text.printf("%u", value);
    store_attribute(element, name, text.c_str());
}

void set_attribute(Txml_node* element, const char* name, const char* value) {
    if (element && name && value) store_attribute(element, name, value);
}

void set_element_text(Txml_node* element, const char* text) {
    if (!element || !text) return;
    xml_node node = wrap(element);
    xml_node first = node.first_child();
    // A PCDATA first child is overwritten. Otherwise (CDATA, an element, or no child) a new PCDATA
    // child goes in front, so element_text finds it first.
    if (first.type() != pugi::node_pcdata) first = node.prepend_child(pugi::node_pcdata);
    first.set_value(text);
}

void dump_element(const Txml_node* node, int depth, int levels) {
    if (!node) return;
    // Four spaces per level, with a negative depth treated as 0 and deeper levels capped.
    const std::string indent(
        4 * static_cast<std::size_t>(depth < 0 ? 0 : std::min(depth, MAX_INDENT_LEVELS)), ' ');
    const xml_node element = wrap(node);
    const char* name = element.name();
    // Attribute lines after the first get the indent, one space for "<" and the name's width, so
    // they line up under the first attribute.
    const std::string align(std::min(std::strlen(name), MAX_ALIGN), ' ');

    Tmy_string attributes;
    for (xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        if (a != element.first_attribute()) {
            attributes.append_printf("\r\n%s %s", indent.c_str(), align.c_str());
        }
        Tmy_string value;
        value.append_xml_escaped(a.value());
        attributes.append_printf(" %s=\"%s\"", a.name(), value.c_str());
    }

    const xml_node text = first_text_child(element);
    Txml_node* child = first_child_element(const_cast<Txml_node*>(node));
    // Self-closing when there is no text and children are not to be shown; text alone still opens
    // the element.
    const bool open = text || (levels != 0 && child);
    if (open) {
        log_printf("%s<%s%s >", indent.c_str(), name, attributes.c_str());
    } else {
        log_printf("%s<%s%s/>", indent.c_str(), name, attributes.c_str());
        return;
    }
    if (text) {
        Tmy_string value;
        value.append_xml_escaped(text.value());
        log_printf("%s%s", indent.c_str(), value.c_str());
    }
    if (levels != 0) {
        // Negative levels stay -1, meaning all; positive ones count down, so levels 1 shows the
        // children without their own children.
        const int below = levels < 0 ? -1 : levels - 1;
        for (; child; child = next_sibling_element(child))
            dump_element(child, depth + 1, below);
    }
    log_printf("%s</%s>", indent.c_str(), name);
}
