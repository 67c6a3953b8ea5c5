/*
 * Implements the file helpers the station tests share: listing a scratch folder by name prefix,
 * reading and writing whole files in binary, and splitting text into lines.
 */
#include "station_test_support.h"

#include "framework/log.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

std::vector<fs::path> Tscratch_dir::files(std::string_view prefix, std::string_view sub) const {
    std::vector<fs::path> out;
    const fs::path folder = sub.empty() ? fs::path(dir) : dir / sub;
    // The error_code overload turns a missing folder into an empty list instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Splits on '\n' only, and a final newline adds no empty line. For example, "a\n\nb\n" gives {"a",
// "", "b"}, and empty text gives no lines.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            break;
        }
        out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}
