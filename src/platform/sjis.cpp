#include "platform/sjis.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace kupra2 {

namespace {

// Runs iconv over the whole text; an input sequence it cannot convert is
// replaced by `replacement` and conversion goes on after it.
std::string convert(const char* to, const char* from, std::string_view in, std::string_view replacement) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    std::string out;
    std::vector<char> buf(4 * in.size() + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    while (src_left > 0) {
        char* dst = buf.data();
        std::size_t dst_left = buf.size();
        const std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
        out.append(buf.data(), dst - buf.data());
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: skip one input byte (UTF-8: the whole sequence).
            out += replacement;
            std::size_t skip = 1;
            if (std::string_view(from) == "UTF-8") {
                while (skip < src_left && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80) ++skip;
            }
            src += skip;
            src_left -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string sjis(std::string_view utf8) { return convert("CP932", "UTF-8", utf8, "?"); }

std::string utf8_from_sjis(std::string_view sjis_text) {
    return convert("UTF-8", "CP932", sjis_text, "\xEF\xBF\xBD");
}

}  // namespace kupra2
