// The names of the station protocols and their message types, and the one-line trace of a
// message that the dispatcher and the download manager write.
#pragma once

#include "link/mlp_message.h"

#include <cstdint>
#include <string>

// "PIPO", "GTP", ...; "-" for an identifier not in the catalogue.
const char* protocol_name(std::uint8_t protocol);
// The printed name of the message's type (payload byte 0), "-" when the catalogue gives none;
// the PIPO status, challenge, variable and text lines are built from the frame.
std::string message_type_name(const Tmlp_message& message);
// The trace line, e.g. "1 <<-- 0  [3], GTP, VARGET (21)".
std::string trace_text(const Tmlp_message& message);
// Writes trace_text to the log; nothing for a null message.
void trace_message(const Tmlp_message* message);
