#pragma once

// WHATWG MIME Sniffing: MIME type records, parsing and serialising.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velta::web {

struct MimeType {
    std::string type;    // ASCII lower case
    std::string subtype; // ASCII lower case
    // Names in ASCII lower case, in insertion order, each name once.
    std::vector<std::pair<std::string, std::string>> parameters;

    [[nodiscard]] std::string essence() const; // type "/" subtype
    [[nodiscard]] std::optional<std::string_view> parameter(std::string_view name) const;
    [[nodiscard]] std::string serialize() const;
};

// "parse a MIME type"; nullopt is failure. Input is a byte string (isomorphic decode).
std::optional<MimeType> parse_mime_type(std::string_view input);

} // namespace velta::web
