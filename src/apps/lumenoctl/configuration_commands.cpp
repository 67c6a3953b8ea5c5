#include "commands.h"

#include <iostream>

int run_compile(int, char**) {
    std::cerr << "lumenoctl: this command is not available in this build yet\n";
    return 2;
}

