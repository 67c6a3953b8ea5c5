// Where the children of the DATA element lie in the text of a measurement file, found in one
// pass without building a document. A measurement file is a few large attribute-heavy elements
// per time element; its whole document takes several times the file in memory, so the reader
// parses the text around DATA on its own and the children of DATA a run at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct Tdata_layout {
    struct Tchild {
        std::size_t begin; // the '<' of its start tag
        std::size_t end;   // just after the '>' of its end tag
        bool is_time;      // named "time"
    };
    bool has_data = false;         // the root element has a DATA child (the first one counts)
    std::size_t content_begin = 0; // the content of that DATA element
    std::size_t content_end = 0;
    std::vector<Tchild> children;
    std::string error; // why the text is not well-formed; empty when it was laid out
    // The first zero byte, where a text document ends: the layout stopped there, and the text
    // up to it is to be laid out again. npos when there is none.
    std::size_t zero = std::string_view::npos;
};

// Lays out text: markup (start and end tags with quoted attribute values, comments, CDATA
// sections, processing instructions and declarations) is followed to its end, element depths
// are counted, and the child elements of the root's first DATA child are listed. Names and the
// rest of the syntax are left to the XML parser, which reads the parts.
Tdata_layout lay_out_data(std::string_view text);
