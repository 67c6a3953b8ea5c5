// The status items' table against the station variables and the view it describes.
#include "station/status_items.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace sv = station_variables;

TEST(Status_items, each_names_one_view_member_and_is_found_by_it) {
    Tmodule_view view;
    std::set<const void*> members;
    for (const Tstatus_item& item : STATUS_ITEMS) {
        const std::string name(item.describe().name);
        // Each item names exactly one view member, either wide or narrow, and looking the item up
        // by that pointer must return the same item.
        ASSERT_NE(item.wide == nullptr, item.narrow == nullptr) << name;
        const Tstatus_item& found = item.wide ? status_item(item.wide) : status_item(item.narrow);
        EXPECT_EQ(&found, &item) << name;
        // Two items on one member would both be cleared, shown and stored.
        const void* address = nullptr;
        // visit hands over the member the item names, and its address is how two items on one
        // member are caught.
        item.visit(view, [&](auto& member) { address = &member; });
        EXPECT_TRUE(members.insert(address).second) << name;
        // An item shown as enabled needs all four of on, off, screen_on and screen_off.
        if (item.describe().shown == sv::Tshown::ENABLED) {
            EXPECT_TRUE(item.on && item.off && item.screen_on && item.screen_off) << name;
        }
        // An item without a variable needs a name of its own; an item with a variable must be the
        // one found for that variable.
        if (item.variable == Tstatus_item::NOT_A_VARIABLE) {
            EXPECT_FALSE(item.own_name.empty());
        } else {
            EXPECT_EQ(status_item_of_variable(static_cast<std::uint8_t>(item.variable)), &item);
        }
    }
}

TEST(Status_items, every_shown_variable_has_an_item_and_no_other_does) {
    for (const sv::Tvariable& variable : sv::TABLE) {
        const Tstatus_item* item = status_item_of_variable(variable.number);
        // Items exist for exactly the variables the table shows, and each has a log format.
        EXPECT_EQ(item != nullptr, variable.shown != sv::Tshown::NOT_SHOWN) << variable.name;
        if (item) {
            EXPECT_NE(item->log_format, nullptr) << variable.name;
        }
    }
}
