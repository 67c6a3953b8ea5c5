// Whether a serial port is free to be probed, found without disturbing a program that holds it:
// the same exclusive open and lock the serial transport takes, released at once.
#pragma once

#include "framework/failure.h"

#include <optional>
#include <string>

// Why the device cannot be probed now (taken by another program, missing, forbidden), or
// nullopt when it is free.
std::optional<Tfailure> serial_port_taken(const std::string& device);
