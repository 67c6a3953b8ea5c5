#include "framework/xml.h"

#include "framework/log.h"
#include "framework/number_helpers.h"
#include "framework/option_helpers.h"
#include "framework/text_helpers.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <tinyxml2.h>

using tinyxml2::XMLAttribute;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

namespace {
constexpr std::size_t MAX_SEGMENT = 253;
constexpr int MAX_INDENT_LEVELS = 20;
constexpr std::size_t MAX_ALIGN = 250;

const tinyxml2::XMLText* first_text_child(const XMLElement* node) {
    if (!node) return nullptr;
    for (const XMLNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        if (const auto* text = child->ToText()) return text;
    }
    return nullptr;
}
} // namespace

myXMLdocument::myXMLdocument(const char* root_name) : doc(std::make_unique<XMLDocument>()) {
    if (root_name) {
        root_element = doc->NewElement(root_name);
        doc->InsertEndChild(root_element);
    }
}

myXMLdocument::~myXMLdocument() = default;

Txml_node* myXMLdocument::load_file(const char* path) {
    root_element = nullptr;
    if (!path) return nullptr;
    doc->ClearError();
    // Only regular files: a directory or a device would confuse the size-based reader.
    struct stat info {};
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
        doc->Clear();
        return nullptr;
    }
    if (doc->LoadFile(path) != tinyxml2::XML_SUCCESS) return nullptr;
    root_element = doc->FirstChildElement();
    return root_element;
}

Txml_node* myXMLdocument::load_text(const char* text) {
    return load_text(text, text ? std::strlen(text) : 0);
}

Txml_node* myXMLdocument::load_text(const char* text, std::size_t size) {
    root_element = nullptr;
    doc->ClearError();
    if (!text || size == 0) {
        doc->Clear();
        return nullptr;
    }
    if (doc->Parse(text, size) != tinyxml2::XML_SUCCESS) return nullptr;
    root_element = doc->FirstChildElement();
    return root_element;
}

const char* myXMLdocument::error_text() const {
    if (!doc->Error()) return "";
    const char* text = doc->ErrorStr();
    return text ? text : "";
}

int myXMLdocument::error_line() const {
    return doc->Error() ? doc->ErrorLineNum() : 0;
}

std::string xml_load_problem(const myXMLdocument& document) {
    const std::string text = document.error_text();
    if (text.empty()) return document.root() ? "" : "not a readable file with an element";
    const int line = document.error_line();
    return line > 0 ? text + " (line " + std::to_string(line) + ")" : text;
}

void myXMLdocument::add_declaration() {
    doc->InsertFirstChild(doc->NewDeclaration());
}

bool myXMLdocument::save_file(const char* path) const {
    if (!path) return false;
    return doc->SaveFile(path) == tinyxml2::XML_SUCCESS;
}

void myXMLdocument::print(Tmy_string& out, bool compact) const {
    tinyxml2::XMLPrinter printer(nullptr, compact);
    doc->Print(&printer);
    out.reset_text();
    out.append(printer.CStr());
}

Txml_node* find_path(const myXMLdocument* document, const char* path) {
    if (!document) return nullptr;
    return find_path(document->root(), path);
}

Txml_node* find_path(Txml_node* start, const char* path) {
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
        node = node->FirstChildElement(segment.c_str());
        if (!node) return nullptr;
        p = end;
    }
    return node;
}

Txml_node* first_child_element(Txml_node* node) {
    return node ? node->FirstChildElement() : nullptr;
}

Txml_node* first_child_element(Txml_node* node, const char* name) {
    return node && name ? node->FirstChildElement(name) : nullptr;
}

Txml_node* next_sibling_element(Txml_node* node) {
    return node ? node->NextSiblingElement() : nullptr;
}

Txml_node* find_next_element(Txml_node* node, const char* name) {
    return node && name ? node->NextSiblingElement(name) : nullptr;
}

bool is_element(const Txml_node* node, const char* name) {
    return node && name && node->Name() && std::strcmp(node->Name(), name) == 0;
}

const char* element_name(const Txml_node* node) {
    return node ? node->Name() : nullptr;
}

int element_line(const Txml_node* node) {
    return node ? node->GetLineNum() : 0;
}

const char* element_text(const Txml_node* node, bool empty_if_none) {
    const auto* text = first_text_child(node);
    if (text && text->Value()) return text->Value();
    return empty_if_none ? "" : nullptr;
}

