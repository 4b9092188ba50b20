#pragma once
// The colour fuzz targets share one temporary folder per process (the LUT
// files are written once) and start a fresh manager on a fresh application
// for every input.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_color/color_io_manager.h"
#include "qd_color/testing/color_test_app.h"
#include "qd_of/of_enum.h"

inline void fuzz_check(bool condition)
{
    if (!condition) std::abort();
}

inline const std::string& fuzz_color_folder()
{
    static const std::string folder = [] {
        // A folder no earlier process left behind (process numbers come back),
        // removed when the run ends.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qd_fuzz_color_XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        const std::string path = pattern + "/";
        // LUT names a configuration may give that are no regular files.
        if (mkfifo((path + "lut.spi1d").c_str(), 0600) != 0 || symlink("/dev/zero", (path + "zero.spi1d").c_str()) != 0)
            std::abort();
        static std::string removed;
        removed = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removed, ignored);
        });
        return path;
    }();
    return folder;
}

inline std::string fuzz_color_file(const std::string& name, const char* data, const size_t& size)
{
    const std::string path = fuzz_color_folder() + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(data, static_cast<std::streamsize>(size));
    return path;
}

// The lists agree with their enumerations and hold no name twice.
inline void fuzz_check_lists(OfTestApp& app, ColorIOManager& m)
{
    OfEnum* spaces = app.get_factory().get_enum("color_space");
    OfEnum* cdls = app.get_factory().get_enum("color_decision_list");
    fuzz_check(spaces && cdls);
    fuzz_check(spaces->get_value_count() == m.get_color_space_names().get_count());
    fuzz_check(cdls->get_value_count() == m.get_CDL_names().get_count());
    for (unsigned int i = 0; i < m.get_CDL_names().get_count(); ++i)
        for (unsigned int j = i + 1; j < m.get_CDL_names().get_count(); ++j)
            fuzz_check(m.get_CDL_names()[i] != m.get_CDL_names()[j]);
    fuzz_check(m.get_config() != nullptr);
}
