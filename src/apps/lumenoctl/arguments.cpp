// The one argument parser of lumenoctl and its number and variable arguments.
#include "commands.h"

#include "framework/number_helpers.h"
#include "link/station_variables.h"
#include "station/download_manager.h"

#include <algorithm>
#include <cctype>

namespace {

bool listed(const std::vector<std::string_view>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

} // namespace

Targuments::Targuments(const std::vector<std::string>& words, std::vector<std::string_view> flags,
                       std::vector<std::string_view> valued, bool options_first) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // A word counts as an option only when it starts with -- and has more after it, so a bare
        // -- or a single-dash word goes to the positional branches. Every option must be listed in
        // flags or valued, and anything else throws.
        if (w.size() > 2 && w.rfind("--", 0) == 0) {
            if (listed(flags, w)) {
                flags_seen.push_back(w);
            } else if (listed(valued, w)) {
                // A valued option takes the next word whatever that word looks like, so --setup
                // --json makes --json the setup path. The ++i then skips that word.
                if (i + 1 >= words.size()) throw Tusage_error{w + " needs a value"};
                given.emplace_back(w, words[++i]);
            } else {
                throw Tusage_error{"unknown option " + w};
            }
        } else if (options_first) {
            // With options_first, the first non-option word and every word after it go to rest
            // untouched, options among them.
            rest.assign(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
            return;
        } else {
            positional.push_back(w);
        }
    }
}

bool Targuments::flag(std::string_view name) const {
    return std::find(flags_seen.begin(), flags_seen.end(), name) != flags_seen.end();
}

const std::string* Targuments::value(std::string_view name) const {
    const std::string* found = nullptr;
    // The loop keeps going after a match, so a repeated option yields its last value: --jobs 2
    // --jobs 8 gives 8.
    for (const auto& [n, v] : given)
        if (n == name) found = &v;
    return found;
}

void Targuments::expect_positional(std::size_t n, std::string_view synopsis) const {
    if (positional.size() != n) throw Tusage_error{"usage: " + std::string(synopsis)};
}

std::uint32_t number_arg(std::string_view what, std::string_view text, std::uint32_t max) {
    const auto value = parse_whole_number(text);
    if (!value || *value > max) {
        throw Tusage_error{std::string(what) + " must be a number from 0 to " +
                           std::to_string(max) + ", not \"" + std::string(text) + "\""};
    }
    return *value;
}

std::uint8_t variable_arg(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A name matches without regard to case, and only for variables the operator may set. Any
    // other text must be a number from 0 to 255.
    if (const auto* variable = station_variables::find(std::string_view(upper));
        variable && variable->operator_settable)
        return variable->number;
    return static_cast<std::uint8_t>(number_arg("VAR", text, 255));
}

Tdownload_protocol protocol_arg(std::string_view text) {
    const auto protocol = download_protocol_named(text);
    // The found protocol's name must equal the text exactly, so only that spelling passes even
    // where the lookup accepts another.
    if (!protocol || text != download_protocol_name(*protocol))
        throw Tusage_error{"--protocol is btp, slow_btp or fast_btp"};
    return *protocol;
}

std::vector<std::string> words_of(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}
