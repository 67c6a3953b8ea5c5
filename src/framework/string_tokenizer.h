// Tstring_tokenizer: splits a text into tokens at any of a set of separator characters. Runs of
// separators give no empty tokens; the end of the text closes the last token and adds nothing.
#pragma once

#include "framework/my_string.h"

#include <memory>
#include <vector>

class Tstring_tokenizer {
public:
    // Deletes the previous tokens; a null text or separator set stops there.
    void split(const char* text, const char* separators);
    int count() const { return static_cast<int>(tokens.size()); }
    // Null past the end.
    const Tmy_string* token(int index) const;
    // The token's text, or "" past the end.
    const char* text(int index) const;

private:
    std::vector<std::unique_ptr<Tmy_string>> tokens;
};
