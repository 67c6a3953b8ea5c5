/*
 * Builds the paths of the temporary download file, the download result file and the getstatus
 * report, and writes the last two through Tatomic_file. The result and report names are formatted
 * from the station id and the timestamp's calendar fields, then joined to their folder. A result
 * file gets the header line from download_header_line, then the temporary file's bytes copied in
 * 4096-byte pieces, and is committed last. A report is started by open_status_file, which writes
 * the prologue and opening tag; the caller then appends its lines to the stream, and
 * finish_status_file adds the closing tag and commits.
 */
#include "station/module_files.h"

#include "framework/atomic_file.h"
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

// The system's limit for a whole path, terminator included (PATH_MAX).
constexpr std::size_t PATH_MAX_CHARS = 4096;

// Joins folder and name in a buffer sized for both plus three bytes. When join_path returns 0, the
// bare name is returned, so the file is then looked up relative to the working directory.
std::string joined(std::string_view folder, const std::string& name) {
    const std::string dir(folder);
    std::vector<char> buf(dir.size() + name.size() + 3);
    if (join_path(buf.data(), buf.size(), dir.c_str(), name.c_str()) == 0) return name;
    return std::string(buf.data());
}

// The timestamp is split into calendar fields in PC standard time, and the format receives the
// station id followed by year, month, day, hour, minute and second. With station id 42, "%08u"
// gives "00000042".
std::string dated_name(const char* format, std::uint32_t station_id, std::uint32_t timestamp) {
    const time_fields f = fields_from_seconds(timestamp, time_mode::pc_standard);
    Tmy_string s;
    s.printf(format, station_id, f.year, f.month, f.day, f.hour, f.minute, f.second);
    return s.str();
}

} // namespace

// The port text becomes part of a file name, so the characters that could start a folder or a
// drive are replaced. For example, "/dev/ttyS0" gives "tmp_dev_ttyS0.bin" and "COM3" gives
// "tmpCOM3.bin".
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

// The result of make_path is not looked at; only opening the file decides the result. The handle
// closes when the function returns, which leaves the file empty.
bool create_temporary_file(std::string_view folder, const std::string& path) {
    if (!folder.empty()) make_path(std::string(folder).c_str());
    Tfile_handle f(open_for_writing(path.c_str()));
    return f != nullptr;
}

// The next address is computed in unsigned arithmetic and then turned back into a signed 32-bit
// value. For example, start 1000 and size 24 give next_download_address="1024".
std::string download_header_line(const Tdownload_header& h) {
    Tmy_string s;
    // The station id is unsigned: ids above 2^31 must not come out negative.
    s.printf("<DOWNLOAD timestamp=\"%u\" station_id=\"%u\" download_address=\"%d\" "
             "download_size=\"%d\"",
             h.timestamp, h.station_id, h.download_start, h.download_size);
    s.append_printf(" status=\"%s\"", h.status.c_str());
    s.append_printf(
        " next_download_address=\"%d\"/>",
        static_cast<std::int32_t>(static_cast<std::uint32_t>(h.download_start) + h.download_size));
    return s.str();
}

Tfailure write_result_file(std::string& result_path, const std::string& tmp_path,
                           const Tdownload_header& header) {
    // Logs the failure. The returned text is the file layer's reason when there is one, otherwise
    // the action followed by the path.
    auto fail = [&](const char* what, const std::string& path, const std::string& why) {
        log_printf("ERROR : %s \"%s\"%s%s%s", what, path.c_str(), why.empty() ? "" : " (",
                   why.c_str(), why.empty() ? "" : ")");
        // The reasons of the file layer name the file already.
        return Tfailure{
            Tfailure_kind::other, why.empty() ? std::string(what) + " " + path : why, {}};
    };
    // Without the temporary file no result file is made: an empty one would pass for a download.
    Tfile_handle tmp(std::fopen(tmp_path.c_str(), "rb"));
    // The temporary file is opened before anything is created under the result name.
    if (tmp == nullptr) return fail("unable to read temporary download file", tmp_path, "");
    // The result's folder is the text before the last '/', or "." when there is none. Left-over
    // "download_" temporaries are removed from that folder.
    const auto slash = result_path.find_last_of('/');
    remove_stale_temporaries(slash == std::string::npos ? "." : result_path.substr(0, slash),
                             "download_");
    Tatomic_file out(result_path, Tatomic_file::Texisting::keep_suffix);
    // The length check comes after the Tatomic_file is constructed but before open, so an
    // over-long path is never opened.
    if (result_path.size() >= PATH_MAX_CHARS)
        return fail("unable to create result file", result_path,
                    "the path of the result file is too long");
    if (!out.open()) return fail("unable to create result file", result_path, out.error());
    const std::string line = download_header_line(header);
    std::fwrite(line.data(), 1, line.size(), out.stream());
    std::array<char, 4096> piece{};
    // The copy stops at the end of the temporary file or at the first short write.
    for (;;) {
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), tmp.get());
        if (got == 0) break;
        if (std::fwrite(piece.data(), 1, got, out.stream()) != got) break;
    }
    // A read error stops the loop the same way the end of the file does, so ferror tells the two
    // apart and a partial copy is not committed.
    if (std::ferror(tmp.get()) != 0)
        return fail("unable to read temporary download file", tmp_path, "");
    if (!out.commit()) return fail("unable to write result file", result_path, out.error());
    // Because of keep_suffix, the committed name can differ from the requested one (for example
    // "_1" added), so the caller gets the final name back.
    result_path = out.path();
    return {};
}

std::unique_ptr<Tatomic_file> open_status_file(std::string_view log_path, std::uint32_t station_id,
                                               std::uint32_t timestamp, Tfailure& failure) {
    // The folder is created first; an Tatomic_file open failure leaves failure holding its error
    // text and returns null.
    make_path(std::string(log_path).c_str());
    auto f = std::make_unique<Tatomic_file>(status_file_path(log_path, station_id, timestamp),
                                            Tatomic_file::Texisting::keep_suffix);
    if (!f->open()) {
        failure = {Tfailure_kind::other, f->error(), {}};
        return nullptr;
    }
    // The opening tag carries the timestamp twice: as raw seconds and as calendar fields in PC
    // standard time.
    const time_fields t = fields_from_seconds(timestamp, time_mode::pc_standard);
    Tmy_string s;
    s.printf("<?xml version='1.0' encoding='utf-8' ?>\n");
    s.append_printf("<GET_STATUS timestamp=\"%u\" year=\"%04d\" month=\"%02d\" day=\"%02d\" "
                    "hour=\"%02d\" minute=\"%02d\" seconds=\"%02d\" station_id=\"%u\">\n",
                    timestamp, t.year, t.month, t.day, t.hour, t.minute, t.second, station_id);
    std::fputs(s.c_str(), f->stream());
    // The file is returned still open. Lines are appended to its stream until finish_status_file
    // closes the tag and commits.
    return f;
}

Tfailure finish_status_file(Tatomic_file& file) {
    // The closing tag is written before commit, so a committed report always ends with it.
    std::fputs("</GET_STATUS>\n", file.stream());
    if (file.commit()) return {};
    return {Tfailure_kind::other, file.error(), {}};
}

} // namespace module_files
