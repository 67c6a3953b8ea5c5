#include "commands.h"

#include <cstring>
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    if (argc < 2) {
        print_usage();
        return 2;
    }
    const std::string_view verb = argv[1];
    if (verb == "--help" || verb == "-h" || verb == "help") {
        print_usage();
        return 0;
    }
    // Offline tools take the argument list after their verb.
    if (verb == "decode") return run_decode(argc - 2, argv + 2);
    if (verb == "table") return run_table(argc - 2, argv + 2);
    if (verb == "ppb") return run_ppb(argc - 2, argv + 2);
    if (verb == "plot") return run_plot(argc - 2, argv + 2);
    if (verb == "compile") return run_compile(argc - 2, argv + 2);
    return run_online(argc - 1, argv + 1);
}
