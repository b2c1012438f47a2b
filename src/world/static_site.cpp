/*
 * Answers a request for a file of one folder, with the file itself or a compressed copy beside it.
 * serve turns down paths that are not plain, opens the file, picks a copy the client takes and
 * makes the ETag, then replies 304 without a body or 200 with the open file as the body. An empty
 * result means there is nothing to serve, and the caller decides what to answer. The object keeps
 * only the folder's name, so a changed file is seen at the next request.
 */
#include "world/static_site.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

namespace kupra2::world {

namespace {

namespace beast = boost::beast;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Goes by what follows the last dot, in lower case only: "a.min.js" is a script, while "A.PNG"
// gets the general type at the end.
const char* content_type(std::string_view path) {
    const auto dot = path.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    if (ext == "html" || ext == "htm") return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "wasm") return "application/wasm";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "json") return "application/json; charset=utf-8";
    if (ext == "webmanifest") return "application/manifest+json";
    if (ext == "png") return "image/png";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "ico") return "image/x-icon";
    if (ext == "txt" || ext == "keys") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

// A path of the site's own: no part that climbs out of the folder or
// names a hidden file.
bool plain_path(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    // A percent sign is refused because nothing here decodes it; the path is used on the disk as
    // it stands.
    for (char c : path)
        if (c == '\\' || c == '%' || c == '\0' || static_cast<unsigned char>(c) < 0x20) return false;
    // Walks the parts between slashes. "/a/../b" gives "a" and then "..", which is refused; an
    // empty part, as in "/a//b" or after a last slash, passes.
    std::size_t at = 1;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, end - at);
        if (!part.empty() && part.front() == '.') return false;
        at = end + 1;
    }
    return true;
}

struct Opened {
    beast::file file;
    struct stat st {};
};

std::optional<Opened> open_regular(const std::string& path) {
    Opened o;
    beast::error_code ec;
    o.file.open(path.c_str(), beast::file_mode::scan, ec);
    // Asks the open handle and not the name, so the type, size and time belong to the file that
    // was opened even if the name is replaced meanwhile. A folder is turned down here.
    if (ec || ::fstat(o.file.native_handle(), &o.st) != 0 || !S_ISREG(o.st.st_mode)) return std::nullopt;
    return o;
}

// Size and modification time in nanoseconds, both in hex, then the coding: 255 bytes changed at
// second 1 and sent as gzip give "ff-3b9aca00-gzip", quotes included. The coding keeps the
// compressed and plain forms from sharing a tag.
std::string etag_of(const struct stat& st, std::string_view coding) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "\"%llx-%llx%s%.*s\"", static_cast<unsigned long long>(st.st_size),
                  static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                      static_cast<unsigned long long>(st.st_mtim.tv_nsec),
                  coding.empty() ? "" : "-", static_cast<int>(coding.size()), coding.data());
    return buf;
}

bool none_match(std::string_view header, const std::string& etag) {
    std::size_t at = 0;
    while (at <= header.size()) {
        const std::size_t end = std::min(header.find(',', at), header.size());
        std::string_view tag = trimmed(header.substr(at, end - at));
        if (tag == "*") return true;
        // If-None-Match compares weakly, so a tag that a proxy marked W/ still counts as the same.
        if (tag.starts_with("W/")) tag.remove_prefix(2);
        if (tag == etag) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

// The first item that names the coding decides, in any letter case. "gzip;q=0, br" refuses gzip
// and takes br; an empty header takes neither.
bool accepts_encoding(std::string_view header, std::string_view coding) {
    std::size_t at = 0;
    while (at <= header.size()) {
        const std::size_t end = std::min(header.find(',', at), header.size());
        std::string_view item = trimmed(header.substr(at, end - at));
        at = end + 1;
        const auto semi = item.find(';');
        const std::string_view name = trimmed(item.substr(0, semi));
        if (!beast::iequals(name, coding)) continue;
        if (semi == std::string_view::npos) return true;
        std::string_view param = trimmed(item.substr(semi + 1));
        // A parameter other than a weight does not refuse the coding.
        if (!param.starts_with("q=") && !param.starts_with("Q=")) return true;
        param.remove_prefix(2);
        // q=0, 0.0, 0.00 refuse it; any other weight takes it.
        return param.find_first_not_of("0.") != std::string_view::npos;
    }
    return false;
}

StaticSite::StaticSite(std::string dir) : dir_(std::move(dir)) {
    std::error_code ec;
    // The error code form answers false instead of throwing its own exception, so every failure to
    // find the folder ends in this one message.
    if (!std::filesystem::is_directory(dir_, ec)) throw std::runtime_error("the site folder " + dir_ + " is not there");
    while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
}

std::optional<Reply> StaticSite::serve(std::string_view path, const HttpRequest& request) const {
    if (!plain_path(path)) return std::nullopt;
    std::string file = dir_ + std::string(path);
    // Only a path ending in a slash gets the index page; a folder named without one is not a
    // regular file and gives no answer.
    if (file.back() == '/') file += "index.html";
    auto plain = open_regular(file);
    // The plain file must be there even when a copy would be sent, since the copy's age and the
    // ETag are judged by it.
    if (!plain) return std::nullopt;

    // The compressed copies, the smaller first, when the client takes them.
    const std::string_view accept = request[http::field::accept_encoding];
    std::optional<Opened> chosen;
    std::string coding;
    bool any_copy = false;
    for (const char* c : {"br", "gzip"}) {
        const std::string copy = file + (std::string_view(c) == "br" ? ".br" : ".gz");
        auto o = open_regular(copy);
        if (!o) continue;
        // Set even for a copy that is stale or not wanted, and the loop goes on after a choice:
        // the plain answer needs Vary too, or a cache could hand it to clients that take another
        // encoding.
        any_copy = true;
        // A copy older than its file is stale and not served.
        if (!chosen && accepts_encoding(accept, c) && o->st.st_mtim.tv_sec >= plain->st.st_mtim.tv_sec) {
            chosen = std::move(o);
            coding = c;
        }
    }
    Opened& served = chosen ? *chosen : *plain;
    // Made from the plain file's size and time even when a copy is served, with the coding telling
    // the forms apart.
    const std::string etag = etag_of(plain->st, coding);

    const auto headers = [&](auto& r) {
        // Uses the plain file's name, so a .br or .gz copy keeps the type of what it unpacks to.
        r.set(http::field::content_type, content_type(file));
        r.set(http::field::etag, etag);
        if (any_copy) r.set(http::field::vary, "Accept-Encoding");
        if (!coding.empty()) r.set(http::field::content_encoding, coding);
        // The page asks for this header to know that a world table stands
        // behind it (on a plain static server it shows no top ten).
        r.set("X-Kupra2-World", "1");
        // The page's start and its service worker are asked again each
        // time; the rest are kept by their ETag as well.
        r.set(http::field::cache_control, "no-cache");
    };
    if (none_match(request[http::field::if_none_match], etag)) {
        StringResponse r{http::status::not_modified, 11};
        headers(r);
        r.erase(http::field::content_type);
        return Reply{std::move(r)};
    }
    FileResponse r{http::status::ok, 11};
    headers(r);
    beast::error_code ec;
    // Takes the file out of served, so this has to be its last use.
    r.body().reset(std::move(served.file), ec);
    if (ec) return std::nullopt;
    return Reply{std::move(r)};
}

}  // namespace kupra2::world
