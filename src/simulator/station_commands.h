// The station's command handlers: GTP (variables, controls, EEPROM, outputs), REDP (firmware
// update), PIPO authentication and ping, and the GSM modem behind BASICIO.
#pragma once

#include "simulator/ccp_server.h"
#include "simulator/station_state.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

Tccp_reply handle_gtp_request(Tstation_state& state, std::uint8_t type, const std::uint8_t* data,
                              std::size_t n);
Tccp_reply handle_redp_request(Tstation_state& state, std::uint8_t type, const std::uint8_t* data,
                               std::size_t n);

// PIPO: the payload of the answer, empty when the message gets none.
std::vector<std::uint8_t> handle_pipo_message(Tstation_state& state, const std::uint8_t* payload,
                                              std::size_t n);

// The modem's reply to the bytes of a BASICIO command, as the modem prints it. Like a real modem
// it collects the characters and runs a command line only once its carriage return arrives
// (line feeds are ignored); without one nothing is answered yet.
std::string modem_reply(Tstation_state& state, std::string_view bytes);
