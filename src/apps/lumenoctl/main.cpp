#include "commands.h"

#include <string_view>

int main(int argc, char** argv) {
    if (argc < 2) {
        print_usage();
        return EXIT_USAGE;
    }
    const std::string_view verb = argv[1];
    if (verb == "--help" || verb == "-h" || verb == "help") {
        print_usage();
        return EXIT_OK;
    }
    // Offline tools take the argument list after their name; the station commands take the
    // whole line (the options before the command).
    if (const Tcommand* command = find_command(verb); command && command->run)
        return command->run(words_of(argc - 2, argv + 2));
    return run_online(words_of(argc - 1, argv + 1));
}
