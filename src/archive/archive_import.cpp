// Imports: measurement files streamed a batch of time elements at a time, downloads as raw
// flash pieces stitched by address with the other pieces of their station, status reports.
// Each import is one transaction.
#include "archive/archived_element.h"
#include "archive/flash_stitching.h"
#include "archive/measures_stream.h"
#include "archive/station_archive.h"

#include "framework/time_helpers.h"
#include "framework/xml.h"
#include "measurement/flash_parser.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace {

// Time elements parsed and written together.
constexpr std::size_t BATCH = 2048;
// A download is the image of a flash memory: far below this.
constexpr std::uintmax_t DOWNLOAD_FILE_MAX = 512u << 20;

// Lets unique_ptr close a FILE, so import_measures closes its file on every way out, throws
// included.
struct Tfile_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using Tfile = std::unique_ptr<std::FILE, Tfile_closer>;

std::int64_t now_seconds() {
    return static_cast<std::int64_t>(now_utc_seconds());
}

// An absolute, normalised path when the filesystem can give one, else the path as given; it is the
// file name stored in download and status rows.
std::string absolute(const std::string& path) {
    std::error_code error;
    const auto full = std::filesystem::absolute(path, error);
    return error ? path : full.lexically_normal().string();
}

// Station, timestamp, flash address and size that a DOWNLOAD tag gives.
struct Tdownload_header {
    std::uint32_t station = 0;
    std::int64_t timestamp = 0, address = 0, size = 0;
};

// Parses only the one tag given; a tag that is not well-formed XML throws.
Tdownload_header header_of(std::string_view tag) {
    myXMLdocument document;
    const std::string text(tag);
    Txml_node* node = document.load_text(text.c_str());
    if (!node) throw Tarchive_error("the DOWNLOAD header is not well-formed");
    Tdownload_header h;
    h.station = attribute_uint(node, "station_id");
    h.timestamp = attribute_uint(node, "timestamp");
    h.address = attribute_int(node, "download_address");
    h.size = attribute_int(node, "download_size");
    return h;
}

// Stores time elements of one station from one source, once each. Elements already archived
// are recognised by their identity before their values are parsed, so that importing a file
// again costs little more than reading it.
class Telement_writer {
public:
    // Loads every provisional element of the station up front, keyed by time, so keep compares new
    // elements with them without a query each.
    Telement_writer(Tsql_connection& connection, std::uint32_t station_id, std::int64_t download,
                    const std::function<void(std::int64_t)>& progress_report)
        : db(connection), station(station_id), download_id(download), progress(progress_report) {
        db.run("SELECT id, t, hash, content FROM element WHERE station = ? AND provisional = 1",
               {std::int64_t{station}}, [&](const Tsql_row& row) {
                   provisional.emplace(row.integer(1), Tprovisional{row.integer(0), row.integer(2),
                                                                    unpacked_content(row.blob(3))});
               });
    }

    // address: of the element in the flash, when it was decoded from raw bytes.
    void add(std::string text, bool may_be_cut, std::optional<std::int64_t> address = {}) {
        // texts and addresses stay index-aligned, and flush pairs them by position.
        texts.push_back(std::move(text));
        addresses.push_back(address);
        // Only the element added last before a flush can be marked possibly cut; an add without
        // may_be_cut clears the mark.
        cut_last = may_be_cut;
        if (texts.size() >= BATCH) flush();
    }

