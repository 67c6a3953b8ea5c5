// Tatomic_file: writes a file under a temporary name in the target's folder and puts it under
// its real name only once it is completely written and on disk, so that a failure (full disk,
// lost folder) never leaves a partial file where a good one stood or was expected.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class Tatomic_file {
public:
    // What commit does with a target name that is already taken.
    enum class Texisting {
        replace,     // the new file replaces it
        keep_suffix, // the old file stays; the new one gets the first free name "<stem>_N<ext>"
    };

    explicit Tatomic_file(std::string target, Texisting existing = Texisting::replace);
    // Removes the temporary file unless it was committed.
    ~Tatomic_file();
    Tatomic_file(const Tatomic_file&) = delete;
    Tatomic_file& operator=(const Tatomic_file&) = delete;

    // Creates the temporary file next to the target; false (reason in error()) on failure.
    bool open();
    // The stream to write to; null before open or after commit.
    std::FILE* stream() const { return file; }
    // Flushes, syncs to disk, closes and moves the temporary file to its name. On failure the
    // temporary file is removed, the target is untouched and error() says why.
    bool commit();

    // The target, or after a commit the name the file was given.
    const std::string& path() const { return target; }
    const std::string& error() const { return reason; }

private:
    bool fail(std::string_view what);
    bool place(const std::string& name, bool& taken);

    std::string target;
    Texisting existing;
    std::string temporary;
    std::FILE* file = nullptr;
    // Holds a lock on the temporary file from its creation until it has its name, so that
    // remove_stale_temporaries tells it from one left by a process that died.
    int lock = -1;
    std::string reason;
};

// Removes the temporary files of Tatomic_file for targets named "<prefix>..." in folder that
// no live writer holds (left by a process that was killed); returns how many.
int remove_stale_temporaries(const std::string& folder, std::string_view prefix);

// Writes bytes as the whole content of path through a Tatomic_file; false with the reason.
bool write_file_atomic(const std::string& path, std::string_view bytes, std::string& error,
                       Tatomic_file::Texisting existing = Tatomic_file::Texisting::replace);
