// Build-time tool: reads the two bitmap fonts (PCF, gzip-compressed) with
// FreeType and writes a C++ source file holding their glyphs as tables.
//   kupra2-fontgen FULL_WIDTH.pcf.gz HALF_WIDTH.pcf.gz OUT.cpp
// The full-width font is indexed by JIS code (0x2121..0x7E7E), the
// half-width one by its single-byte code.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "kupra2-fontgen: %s\n", what.c_str());
    std::exit(1);
}

struct Font {
    FT_Face face = nullptr;
    int ascent = 0;
};

Font open_font(FT_Library lib, const char* path) {
    Font f;
    if (FT_New_Face(lib, path, 0, &f.face)) fail(std::string("cannot read font ") + path);
    if (f.face->num_charmaps > 0) FT_Set_Charmap(f.face, f.face->charmaps[0]);
    // A bitmap font has one strike; its ascent places every glyph on the
    // baseline.
    if (f.face->num_fixed_sizes < 1 || FT_Select_Size(f.face, 0)) fail(std::string("no bitmap strike in ") + path);
    f.ascent = static_cast<int>(f.face->size->metrics.ascender >> 6);
    if (f.ascent <= 0 || f.ascent > 16) fail(std::string("odd ascent in ") + path);
    return f;
}

// Renders one glyph into rows of `bytes_per_row` bytes, 16 rows, placed on
// the font's baseline. Returns false when the font has no glyph for code.
bool render(const Font& f, unsigned code, int bytes_per_row, std::vector<unsigned char>& out) {
    out.assign(16 * bytes_per_row, 0);
    const FT_UInt gi = FT_Get_Char_Index(f.face, code);
    if (gi == 0) return false;
    if (FT_Load_Glyph(f.face, gi, FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO)) return false;
    const FT_GlyphSlot g = f.face->glyph;
    const FT_Bitmap& b = g->bitmap;
    const int top = f.ascent - g->bitmap_top;
    for (unsigned r = 0; r < b.rows; ++r) {
        const int y = top + static_cast<int>(r);
        if (y < 0 || y >= 16) continue;
        for (unsigned c = 0; c < b.width; ++c) {
            const int x = g->bitmap_left + static_cast<int>(c);
            if (x < 0 || x >= bytes_per_row * 8) continue;
            if ((b.buffer[r * b.pitch + c / 8] >> (7 - c % 8)) & 1) out[y * bytes_per_row + x / 8] |= 0x80 >> (x % 8);
        }
    }
    return true;
}

void write_bytes(std::ofstream& os, const std::vector<unsigned char>& bytes) {
    os << "{";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) os << ",";
        os << static_cast<int>(bytes[i]);
    }
    os << "}";
}

}  // namespace

int main(int argc, char** argv) {
    namespace cli = kupra2::cli;
    std::string full_file, half_file, out_file;
    CLI::App app("Converts the bitmap fonts into a glyph table compiled into the program.", "kupra2-fontgen");
    cli::describe(app, {"kupra2-fontgen FULL_WIDTH.pcf.gz HALF_WIDTH.pcf.gz OUT.cpp"}, "",
                  {{0, "written"},
                   {1, "a font cannot be read or the table written"},
                   {cli::usage_status, "a mistake on the command line"}});
    app.add_option("FULL_WIDTH", full_file, "the full-width font")->required();
    app.add_option("HALF_WIDTH", half_file, "the half-width font")->required();
    app.add_option("OUT", out_file, "the C++ file to write")->required();
    if (const auto status = cli::parse(app, argc, argv)) return *status;
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) fail("cannot start FreeType");
    const Font full = open_font(lib, full_file.c_str());
    const Font half = open_font(lib, half_file.c_str());

    const std::string tmp = out_file + ".tmp";
    std::ofstream os(tmp);
    if (!os) fail(std::string("cannot write ") + tmp);
    os << "// Generated from the bitmap fonts by kupra2-fontgen; do not edit.\n"
          "#include <cstdint>\nnamespace kupra2 {\n";

    std::vector<unsigned char> glyph;
    std::vector<int> present;
    int full_count = 0;
    os << "extern const std::uint8_t full_width_glyphs[94 * 94][32] = {\n";
    for (int row = 0; row < 94; ++row)
        for (int cell = 0; cell < 94; ++cell) {
            const bool ok = render(full, (0x21 + row) << 8 | (0x21 + cell), 2, glyph);
            present.push_back(ok);
            full_count += ok;
            write_bytes(os, glyph);
            os << ",\n";
        }
    os << "};\nextern const std::uint8_t full_width_present[94 * 94] = {";
    for (std::size_t i = 0; i < present.size(); ++i) os << (i ? "," : "") << present[i];
    os << "};\n";

    present.clear();
    int half_count = 0;
    os << "extern const std::uint8_t half_width_glyphs[256][16] = {\n";
    for (int code = 0; code < 256; ++code) {
        glyph.assign(16, 0);
        const bool ok = code >= 0x20 && render(half, code, 1, glyph);
        present.push_back(ok);
        half_count += ok;
        write_bytes(os, glyph);
        os << ",\n";
    }
    os << "};\nextern const std::uint8_t half_width_present[256] = {";
    for (std::size_t i = 0; i < present.size(); ++i) os << (i ? "," : "") << present[i];
    os << "};\n}  // namespace kupra2\n";
    os.close();
    if (!os) fail(std::string("cannot write ") + tmp);
    if (full_count < 6000 || half_count < 90) fail("the fonts hold too few glyphs; wrong font files?");
    if (std::rename(tmp.c_str(), out_file.c_str()) != 0) fail("cannot write " + out_file);
    // Given back, so that a build with the leak checker runs this tool clean.
    FT_Done_Face(full.face);
    FT_Done_Face(half.face);
    FT_Done_FreeType(lib);
    return 0;
}