    void flush() {
        if (texts.empty()) return;
        std::vector<Tarchived_element> elements;
        elements.reserve(texts.size());
        std::int64_t first = 0, last = 0;
        // first and last bound the batch's times for the single range query below.
        for (std::size_t i = 0; i < texts.size(); ++i) {
            elements.push_back(identified_element(texts[i]));
            Tarchived_element& e = elements.back();
            e.address = addresses[i];
            // Decoded identities are kept for the writer's whole life, so drop_undecoded can tell
            // which archived elements this decode found again.
            if (e.address) decoded.emplace(e.time, e.hash);
            first = i ? std::min(first, e.time) : e.time;
            last = i ? std::max(last, e.time) : e.time;
        }
        // Only the batch's final element can be provisional, because cut_last reflects the last
        // add alone.
        if (cut_last) elements.back().provisional = true;
        std::set<std::pair<std::int64_t, std::int64_t>> archived;
        // One query over the batch's time range finds the (time, hash) pairs already stored,
        // instead of one query per element.
        db.run("SELECT t, hash FROM element WHERE station = ? AND t >= ? AND t <= ?",
               {std::int64_t{station}, first, last},
               [&](const Tsql_row& row) { archived.emplace(row.integer(0), row.integer(1)); });
        std::vector<std::string_view> new_texts;
        std::vector<Tarchived_element*> new_elements;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            Tarchived_element& e = elements[i];
            // read counts every element seen, archived or not; added counts only rows the insert
            // took.
            read += 1;
            // keep runs only for elements not yet archived, and may delete provisional rows as it
            // goes.
            if (archived.contains({e.time, e.hash}) || !keep(e)) continue;
            new_texts.push_back(texts[i]);
            new_elements.push_back(&e);
        }
        // Cells are parsed only for the new elements.
        fill_cells(new_texts, new_elements);
        std::vector<Tsql_value> rows, cells;
        for (Tarchived_element* e : new_elements) {
            // Eight values per row in the INSERT's column order; a missing address goes in as SQL
            // NULL.
            rows.insert(rows.end(),
                        {std::int64_t{station}, e->time, e->hash, std::int64_t{e->crc ? 1 : 0},
                         std::int64_t{e->provisional ? 1 : 0}, download_id,
                         e->address ? Tsql_value{*e->address} : Tsql_value{},
                         Tsql_blob{packed_content(e->content)}});
            cells.insert(cells.end(),
                         {std::int64_t{station}, e->time, e->hash, Tsql_blob{std::move(e->cells)}});
        }
        // ON CONFLICT DO NOTHING lets a duplicate inside a batch, or from another import, pass
        // without failing; added grows only by rows inserted.
        added += db.insert_rows("INSERT INTO element (station, t, hash, crc, provisional, "
                                "download, address, content)",
                                8, rows, "ON CONFLICT DO NOTHING");
        db.insert_rows("INSERT INTO cell_row (station, t, hash, cells)", 4, cells,
                       "ON CONFLICT DO NOTHING");
        // Cleared after writing, so the next batch starts empty and cut_last applies to it alone.
        texts.clear();
        addresses.clear();
        cut_last = false;
        if (progress) progress(read);
    }

    // The decode of flash [first, end) from a run's start is the truth for that range: elements
    // an earlier decode found there (from a start inside an element, before the piece before it
    // arrived) and this one does not find go.
    void drop_undecoded(std::int64_t first, std::int64_t end) {
        std::vector<Tstale> stale;
        // Every archived element with an address in [first, end) is checked against everything
        // this writer decoded, not just one batch.
        db.run("SELECT id, t, hash FROM element WHERE station = ? AND address >= ? AND address < ?",
               {std::int64_t{station}, first, end}, [&](const Tsql_row& row) {
                   if (!decoded.contains({row.integer(1), row.integer(2)}))
                       stale.push_back({row.integer(0), row.integer(1), row.integer(2)});
               });
        for (const Tstale& s : stale)
            remove(s);
    }

    std::int64_t read = 0, added = 0;

