#include "host/png_writer.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace kupra2 {

namespace {

// Writes 0xAARRGGBB pixels with (alpha) or without their alpha byte.
bool write_pixels(const std::string& path, int width, int height, const std::uint32_t* pixels, bool alpha,
                  std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = path + ": cannot open for writing: " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        error = path + ": cannot start the PNG writer";
        return false;
    }
    const int channels = alpha ? 4 : 3;
    std::vector<png_byte> row(static_cast<std::size_t>(width) * channels);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        error = path + ": cannot write the PNG";
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = pixels[y * width + x];
            png_byte* out = &row[static_cast<std::size_t>(x) * channels];
            out[0] = static_cast<png_byte>(p >> 16);
            out[1] = static_cast<png_byte>(p >> 8);
            out[2] = static_cast<png_byte>(p);
            if (alpha) out[3] = static_cast<png_byte>(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0) {
        error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool write_png(const std::string& path, int width, int height, const std::uint32_t* rgb, std::string& error) {
    return write_pixels(path, width, height, rgb, false, error);
}

bool write_png_rgba(const std::string& path, int width, int height, const std::uint32_t* argb, std::string& error) {
    return write_pixels(path, width, height, argb, true, error);
}

bool write_screen_png(const Screen& screen, const std::string& path, std::string& error) {
    std::vector<std::uint32_t> frame(Display::width * Display::height);
    compose_frame(screen, frame.data());
    return write_png(path, Display::width, Display::height, frame.data(), error);
}

}  // namespace kupra2
