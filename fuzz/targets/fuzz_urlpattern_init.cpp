// URL Pattern from an init record, given as JSON:
//   {"pattern": {<component>: "...", "baseURL": "..."}, "input": {...} or "url", "ignoreCase": b}
// Members that are not strings are left out. A pattern built from the component patterns of a
// constructed one matches what the original matches (one exception, below).

#include "fuzz_support.hpp"
#include "support/json.hpp"
#include "web/urlpattern.hpp"

#include <array>
#include <utility>

namespace {

using namespace velta;

web::UrlPatternInit init_from(const nlohmann::json& object) {
    web::UrlPatternInit init;
    if (!object.is_object()) {
        return init;
    }
    const std::array<std::pair<const char*, std::optional<std::string>*>, 9> members = {{
        {"protocol", &init.protocol},
        {"username", &init.username},
        {"password", &init.password},
        {"hostname", &init.hostname},
        {"port", &init.port},
        {"pathname", &init.pathname},
        {"search", &init.search},
        {"hash", &init.hash},
        {"baseURL", &init.base_url},
    }};
    for (const auto& [name, member] : members) {
        if (auto it = object.find(name); it != object.end() && it->is_string()) {
            *member = it->get<std::string>();
        }
    }
    return init;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto document = parse_json(fuzz::as_text(data, size));
    if (!document || !document->is_object()) {
        return 0;
    }
    web::UrlPatternOptions options;
    if (auto it = document->find("ignoreCase"); it != document->end() && it->is_boolean()) {
        options.ignore_case = it->get<bool>();
    }
    auto pattern =
        web::UrlPattern::create(init_from(document->value("pattern", nlohmann::json())), options);
    if (!pattern) {
        return 0;
    }
    const nlohmann::json input = document->value("input", nlohmann::json());
    bool matched = false;
    if (input.is_string()) {
        matched = pattern->test(input.get<std::string>());
    } else if (input.is_object()) {
        const auto record = init_from(input);
        matched = pattern->test(record);
        fuzz::check(matched == pattern->exec(record).has_value(), "test and exec agree",
                    input.dump());
    }

    // Written back as a record's members are read: a record's protocol loses one trailing ":",
    // its search one leading "?" and its hash one leading "#", so each gets the one it will
    // lose. A component pattern may itself begin with "#" (the character needs no escape).
    web::UrlPatternInit copy;
    copy.protocol = pattern->protocol() + ":";
    copy.username = pattern->username();
    copy.password = pattern->password();
    copy.hostname = pattern->hostname();
    copy.port = pattern->port();
    copy.pathname = pattern->pathname();
    copy.search = "?" + pattern->search();
    copy.hash = "#" + pattern->hash();
    // A hostname pattern is read as an IPv6 one when its first two code points say so ("[",
    // "{[" or "\\["); written back, a lone bracket ("{[}" or "\\[" becomes "[") is one code point
    // and is read as an ordinary hostname, which refuses it. Such a pattern matches no URL.
    if (copy.hostname == "[") {
        return 0;
    }
    auto rebuilt = web::UrlPattern::create(copy, options);
    const auto components = [&copy] {
        nlohmann::json written;
        written["protocol"] = *copy.protocol;
        written["username"] = *copy.username;
        written["password"] = *copy.password;
        written["hostname"] = *copy.hostname;
        written["port"] = *copy.port;
        written["pathname"] = *copy.pathname;
        written["search"] = *copy.search;
        written["hash"] = *copy.hash;
        return written.dump();
    };
    fuzz::check(rebuilt.has_value(), "the component patterns of a pattern construct",
                rebuilt.has_value() ? std::string() : components() + " " + rebuilt.error().message);
    if (input.is_string()) {
        fuzz::check(rebuilt->test(input.get<std::string>()) == matched,
                    "a pattern rebuilt from its components matches the same URL",
                    components() + " " + input.get<std::string>());
    }
    return 0;
}