private:
    struct Tprovisional {
        std::int64_t id, hash;
        std::string content;
    };
    struct Tstale {
        std::int64_t id, time, hash;
    };

    // The cell row goes first, then the element by its id; both share station, time and hash.
    void remove(const Tstale& s) {
        db.run("DELETE FROM cell_row WHERE station = ? AND t = ? AND hash = ?",
               {std::int64_t{station}, s.time, s.hash});
        db.run("DELETE FROM element WHERE id = ?", {s.id});
    }

    // A provisional element that e completes goes; a provisional e that an archived element
    // already completes stays out.
    bool keep(const Tarchived_element& e) {
        // Provisional elements of the same time are the candidates; e completes one when its
        // content differs and extends it.
        auto [first, last] = provisional.equal_range(e.time);
        for (auto it = first; it != last;) {
            if (e.content != it->second.content && extends(e.content, it->second.content)) {
                // The removed row is named by its own id and hash; its time equals e's.
                remove({it->second.id, e.time, it->second.hash});
                it = provisional.erase(it);
            } else {
                ++it;
            }
        }
        // A complete element not yet archived is always stored.
        if (!e.provisional) return true;
        bool completed = false;
        // A provisional e is stored only when no archived element of its time already extends its
        // content, so a cut element whose whole version is archived is not stored again.
        db.run("SELECT content FROM element WHERE station = ? AND t = ?",
               {std::int64_t{station}, e.time}, [&](const Tsql_row& row) {
                   completed = completed || extends(unpacked_content(row.blob(0)), e.content);
               });
        return !completed;
    }

    Tsql_connection& db;
    std::uint32_t station;
    std::int64_t download_id;
    const std::function<void(std::int64_t)>& progress;
    std::vector<std::string> texts;
    std::vector<std::optional<std::int64_t>> addresses;
    std::set<std::pair<std::int64_t, std::int64_t>> decoded; // (time, hash) from raw bytes
    bool cut_last = false;
    std::multimap<std::int64_t, Tprovisional> provisional;
};

// The row of a download (new or already there).
std::int64_t download_row(Tsql_connection& db, const std::string& kind, const std::string& file,
                          const Tdownload_header& h, std::int64_t held) {
    // Insert or find: RETURNING gives an id only for a new row; on conflict the existing row is
    // looked up by station, kind, time, address and size, and its held and imported stay as first
    // written.
    std::int64_t id = 0;
    db.run(
        "INSERT INTO download (station, kind, file, downloaded, address, size, held, imported)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING RETURNING id",
        {std::int64_t{h.station}, kind, file, h.timestamp, h.address, h.size, held, now_seconds()},
        [&](const Tsql_row& row) { id = row.integer(0); });
    // An id of 0 means the insert returned no row.
    if (id) return id;
    db.run("SELECT id FROM download WHERE station = ? AND kind = ? AND downloaded = ? AND"
           " address = ? AND size = ?",
           {std::int64_t{h.station}, kind, h.timestamp, h.address, h.size},
           [&](const Tsql_row& row) { id = row.integer(0); });
    return id;
}

// Runs body in a transaction: committed when it returns, rolled back when it throws.
template <class F> auto in_transaction(Tsql_connection& db, F&& body) {
    db.begin();
    try {
        auto result = body();
        db.commit();
        return result;
    } catch (...) {
        // Any exception rolls back and is rethrown unchanged, so callers see the body's own error.
        db.rollback();
        throw;
    }
}

// Reads up to n bytes; a shorter file gives fewer, an empty file an empty string.
std::string first_bytes(const std::string& path, std::size_t n) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Tarchive_error(path + ": cannot be read");
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

} // namespace

Timport_result Tstation_archive::import_file(const std::string& path) {
    // A download must start with its tag; a measurement file or status report only needs its root
    // tag somewhere in the first 512 bytes.
    const std::string head = first_bytes(path, 512);
    try {
        if (head.starts_with("<DOWNLOAD")) return import_download(path);
        if (head.find("<FLASH_CONTENT") != std::string::npos) return import_measures(path);
        if (head.find("<GET_STATUS") != std::string::npos) return import_status(path);
    } catch (const Tarchive_error& error) {
        throw Tarchive_error(path + ": " + error.what());
    }
    throw Tarchive_error(path + ": neither a measurement file, a download nor a status report");
}

