// The children of a collection run: one job per station with the arguments that reach it (its
// line, port, PIN through the setup, and the run's own options), and what a child reported.
#pragma once

#include "collect_runner.h"

#include "framework/failure.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Targuments;
class Tsetup;
struct Tstation;

// What one station's child gave.
struct Tstation_result {
    std::string result = "failed"; // ok, failed, cancelled, not started
    std::uint64_t bytes = 0, records = 0;
    std::string download_file, measures_file;
    Tfailure failure;
};

// The options of collect passed on to every child.
inline constexpr const char* PASSED_OPTIONS[] = {"--data-dir", "--protocol", "--block-size",
                                                 "--verbose", "--archive"};

// A job for the station, its args the station's line options without the command words (a job
// whose port is missing has none, and a problem). endpoint_keys tells TCP ports apart across
// the jobs of one run.
Tcollect_job collect_job(const Tsetup& setup, const std::string& setup_file,
                         const Tstation& station, const Targuments& args,
                         std::map<std::string, std::string>& endpoint_keys);

Tstation_result result_of(const Tcollect_job& job);

// The stations of a run: those given with --station, in that order, else every one that names a
// comport (a note for the others unless --quiet). Throws Tusage_error for a station the setup
// lacks or that names no comport.
std::vector<std::shared_ptr<Tstation>>
chosen_stations(const Tsetup& setup, const std::string& setup_file, const Targuments& args);

// collect --every, or with stations that have their own interval: runs until SIGTERM or SIGINT.
int run_scheduled_collect(const Targuments& args, const std::string& setup_file, unsigned jobs);
