// The game's page from a folder (kupra2-server --site DIR): each file as
// it is, or the compressed copy made beside it (FILE.br, FILE.gz) when the
// client takes that encoding, with an ETag so that a client holding the
// file is answered 304.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "world/http_transport.h"

namespace kupra2::world {

class StaticSite {
public:
    // Throws std::runtime_error when the folder is not there.
    explicit StaticSite(std::string dir);

    // The answer to a GET or HEAD of `path` (no query), or none when the
    // folder has no such file.
    std::optional<Reply> serve(std::string_view path, const HttpRequest& request) const;

private:
    std::string dir_;
};

// Whether an Accept-Encoding header takes `coding` (a q of 0 refuses it).
bool accepts_encoding(std::string_view accept_encoding, std::string_view coding);

}  // namespace kupra2::world
