/*
 * Tests the logger: the fixed layout of hex dumps, whole lines in a log file written by many
 * threads, and delivery to an attached Tlog_view. When an event loop exists, lines logged on other
 * threads are queued and handed to the view on the loop thread in order. Without a loop the view
 * is called directly.
 */
#include "framework/event_loop.h"
#include "framework/log.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Records each line and the calling thread; the mutex is needed because the test polls size()
// while lines may still be arriving.
class Tview : public Tlog_view {
public:
    void append_line(std::string_view line) override {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
        threads.push_back(std::this_thread::get_id());
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return lines.size();
    }
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;
};

TEST(Log, HexDumpLinesHaveFixedColumns) {
    Ttest_log_capture log;
    const unsigned char bytes[] = {0x41, 0x00, 0x7E};
    // With 8 bytes per line each byte takes "XX " (24 columns), then four spaces, then 8
    // characters with '.' for unprintable bytes; missing bytes are padded, so every line is 36
    // wide.
    log_hex_dump(bytes, 3, 8);
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string line = log.lines()[0];
    EXPECT_EQ(line.size(), 36u);
    EXPECT_EQ(line, "41 00 7E " + std::string(15, ' ') + "    A.~     ");

    log.clear();
    const unsigned char ten[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', 0xFF};
    // Ten bytes at four per line make three lines, the last padded after two bytes.
    log_hex_dump(ten, 10, 4);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"30 31 32 33     0123", "34 35 36 37     4567",
                                                     "38 FF           8.  "}));
    log.clear();
    // Null data logs nothing.
    log_hex_dump(nullptr, 4, 8);
    EXPECT_TRUE(log.lines().empty());
}

TEST(Log, LinesGoToTheFileWholeFromManyThreads) {
    const Ttemp_folder folder("log");
    const auto path = folder / "threads.txt";
    ASSERT_TRUE(log_open(path.c_str()));
    constexpr int THREADS = 6;
    constexpr int LINES = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < THREADS; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < LINES; ++i)
                log_printf("INFO  : thread %d line %d %s", t, i, "0123456789abcdefghij");
        });
    }
    // Joining before log_close ensures every line is written before the file is closed.
    for (auto& w : writers)
        w.join();
    log_close();
    log_printf("after close"); // reaches no file
    std::ifstream in(path);
    std::string line;
    std::map<int, int> next_line;
    int count = 0;
    while (std::getline(in, line)) {
        int t = -1, i = -1;
        char tail[32] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "INFO  : thread %d line %d %31s", &t, &i, tail), 3)
            << line;
        EXPECT_STREQ(tail, "0123456789abcdefghij");
        // Per-thread order must hold, and sscanf matching all three fields proves no line was cut
        // or mixed with another.
        EXPECT_EQ(i, next_line[t]++);
        ++count;
    }
    EXPECT_EQ(count, THREADS * LINES);
}

TEST(Log, ViewReceivesLinesOnTheLoopThreadInOrder) {
    Tevent_loop loop;
    Tview view;
    log_attach_view(&view);
    log_printf("first %d", 1);
    std::thread worker([] {
        log_printf("from worker");
        log_printf("second from worker");
    });
    worker.join();
    // The loop thread's own line reached the view at once; the worker's two lines wait in the
    // queue.
    EXPECT_EQ(view.size(), 1u); // the worker's lines wait for the loop
    EXPECT_TRUE(loop.run_until([&] { return view.size() == 3; }, 5s));
    std::thread([] { log_printf("late worker"); }).join();
    log_printf("loop again"); // on the loop thread, but behind the worker's waiting line
    // Delivers both the late worker's line and "loop again", which was queued behind it to keep
    // order.
    loop.process_pending();
    log_attach_view(nullptr);
    EXPECT_EQ(view.lines, (std::vector<std::string>{"first 1", "from worker", "second from worker",
                                                    "late worker", "loop again"}));
    // Every call reached the view on the test thread, which runs the loop.
    for (const auto id : view.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

// With no loop the line reaches the view at once; after detaching, nothing does.
TEST(Log, WithoutLoopTheViewIsCalledDirectly) {
    Tview view;
    log_attach_view(&view);
    log_printf("%s=%d", "x", 3);
    log_attach_view(nullptr);
    log_printf("detached");
    EXPECT_EQ(view.lines, (std::vector<std::string>{"x=3"}));
}

} // namespace
