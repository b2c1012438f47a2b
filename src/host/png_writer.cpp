#include "host/png_writer.h"

#include <png.h>

#include <new>
#include <string>
#include <vector>

#include "platform/safe_file.h"

namespace kupra2 {

namespace {

// libpng's output, gathered in memory.
void append_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    try {
        out->append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

void no_flush(png_structp) {}

// Writes 0xAARRGGBB pixels with (alpha) or without their alpha byte. The
// picture is made in memory and the file written whole through the safe
// writer: a full disk leaves no part of a picture behind.
bool write_pixels(const std::string& path, int width, int height, const std::uint32_t* pixels, bool alpha,
                  std::string& error) {
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        error = path + ": cannot start the PNG writer";
        return false;
    }
    const int channels = alpha ? 4 : 3;
    std::vector<png_byte> row(static_cast<std::size_t>(width) * channels);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = path + ": cannot make the PNG (out of memory)";
        return false;
    }
    png_set_write_fn(png, &bytes, append_bytes, no_flush);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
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
    try {
        write_file_safely(path, bytes, path);
    } catch (const FileError& e) {
        error = e.what();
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
