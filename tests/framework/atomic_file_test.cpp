/*
 * Checks that writes go to a temporary in the target's folder and reach the target name only on
 * commit, so a failed or abandoned write leaves the previous file and no leftovers. Each test runs
 * in a fresh temporary folder, and entries() counts its contents to prove no temporary survives.
 * The cases cover replacement, a write cut short by a file size limit, keep_suffix numbering new
 * names instead of replacing, destruction without commit, and removal of stale hidden temporaries.
 */
#include "framework/atomic_file.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct AtomicFile : ::testing::Test {
    Ttemp_folder dir{"atomic"};

    static std::string content(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Counts only the folder's direct entries, so a leftover temporary beside the target shows as
    // one extra.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
    }
};

TEST_F(AtomicFile, ReplacesTheTargetOnlyWhenCompletelyWritten) {
    const fs::path target = dir / "measures.xml";
    std::string error;
    ASSERT_TRUE(write_file_atomic(target, "old and good", error)) << error;
    ASSERT_TRUE(write_file_atomic(target, "new", error)) << error;
    EXPECT_EQ(content(target), "new");
    EXPECT_EQ(entries(), 1u);

    // The disk fills up half-way: the good file stays as it was, no temporary is left.
    ASSERT_TRUE(write_file_atomic(target, "good", error)) << error;
    {
        // The limit holds only inside this block, so the checks that follow run without it. The
        // 100000-byte text exceeds the 4096 limit partway through the write.
        const Tfile_size_limit full(4096);
        EXPECT_FALSE(write_file_atomic(target, std::string(100000, 'x'), error));
    }
    // The error text carries the system's message for the failed write.
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(content(target), "good");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFile, KeepSuffixNeverReplacesAnExistingFile) {
    const fs::path target = dir / "download_1.bin";
    std::string error;
    for (const char* text : {"first", "second", "third"}) {
        Tatomic_file file(target, Tatomic_file::Texisting::keep_suffix);
        ASSERT_TRUE(file.open()) << file.error();
        std::fputs(text, file.stream());
        ASSERT_TRUE(file.commit()) << file.error();
    }
    // The first commit takes the plain name; later ones get _1 and _2 inserted before the
    // extension.
    EXPECT_EQ(content(target), "first");
    EXPECT_EQ(content(dir / "download_1_1.bin"), "second");
    EXPECT_EQ(content(dir / "download_1_2.bin"), "third");
    EXPECT_EQ(entries(), 3u);
}

TEST_F(AtomicFile, AbandonedOrImpossibleWritesLeaveNothing) {
    {
        // Destroyed without commit, so the temporary written so far is removed.
        Tatomic_file file(dir / "never.xml");
        ASSERT_TRUE(file.open());
        std::fputs("partial", file.stream());
    }
    EXPECT_EQ(entries(), 0u);

    Tatomic_file missing(dir / "no" / "folder.xml");
    EXPECT_FALSE(missing.open());
    EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos)
        << missing.error();
}

// A writer killed before its rename leaves a hidden temporary; the next run in the folder
// removes it, but never one that a live writer is still filling, nor other files.
TEST_F(AtomicFile, StaleTemporariesOfKilledWritersAreRemoved) {
    // Backdating by an hour makes the file look abandoned rather than just created.
    const auto plant = [&](const std::string& name) {
        std::ofstream(dir / name) << "left by a killed writer";
        // Older than a writer between creating and locking its file can be.
        fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
    };
    // Only the first two are expected to go. The others have another prefix, no leading dot, or a
    // name too short for a writer's temporary.
    plant(".measures_00000001_20160620150509.xml.AbC123");
    plant(".measures_00000002_20160620150509.xml.zzzzzz");
    plant(".download_00000001_20160620150509.bin.q1w2e3");
    plant("measures_00000001_20160620150509.xml");
    plant(".measures_short");
    Tatomic_file live(dir / "measures_00000003_20160620150509.xml");
    ASSERT_TRUE(live.open()) << live.error();
    std::fputs("being written", live.stream());
    const fs::path live_temporary = [&] {
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().starts_with(".measures_00000003")) return e.path();
        return fs::path();
    }();
    ASSERT_FALSE(live_temporary.empty());
    // Backdated like the planted files, so only its still being open by live can keep it.
    fs::last_write_time(live_temporary, fs::file_time_type::clock::now() - std::chrono::hours(1));

    EXPECT_EQ(remove_stale_temporaries(dir.string(), "measures_"), 2);
    EXPECT_FALSE(fs::exists(dir / ".measures_00000001_20160620150509.xml.AbC123"));
    EXPECT_FALSE(fs::exists(dir / ".measures_00000002_20160620150509.xml.zzzzzz"));
    EXPECT_TRUE(fs::exists(dir / ".download_00000001_20160620150509.bin.q1w2e3"));
    EXPECT_TRUE(fs::exists(dir / "measures_00000001_20160620150509.xml"));
    EXPECT_TRUE(fs::exists(dir / ".measures_short"));
    EXPECT_TRUE(fs::exists(live_temporary));
    // Cleanup must not disturb a pending commit.
    ASSERT_TRUE(live.commit()) << live.error();
    EXPECT_EQ(content(dir / "measures_00000003_20160620150509.xml"), "being written");
}

} // namespace