Txml_node* parent_element(Txml_node* node) {
    if (!node || !node->Parent()) return nullptr;
    return node->Parent()->ToElement();
}

int element_line(const Txml_node* node) {
    return node ? node->GetLineNum() : 0;
}

const char* attribute(const Txml_node* node, const char* name) {
    return node && name ? node->Attribute(name) : nullptr;
}

const char* attribute_text(const Txml_node* node, const char* name) {
    const char* value = attribute(node, name);
    return value ? value : "";
}

std::int32_t attribute_int(const Txml_node* node, const char* name) {
    std::int32_t value = 0;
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
    return value && text && equals_nocase(value, text);
}

bool read_attribute(const Txml_node* node, const char* name, int kind, void* out, std::size_t size,
                    const char* trace_prefix) {
    if (!out) return false;
    if (kind == CONVERT_TEXT && size > 0) static_cast<char*>(out)[0] = 0;
    const char* value = attribute(node, name);
    if (!value) return false;
    // Convert into a copy so that a failed read leaves the destination as it was.
    switch (kind) {
    case CONVERT_INT: {
        std::int32_t v = 0;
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
    if (!node || !equals_nocase(node->Name(), element)) return false;
    return read_attribute(node, name, kind, out, size, trace_prefix);
}

const Txml_attribute* first_attribute(const Txml_node* node) {
    return node ? node->FirstAttribute() : nullptr;
}

const Txml_attribute* next_attribute(const Txml_attribute* attr) {
    return attr ? attr->Next() : nullptr;
}

const char* attribute_name(const Txml_attribute* attr) {
    return attr ? attr->Name() : nullptr;
}

const char* attribute_value(const Txml_attribute* attr) {
    return attr ? attr->Value() : nullptr;
}

Txml_node* new_element(Txml_node* parent, const char* name) {
    if (!parent || !name) return nullptr;
    Txml_node* element = parent->GetDocument()->NewElement(name);
    parent->InsertEndChild(element);
    return element;
}

void set_attribute_int(Txml_node* element, const char* name, std::int32_t value) {
    if (!element || !name) return;
    Tmy_string text;
    text.printf("%d", value);
    element->SetAttribute(name, text.c_str());
}

void set_attribute_uint(Txml_node* element, const char* name, std::uint32_t value) {
    if (!element || !name) return;
    Tmy_string text;
    text.printf("%u", value);
    element->SetAttribute(name, text.c_str());
}

void set_attribute(Txml_node* element, const char* name, const char* value) {
    if (element && name && value) element->SetAttribute(name, value);
}

void set_element_text(Txml_node* element, const char* text) {
    if (element && text) element->SetText(text);
}

void dump_element(const Txml_node* node, int depth, int levels) {
    if (!node) return;
    const std::string indent(
        4 * static_cast<std::size_t>(depth < 0 ? 0 : std::min(depth, MAX_INDENT_LEVELS)), ' ');
    const char* name = node->Name() ? node->Name() : "";
    const std::string align(std::min(std::strlen(name), MAX_ALIGN), ' ');

    Tmy_string attributes;
    for (const XMLAttribute* a = node->FirstAttribute(); a; a = a->Next()) {
        if (a != node->FirstAttribute()) {
            attributes.append_printf("\r\n%s %s", indent.c_str(), align.c_str());
        }
        Tmy_string value;
        value.append_xml_escaped(a->Value());
        attributes.append_printf(" %s=\"%s\"", a->Name(), value.c_str());
    }

    const auto* text = first_text_child(node);
    const XMLElement* child = node->FirstChildElement();
    const bool open = text || (levels != 0 && child);
    if (open) {
        log_printf("%s<%s%s >", indent.c_str(), name, attributes.c_str());
    } else {
        log_printf("%s<%s%s/>", indent.c_str(), name, attributes.c_str());
        return;
    }
    if (text) {
        Tmy_string value;
        value.append_xml_escaped(text->Value());
        log_printf("%s%s", indent.c_str(), value.c_str());
    }
    if (levels != 0) {
        const int below = levels < 0 ? -1 : levels - 1;
        for (; child; child = child->NextSiblingElement())
            dump_element(child, depth + 1, below);
    }
    log_printf("%s</%s>", indent.c_str(), name);
}