Timport_result Tstation_archive::import_measures(const std::string& path) {
    Tfile in(std::fopen(path.c_str(), "rb"));
    if (!in) throw Tarchive_error("cannot be read");
    return in_transaction(*db, [&] {
        Timport_result result;
        result.kind = "measures";
        std::unique_ptr<Telement_writer> writer;
        Tdownload_header header;
        bool skip = false;
        Tmeasures_handlers handlers;
        // The stream's root must be FLASH_CONTENT, since the head search only found the tag
        // somewhere in the first bytes.
        handlers.on_root = [](std::string_view root) {
            if (root != "FLASH_CONTENT") throw Tarchive_error("not a measurement file");
        };
        handlers.on_download = [&](std::string_view tag) {
            // Only the first DOWNLOAD tag sets the station and the download row; later ones are
            // ignored.
            if (writer) return;
            header = header_of(tag);
            // held is 0: a decoded measurement file carries no raw bytes.
            const std::int64_t id = download_row(*db, "measures", absolute(path), header, 0);
            // The decode of a download whose raw bytes are archived adds nothing: its elements
            // come from the stitched flash, whole.
            db->run("SELECT COUNT(*) FROM download WHERE station = ? AND kind = 'download' AND"
                    " downloaded = ? AND address = ?",
                    {std::int64_t{header.station}, header.timestamp, header.address},
                    [&](const Tsql_row& row) { skip = row.integer(0) > 0; });
            writer = std::make_unique<Telement_writer>(*db, header.station, id, progress);
        };
        handlers.on_time = [&](std::string_view element, bool last) {
            if (!writer) throw Tarchive_error("a time element before the DOWNLOAD header");
            // With skip, elements are still read from the stream but not stored; the download row
            // was written all the same.
            if (skip) return;
            // The last element of a download may have been cut by its end.
            writer->add(std::string(element), last && header.size > 0);
        };
        read_measures_stream(in.get(), handlers);
        if (!writer) throw Tarchive_error("no DOWNLOAD header: the station is unknown");
        // Writes the last partial batch; add flushes only at BATCH elements.
        writer->flush();
        result.station = header.station;
        result.elements_read = writer->read;
        result.elements_added = writer->added;
        if (skip) result.note = "its download's raw bytes are archived: elements taken from them";
        return result;
    });
}

Timport_result Tstation_archive::import_download(const std::string& path) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    if (error) throw Tarchive_error(error.message());
    // The size is checked before the whole file is allocated in memory.
    if (bytes > DOWNLOAD_FILE_MAX) throw Tarchive_error("too large for a flash download");
    std::string image(bytes, '\0');
    {
        std::ifstream in(path, std::ios::binary);
        in.read(image.data(), static_cast<std::streamsize>(bytes));
        // A short read, such as from a file that shrank after file_size, fails the import.
        if (static_cast<std::uintmax_t>(in.gcount()) != bytes)
            throw Tarchive_error("cannot be read");
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(image.data());
    Tflash_parser parser;
    // read_header gives the offset of the flash bytes after the header, negative on error.
    const long start = parser.read_header(data, image.size());
    if (start < 0) throw Tarchive_error(std::string("bad header: ") + parser.header_error.c_str());
    Tdownload_header h;
    h.station = parser.station_id;
    h.timestamp = parser.timestamp;
    h.address = parser.download_address;
    h.size = parser.download_size;
    // Only the bytes after the header are kept, and the whole image is released before the
    // transaction starts.
    const std::string piece = image.substr(static_cast<std::size_t>(start));
    image.clear();
    image.shrink_to_fit();
    return in_transaction(*db, [&] {
        Timport_result result;
        result.kind = "download";
        result.station = h.station;
        // held is the number of flash bytes the file actually carries.
        const auto held = static_cast<std::int64_t>(piece.size());
        // Held to the commit: another import of this station's pieces waits, then sees ours.
        db->run(
            "INSERT INTO station (id) VALUES (?) ON CONFLICT (id) DO UPDATE SET id = excluded.id",
            {std::int64_t{h.station}});
        const std::int64_t id = download_row(*db, "download", absolute(path), h, held);
        // A download with no bytes still records its download row.
        if (piece.empty()) return result;
        // db->run gives the number of rows inserted, 0 when a conflict left the piece out.
        result.pieces_added =
            db->run("INSERT INTO piece (station, address, size, hash, download, bytes)"
                    " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
                    {std::int64_t{h.station}, h.address, held, element_hash(false, piece), id,
                     Tsql_blob{piece}});
        // Nothing new: the stitched flash is as it was.
        if (result.pieces_added == 0) return result;
        std::vector<Tflash_piece> pieces;
        // Ordered newest download first, then newest piece within one, and handed to stitched_run
        // in that order.
        db->run("SELECT p.address, p.bytes FROM piece p JOIN download d ON d.id = p.download"
                " WHERE p.station = ? ORDER BY d.downloaded DESC, p.id DESC",
                {std::int64_t{h.station}}, [&](const Tsql_row& row) {
                    pieces.push_back({row.integer(0), row.blob(1)});
                });
        // The run is stitched around this piece's range [address, address + held).
        const Tstitched_run run = stitched_run(pieces, h.address, h.address + held);
        // No whole elements in the run: nothing to decode or store.
        if (run.whole_end == run.address) return result;
        const std::string text = decoded_run(run, h.station, h.timestamp);
        Telement_writer writer(*db, h.station, id, progress);
        Tmeasures_handlers handlers;
        std::size_t index = 0;
        handlers.on_time = [&](std::string_view element, bool last) {
            // Each time element of the decode is one found by the walk, in the same order.
            const auto& at = run.time_addresses;
            // When the walk ended without a terminator the last element may be cut, so it is
            // stored provisional.
            writer.add(std::string(element), last && !run.terminated,
                       index < at.size() ? std::optional(at[index]) : std::nullopt);
            ++index;
        };
        read_measures_text(text, handlers);
        writer.flush();
        // Stale elements are dropped only when the decode gave exactly as many elements as the
        // walk found addresses, so a mismatch never deletes rows.
        if (index == run.time_addresses.size()) writer.drop_undecoded(run.address, run.whole_end);
        result.elements_read = writer.read;
        result.elements_added = writer.added;
        return result;
    });
}

