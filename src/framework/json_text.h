// Text as a JSON string literal, quotes included: the one escaping rule of every JSON output.
#pragma once

#include <string>
#include <string_view>

std::string json_string(std::string_view text);
