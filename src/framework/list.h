// Tlist: an ordered list of item references with one cursor. The list never owns its items
// unless clear(true) is asked to delete them. Any change after begin() ends the walk: next()
// then reports at_end until the next begin().
#pragma once

#include <iterator>
#include <list>
#include <memory>

template <class T> class Tlist {
public:
    Tlist() = default;
    Tlist(const Tlist&) = delete;
    Tlist& operator=(const Tlist&) = delete;
    ~Tlist() = default;

    void append(T* item) {
        nodes.push_back(item);
        modified = true;
    }
    // Unlinks the first node holding item (the item itself is untouched).
    void remove(T* item) {
        for (auto it = nodes.begin(); it != nodes.end(); ++it) {
            if (*it == item) {
                if (it == cursor) cursor = nodes.end();
                nodes.erase(it);
                break;
            }
        }
        modified = true;
    }
    void clear(bool delete_items = false) {
        if (delete_items) {
            for (T* item : nodes)
                std::default_delete<T>()(item);
        }
        nodes.clear();
        cursor = nodes.end();
        modified = true;
    }
    void begin(int index = 0) {
        modified = false;
        cursor = nodes.begin();
        for (int i = 0; i < index && cursor != nodes.end(); ++i)
            ++cursor;
    }
    T* next(bool& at_end) {
        if (modified || cursor == nodes.end()) {
            at_end = true;
            return nullptr;
        }
        at_end = false;
        return *cursor++;
    }
    T* next() {
        bool at_end = false;
        return next(at_end);
    }
    T* at(int index) const {
        if (index < 0) index = 0;
        if (index >= count()) return nullptr;
        return *std::next(nodes.begin(), index);
    }
    int count() const { return static_cast<int>(nodes.size()); }
    T* first() const { return nodes.empty() ? nullptr : nodes.front(); }
    bool is_modified() const { return modified; }

    // Plain iteration over the item references (does not touch the cursor).
    auto items_begin() const { return nodes.begin(); }
    auto items_end() const { return nodes.end(); }

private:
    std::list<T*> nodes;
    bool modified = false;
    typename std::list<T*>::iterator cursor = nodes.end();
};
