// The controller's chain of resources, which only tests reach: clients use Tmaster's own surface.
#pragma once

#include "application/master.h"

struct Tmaster_chain {
    static Tmodule_resource& module(Tmaster& master) { return *master.module_resource; }
    static Tmlp_dispatcher_resource& dispatcher(Tmaster& master) { return *master.mlp_dispatcher; }
    static Tmodem_resource& line(Tmaster& master) { return *master.modem; }
};
