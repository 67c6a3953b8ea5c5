#include "station/module_files.h"

#include "framework/log.h"
#include "framework/my_string.h"
#include "framework/os_helpers.h"
#include "framework/text_helpers.h"
#include "framework/time_helpers.h"

#include <algorithm>
#include <array>
#include <vector>

namespace module_files {
namespace {

constexpr std::size_t PATH_MAX_CHARS = 512;

std::string joined(std::string_view folder, const std::string& name) {
    const std::string dir(folder);
    std::vector<char> buf(dir.size() + name.size() + 3);
    if (join_path(buf.data(), buf.size(), dir.c_str(), name.c_str()) == 0) return name;
    return std::string(buf.data());
}

std::string dated_name(const char* format, std::uint32_t station_id, std::uint32_t timestamp) {
    const time_fields f = fields_from_seconds(timestamp, time_mode::pc_standard);
    Tmy_string s;
    s.printf(format, station_id, f.year, f.month, f.day, f.hour, f.minute, f.second);
    return s.str();
}

// Exclusive creation: an existing file is never replaced.
Tfile_handle create_new(const std::string& path, const char* mode) {
    return Tfile_handle(std::fopen(path.c_str(), mode));
}

} // namespace

std::string temporary_file_path(std::string_view path_bin, std::string_view com_port) {
    std::string name = "tmp" + std::string(com_port) + ".bin";
    for (char& c : name)
        if (c == ':' || c == '/' || c == '\\') c = '_';
    return joined(path_bin, name);
}

std::string result_file_path(std::string_view path_bin, std::uint32_t station_id,
                             std::uint32_t timestamp) {
    return joined(path_bin,
                  dated_name("download_%08u_%04d%02d%02d%02d%02d%02d.bin", station_id, timestamp));
}

std::string status_file_path(std::string_view log_path, std::uint32_t station_id,
                             std::uint32_t timestamp) {
    return joined(log_path,
                  dated_name("getstatus_%08u_%04d%02d%02d%02d%02d%02d.xml", station_id, timestamp));
}

bool create_temporary_file(std::string_view folder, const std::string& path) {
    if (!folder.empty()) make_path(std::string(folder).c_str());
    Tfile_handle f(std::fopen(path.c_str(), "wb"));
    return f != nullptr;
}

std::string download_header_line(const Tdownload_header& h) {
    Tmy_string s;
    s.printf("<DOWNLOAD timestamp=\"%u\" station_id=\"%d\" download_address=\"%d\" "
             "download_size=\"%d\"",
             h.timestamp, h.station_id, h.download_start, h.download_size);
    s.append_printf(" status=\"%s\"", h.status.c_str());
    s.append_printf(
        " next_download_address=\"%d\"/>",
        static_cast<std::int32_t>(static_cast<std::uint32_t>(h.download_start) + h.download_size));
    return s.str();
}

bool write_result_file(const std::string& result_path, const std::string& tmp_path,
                       const Tdownload_header& header) {
    // Without the temporary file no result file is made: an empty one would pass for a download.
    Tfile_handle tmp(std::fopen(tmp_path.c_str(), "rb"));
    if (tmp == nullptr) {
        log_printf("ERROR : unable to read temporary download file \"%s\"", tmp_path.c_str());
        return false;
    }
    Tfile_handle out;
    if (result_path.size() < PATH_MAX_CHARS) out = create_new(result_path, "wbx");
    if (out == nullptr) {
        log_printf("ERROR : unable to create result file \"%s\"", result_path.c_str());
        return false;
    }
    const std::string line = download_header_line(header);
    bool ok = std::fwrite(line.data(), 1, line.size(), out.get()) == line.size();
    const long length = file_size(tmp.get());
    std::array<char, 512> piece{};
    long copied = 0;
    while (ok && copied < length) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<long>(length - copied, static_cast<long>(piece.size())));
        const std::size_t got = std::fread(piece.data(), 1, want, tmp.get());
        if (got == 0) break;
        ok = std::fwrite(piece.data(), 1, got, out.get()) == got;
        copied += static_cast<long>(got);
    }
    if (std::fflush(out.get()) != 0) ok = false;
    if (!ok) log_printf("ERROR : unable to write result file \"%s\"", result_path.c_str());
    return ok;
}

Tfile_handle open_status_file(std::string_view log_path, std::uint32_t station_id,
                              std::uint32_t timestamp, std::string& path_out) {
    make_path(std::string(log_path).c_str());
    path_out = status_file_path(log_path, station_id, timestamp);
    Tfile_handle f = create_new(path_out, "wx");
    if (f == nullptr) return f;
    const time_fields t = fields_from_seconds(timestamp, time_mode::pc_standard);
    Tmy_string s;
    s.printf("<?xml version='1.0' encoding='utf-8' ?>\n");
    s.append_printf("<GET_STATUS timestamp=\"%u\" year=\"%04d\" month=\"%02d\" day=\"%02d\" "
                    "hour=\"%02d\" minute=\"%02d\" seconds=\"%02d\" station_id=\"%u\">\n",
                    timestamp, t.year, t.month, t.day, t.hour, t.minute, t.second, station_id);
    std::fputs(s.c_str(), f.get());
    return f;
}

} // namespace module_files
