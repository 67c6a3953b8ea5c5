// The one table of station variables against the status view that shows them.
#include "link/station_variables.h"
#include "station/module_view.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(Station_variables, every_shown_variable_has_its_label_in_the_status_summary) {
    Tmodule_view view;
    // Every item is requested, so the summary has a line for each shown variable.
    view.set_requested(true);
    Ttest_log_capture log;
    view.print_summary();
    std::string summary;
    for (const std::string& line : log.lines())
        summary += line + "\n";
    for (const auto& variable : station_variables::TABLE) {
        // A variable that is not shown must carry no label.
        if (variable.shown == station_variables::Tshown::NOT_SHOWN) {
            EXPECT_TRUE(variable.label.empty()) << variable.name;
            continue;
        }
        // The trailing space makes the match whole, so ACQ is not found inside ACQ_NEXT.
        const std::string label = "------  " + std::string(variable.label) + " ";
        EXPECT_NE(summary.find(label), std::string::npos) << variable.name;
    }
}

TEST(Station_variables, numbers_and_names_are_unique_and_found_both_ways) {
    std::set<int> numbers;
    std::set<std::string_view> names;
    // The sets catch a number or name used twice, and both find overloads must return this very
    // table entry, not just an equal one.
    for (const auto& variable : station_variables::TABLE) {
        EXPECT_TRUE(numbers.insert(variable.number).second) << variable.name;
        EXPECT_TRUE(names.insert(variable.name).second) << variable.name;
        EXPECT_EQ(station_variables::find(variable.name), &variable);
        EXPECT_EQ(station_variables::find(variable.number), &variable);
    }
    EXPECT_EQ(station_variables::find("NO_SUCH_VARIABLE"), nullptr);
}
