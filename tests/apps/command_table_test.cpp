// lumenoctl's command table against the --help text made from it.
#include "commands.h"

#include "link/station_variables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// For each command, its name must be unique and it must have a run or a prepare step. find_command
// must return that very entry. The help must hold the line "  name first-synopsis-line" and every
// line of the command's own help text followed by a newline. An unknown name gives nullptr.
TEST(Command_table, every_command_is_in_the_help_with_its_synopsis_and_help) {
    const std::string help = usage_text();
    std::set<std::string_view> names;
    for (const Tcommand& command : command_table()) {
        EXPECT_TRUE(names.insert(command.name).second) << command.name;
        // Offline, a station command, or both (firmware --check needs no line).
        EXPECT_TRUE(command.run != nullptr || command.prepare != nullptr) << command.name;
        EXPECT_EQ(find_command(command.name), &command);
        // The first synopsis line follows the name; every help line is there.
        const std::string synopsis(command.synopsis.substr(0, command.synopsis.find('\n')));
        const std::string entry =
            "  " + std::string(command.name) + (synopsis.empty() ? "" : " " + synopsis);
        EXPECT_NE(help.find(entry), std::string::npos) << command.name;
        std::string_view text = command.help;
        while (!text.empty()) {
            const auto cut = text.find('\n');
            EXPECT_NE(help.find(std::string(text.substr(0, cut)) + "\n"), std::string::npos)
                << command.name;
            // When the last help line has no newline, the view is emptied, which ends the loop.
            text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
        }
    }
    EXPECT_EQ(find_command("no-such-command"), nullptr);
}

TEST(Command_table, usage_line_is_the_synopsis_on_one_line) {
    // usage_line puts "usage: lumenoctl " before the synopsis. command_synopsis starts with the
    // command name and joins a multi-line synopsis onto one line.
    EXPECT_EQ(usage_line(*find_command("decode")), "usage: lumenoctl decode FILE [--out DIR] [--json]");
    EXPECT_EQ(command_synopsis("status"), "status");
    EXPECT_EQ(command_synopsis("gsm-settings").find('\n'), std::string::npos);
}

// Every variable the operator may set must appear in the help after a space, and variable_arg must
// map its name to the variable's number.
TEST(Command_table, help_names_every_variable_the_operator_may_set) {
    const std::string help = usage_text();
    for (const auto& variable : station_variables::TABLE) {
        if (!variable.operator_settable) continue;
        EXPECT_NE(help.find(" " + std::string(variable.name)), std::string::npos) << variable.name;
        EXPECT_EQ(variable_arg(variable.name), variable.number);
    }
}

} // namespace
