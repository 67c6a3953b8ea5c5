// The transfer progress of lumenoctl on a console that is not a terminal: a line every tenth,
// with the rate and the time left once they are known.
#include "application/console_ui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct Tclose_file {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

TEST(ConsoleProgress, PlainLinesCarryTheRateAndTheTimeLeft) {
    const std::unique_ptr<std::FILE, Tclose_file> out(std::tmpfile()), err(std::tmpfile());
    ASSERT_TRUE(out && err);
    Tconsole_ui console(out.get(), err.get());
    console.progress_show("INFO    : Downloading 300000 bytes");
    console.progress_set(0);
    console.progress_rate(3000, 4000);
    console.progress_set(5); // same tenth: no line
    console.progress_set(12);
    console.progress_rate(3100, 75);
    console.progress_set(100);
    console.progress_hide();
    EXPECT_EQ(contents(err.get()), "INFO    : Downloading 300000 bytes\n"
                                   "progress   0 %\n"
                                   "progress  12 %  3000 B/s  1:06:40 left\n"
                                   "progress 100 %  3100 B/s  0:00:00 left\n");
}

} // namespace
