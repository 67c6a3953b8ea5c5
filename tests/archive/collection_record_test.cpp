#include "archive/collection_record.h"

#include "archive_fixture.h"

#include <gtest/gtest.h>

TEST(CollectionRecord, DetailRoundTripsAndForeignDetailsAreNoRecord) {
    Tcollection_record r;
    r.ok = true;
    r.elements_added = 12;
    r.vbat = 11.5;
    r.flash_used = 1000;
    r.flash_size = 4194304;
    r.clock_drift = -300;
    r.clock_corrected = true;
    r.next_due = 1700000000;
    r.window_next = 1700000600;
    const auto back = collection_from_detail(7, 99, collection_detail(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->station, 7u);
    EXPECT_EQ(back->started, 99);
    EXPECT_TRUE(back->ok);
    EXPECT_EQ(back->vbat, 11.5);
    EXPECT_EQ(back->flash_size, 4194304);
    EXPECT_EQ(back->clock_drift, -300);
    EXPECT_TRUE(back->clock_corrected);
    EXPECT_EQ(back->window_next, 1700000600);
    EXPECT_FALSE(back->window_duration);
    for (const char* detail : {"", "not json", "[1]", "{\"reason\":\"x\"}"})
        EXPECT_FALSE(collection_from_detail(7, 0, detail)) << detail;
    EXPECT_FALSE(alert_from_detail(7, 0, "{\"message\":\"m\"}"));
}

TEST_P(ArchiveBackend, AlertsStayOpenUntilALaterCollectionSucceeds) {
    ARCHIVE_LOCATION(location);
    Tstation_archive archive(location);
    const auto collection = [&](std::int64_t t, bool ok) {
        Tcollection_record r;
        r.station = archive_test::STATION;
        r.started = t;
        r.ok = ok;
        r.reason = ok ? "" : "no answer";
        archive.record_collection(r);
    };
    const auto alert = [&](std::int64_t t, const char* kind) {
        archive.record_alert({archive_test::STATION, t, kind, "m", "a"});
    };
    collection(100, true);
    alert(100, "battery_low");
    EXPECT_EQ(archive.open_alerts(archive_test::STATION).size(), 1u);
    collection(200, false);
    alert(200, "not_reached");
    EXPECT_EQ(archive.open_alerts(archive_test::STATION).size(), 2u);
    collection(300, true);
    EXPECT_TRUE(archive.open_alerts(archive_test::STATION).empty());
    const auto last = archive.last_collection(archive_test::STATION);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->started, 300);
    EXPECT_FALSE(archive.last_collection(archive_test::STATION + 1));
}
