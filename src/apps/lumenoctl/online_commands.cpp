#include "commands.h"

#include <iostream>

int run_online(int, char**) {
    std::cerr << "lumenoctl: this command is not available in this build yet\n";
    return 2;
}

void print_usage() {
    std::cout << "usage: lumenoctl COMMAND [ARGS]\n"
                 "  decode FILE [--out DIR]\n"
                 "  table MEASURES [--display TYPE] [--extension NAME]... [--filter FILTER.xml]"
                 " [--zone local|gmt]\n"
                 "  ppb MEASURES --calibration FILE [--sensitivity S] [--zone local|gmt]\n"
                 "  compile SETUP --station ID\n";
}
