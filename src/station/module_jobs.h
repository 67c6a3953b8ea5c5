// The arguments and working fields of the commands that are numbered steps (the others keep
// theirs in their command object), one record a command: a starter replaces its record whole,
// so that nothing of an earlier run leaks into the next.
#pragma once

#include "framework/failure.h"

#include <cstdint>
#include <optional>
#include <string>

// PIN authentication.
struct Tauthentication_job {
    std::int32_t retries = 14;
    // The station answered the PIN with a refusal (as against not answering at all).
    bool refused = false;
};

// Download and health: a block transfer of the flash memory into the result file.
struct Ttransfer_job {
    std::uint8_t health_mode = 0;
    std::int32_t download_start = -1;
    std::uint32_t download_size = 0;
    bool mms_pt_read = false;
    bool result_file_written = false;
    // The result file is on disk, holding saved_size bytes of the range from download_start.
    bool result_file_saved = false;
    std::uint32_t saved_size = 0;
    // Why the download's bytes are not (all) in a result file; "" when they are.
    Tfailure result_file_error;
    std::string tmp_file_path;
    std::string result_file_path;
    // The result file was handed to the decoder, which said how many of its bytes the station's
    // next download may skip; none when the decode failed (the address then stays).
    bool decoder_ran = false;
    std::optional<std::uint32_t> consumed;
};