Timport_result Tstation_archive::import_status(const std::string& path) {
    myXMLdocument document;
    Txml_node* root = document.load_file(path.c_str());
    if (!root || std::string_view(element_name(root)) != "GET_STATUS")
        throw Tarchive_error("not a status report: " + xml_load_problem(document));
    Timport_result result;
    result.kind = "status";
    // The identity the station gave, else the one the report was opened with.
    result.station = attribute_uint(root, "station_id");
    // A STATION_ID variable overrides the root attribute; with several, the last wins.
    for (Txml_node* v = first_child_element(root, "VARIABLE"); v;
         v = find_next_element(v, "VARIABLE"))
        if (attribute_equals(v, "name", "STATION_ID")) result.station = attribute_uint(v, "value");
    const std::int64_t taken = attribute_uint(root, "timestamp");
    return in_transaction(*db, [&] {
        std::int64_t id = 0;
        // A report already archived hits the conflict, returns no id, and the import ends with
        // nothing added.
        db->run("INSERT INTO status (station, taken, file, imported) VALUES (?, ?, ?, ?)"
                " ON CONFLICT DO NOTHING RETURNING id",
                {std::int64_t{result.station}, taken, absolute(path), now_seconds()},
                [&](const Tsql_row& row) { id = row.integer(0); });
        if (!id) return result;
        std::vector<Tsql_value> rows;
        for (Txml_node* v = first_child_element(root, "VARIABLE"); v;
             v = find_next_element(v, "VARIABLE")) {
            const char* name = attribute(v, "name");
            const char* value = attribute(v, "value");
            // Variables lacking a name or a value are skipped.
            if (!name || !value) continue;
            rows.insert(rows.end(), {id, std::string(name), std::string(value)});
        }
        // Three values per row, so rows.size() / 3 is the number of variables.
        result.elements_read = static_cast<std::int64_t>(rows.size() / 3);
        result.elements_added = db->insert_rows("INSERT INTO status_variable (status, name, value)",
                                                3, rows, "ON CONFLICT DO NOTHING");
        return result;
    });
}

void Tstation_archive::record_event(std::uint32_t station, std::int64_t time,
                                    const std::string& kind, const std::string& detail) {
    // A duplicate event is ignored rather than failing the call.
    db->run("INSERT INTO event (station, happened, kind, detail) VALUES (?, ?, ?, ?)"
            " ON CONFLICT DO NOTHING",
            {std::int64_t{station}, time, kind, detail});
}
