#include "commands.h"

#include <iostream>

int run_decode(int, char**) {
    std::cerr << "lumenoctl: this command is not available in this build yet\n";
    return 2;
}

int run_table(int, char**) {
    std::cerr << "lumenoctl: this command is not available in this build yet\n";
    return 2;
}

int run_ppb(int, char**) {
    std::cerr << "lumenoctl: this command is not available in this build yet\n";
    return 2;
}

