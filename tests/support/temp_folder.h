// A temporary folder for one test: created empty under the system's temporary directory with a
// name unique to the process, and removed with everything in it when the object goes (at the
// end of the test). It is a path, so it is used as one: folder / "file.bin".
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

class Ttemp_folder : public std::filesystem::path {
public:
    explicit Ttemp_folder(std::string_view name = "test")
        : std::filesystem::path(std::filesystem::temp_directory_path() /
                                ("lumeno_" + std::string(name) + "_" + std::to_string(::getpid()) +
                                 "_" + std::to_string(next()))) {
        std::error_code ec;
        std::filesystem::remove_all(*this, ec);
        std::filesystem::create_directories(*this);
    }
    ~Ttemp_folder() {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(*this, ec))
            if (entry.is_directory(ec))
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(*this, ec);
    }
    Ttemp_folder(const Ttemp_folder&) = delete;
    Ttemp_folder& operator=(const Ttemp_folder&) = delete;

private:
    static int next() {
        static std::atomic<int> counter{0};
        return counter++;
    }
};
