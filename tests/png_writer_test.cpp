// Pictures are written whole: a disk that fills up leaves no part of one.
#include "host/png_writer.h"

#include <stdlib.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

namespace kupra2 {
namespace {

namespace fs = std::filesystem;

TEST(PngWriter, AFullDiskLeavesNoPartOfAPictureAndSaysWhy) {
    std::string tmpl = (fs::temp_directory_path() / "kupra2-png-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    // Noise, so that the picture does not compress below the limit.
    std::vector<std::uint32_t> rgb(640 * 400);
    std::uint32_t x = 12345;
    for (auto& p : rgb) p = (x = x * 1103515245 + 12345) >> 8;
    std::string error;
    ASSERT_TRUE(write_png((dir / "whole.png").string(), 640, 400, rgb.data(), error)) << error;
    ASSERT_GT(fs::file_size(dir / "whole.png"), 100000u);

    // A file size limit stands in for the full disk: a write past it fails
    // as one on a full disk does (the signal it sends is ignored).
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = write_png((dir / "shot.png").string(), 640, 400, rgb.data(), error);
    const bool again = write_png((dir / "whole.png").string(), 640, 400, rgb.data(), error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(written);
    EXPECT_FALSE(again);
    EXPECT_EQ(error, (dir / "whole.png").string() + ": cannot write: File too large");
    // Neither a truncated picture nor an empty file; the old one whole.
    EXPECT_FALSE(fs::exists(dir / "shot.png"));
    EXPECT_GT(fs::file_size(dir / "whole.png"), 100000u);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"whole.png"});
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kupra2
