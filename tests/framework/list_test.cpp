/*
 * Tests Tlist, which holds pointers it deletes only when clear(true) asks, and has a single cursor
 * set by begin and advanced by next, which reports the end through a flag. Any append or remove
 * ends a walk in progress. Also tests Tstring_tokenizer, whose split drops empty tokens and
 * replaces the previous result.
 */
#include "framework/list.h"
#include "framework/string_tokenizer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(List, CursorWalksAndIndexesCount) {
    int a = 1, b = 2, c = 3;
    Tlist<int> list;
    EXPECT_EQ(list.first(), nullptr);
    list.append(&a);
    list.append(&b);
    list.append(&c);
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.first(), &a);
    // at clamps a negative index to the first item and gives null past the last.
    EXPECT_EQ(list.at(-5), &a);
    EXPECT_EQ(list.at(2), &c);
    EXPECT_EQ(list.at(3), nullptr);

    bool at_end = true;
    // begin(1) starts the walk at the second item; next returns null and sets at_end once it
    // passes the last.
    list.begin(1);
    EXPECT_EQ(list.next(at_end), &b);
    EXPECT_FALSE(at_end);
    EXPECT_EQ(list.next(at_end), &c);
    EXPECT_EQ(list.next(at_end), nullptr);
    EXPECT_TRUE(at_end);

    // A negative start is clamped to 0, and a start past the end yields null at once.
    list.begin(-2);
    EXPECT_EQ(list.next(at_end), &a);
    list.begin(7); // past the end
    EXPECT_EQ(list.next(at_end), nullptr);
    EXPECT_TRUE(at_end);
}

TEST(List, AnyChangeEndsTheWalk) {
    int a = 1, b = 2, c = 3;
    Tlist<int> list;
    list.append(&a);
    list.append(&b);
    list.append(&c);
    bool at_end = false;
    list.begin(0);
    EXPECT_EQ(list.next(at_end), &a);
    // After any change the following next returns null with at_end set, whether or not the changed
    // item is the cursor's.
    list.remove(&c); // not even the cursor's item
    EXPECT_EQ(list.next(at_end), nullptr);
    EXPECT_TRUE(at_end);
    list.begin(0);
    EXPECT_EQ(list.next(at_end), &a);
    // An append ends the walk the same way.
    list.append(&c);
    EXPECT_EQ(list.next(at_end), nullptr);
    list.begin(1);
    list.remove(&b); // the cursor's own node: no dangling walk
    EXPECT_TRUE(list.is_modified());
    EXPECT_EQ(list.next(at_end), nullptr);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.at(1), &c);
}

TEST(List, ClearDeletesItemsOnlyWhenAsked) {
    struct Tcounted {
        explicit Tcounted(int& n) : alive(n) { ++alive; }
        ~Tcounted() { --alive; }
        int& alive;
    };
    int alive = 0;
    Tlist<Tcounted> list;
    // kept is owned by the unique_ptr; clear(false) only unlinks it.
    auto kept = std::make_unique<Tcounted>(alive);
    list.append(kept.get());
    list.clear(false);
    EXPECT_EQ(alive, 1);
    list.append(std::make_unique<Tcounted>(alive).release()); // clear(true) deletes these
    list.append(std::make_unique<Tcounted>(alive).release());
    EXPECT_EQ(alive, 3);
    list.clear(true);
    // Only the two released items are deleted, so alive goes from 3 to 1.
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(list.count(), 0);
}

// Copies the tokenizer's tokens into a vector so whole splits compare in one expectation.
std::vector<std::string> split(const char* text, const char* separators) {
    Tstring_tokenizer t;
    t.split(text, separators);
    std::vector<std::string> out;
    for (int i = 0; i < t.count(); ++i)
        out.push_back(t.token(i)->c_str());
    return out;
}

TEST(StringTokenizer, SplitTable) {
    using V = std::vector<std::string>;
    // Runs of separators, including leading and trailing ones, produce no empty tokens.
    EXPECT_EQ(split(",,a,,bc,", ","), (V{"a", "bc"}));
    EXPECT_EQ(split("abc", ","), (V{"abc"}));
    EXPECT_EQ(split("", ","), V{});
    EXPECT_EQ(split("a b\tc", " \t"), (V{"a", "b", "c"}));
    // With an empty separator set the whole text is one token; a null text or null separators give
    // none.
    EXPECT_EQ(split("a,b", ""), (V{"a,b"}));
    EXPECT_EQ(split(nullptr, ","), V{});
    EXPECT_EQ(split("a,b", nullptr), V{});
}

TEST(StringTokenizer, SplitReplacesTokensAndIndexesSafely) {
    Tstring_tokenizer t;
    t.split("x;y", ";");
    // The second split replaces the first result instead of adding to it.
    t.split("z", ";");
    EXPECT_EQ(t.count(), 1);
    EXPECT_STREQ(t.text(0), "z");
    // token gives null for any index out of range, while text gives an empty string.
    EXPECT_EQ(t.token(1), nullptr);
    EXPECT_EQ(t.token(-1), nullptr);
    EXPECT_STREQ(t.text(5), "");
}

} // namespace
