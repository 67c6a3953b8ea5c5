/*
 * Splits text into tokens held by unique_ptr, so growing the vector never moves a token and the
 * pointers from token and text stay valid until the next split.
 */
#include "framework/string_tokenizer.h"

#include "framework/number_helpers.h"

void Tstring_tokenizer::split(const char* text, const char* separators) {
    tokens.clear();
    if (!text || !separators) return;
    Tmy_string* open = nullptr;
    for (const char* p = text; *p; ++p) {
        // A separator ends the open token, so the next other character starts a new one.
        if (char_in_set(*p, separators)) {
            open = nullptr;
            continue;
        }
        if (!open) {
            tokens.push_back(std::make_unique<Tmy_string>());
            open = tokens.back().get();
        }
        // Characters are appended one at a time to the open token.
        open->append(p, 1);
    }
}

const Tmy_string* Tstring_tokenizer::token(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return tokens[static_cast<std::size_t>(index)].get();
}

const char* Tstring_tokenizer::text(int index) const {
    const Tmy_string* t = token(index);
    return t ? t->c_str() : "";
}
