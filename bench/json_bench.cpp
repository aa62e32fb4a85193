// Reading a JSON request body into an nlohmann value, each reader ending in the same nlohmann
// value with the same depth limit: nlohmann-json's own reader (what `parse_json` used alone),
// `parse_json` as it stands (simdjson's DOM reader and a walk that builds the value, for the texts
// it takes), and the candidates it was chosen from: simdjson's DOM reader with a parser per text
// and with one parser kept, RapidJSON's reader feeding the library's DOM builder, and simdjson's
// on-demand reader walking the value as it goes. Texts: the small argument object of a command
// call, and 1 MiB and 10 MiB of the benchmark page's JSON payload (an object holding an array of
// small records).

#include "support/json.hpp"
#include "support/json_readers.hpp"

#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <simdjson.h>
#include <string>
#include <string_view>

namespace {

using Json = nlohmann::json;

// The page's payload of at least `bytes` characters: {"items":[{"id":0,"name":"item 0",
// "done":false},...]}, in the key order the page's JSON.stringify writes.
std::string payload_text(std::size_t bytes) {
    std::string text = R"({"items":[)";
    // The 12 counts what surrounds the items: ten characters of opening text and the two of the
    // closing "]}" appended after the loop. With `bytes` at 12 or less the loop adds nothing and
    // the items array stays empty.
    std::size_t size = 12;
    for (std::size_t i = 0; size < bytes; ++i) {
        const std::string item = R"({"id":)" + std::to_string(i) + R"(,"name":"item )" +
                                 std::to_string(i) + R"(","done":false})";
        if (i != 0) {
            text.push_back(',');
        }
        text += item;
        size += item.size() + 1;
    }
    text += "]}";
    return text;
}

const std::string& small_text() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The two larger texts work the same way, which means each is generated once however many
    // benchmarks read it.
    static const std::string text = R"({"n":1})";
    return text;
}
const std::string& one_mib_text() {
    static const std::string text = payload_text(std::size_t{1} << 20);
    return text;
}
const std::string& ten_mib_text() {
    static const std::string text = payload_text(std::size_t{10} << 20);
    return text;
}

const std::string& text_for(std::int64_t which) {
    switch (which) {
    case 0:
        return small_text();
    case 1:
        return one_mib_text();
    // Any index other than 0 and 1 gives the largest text, so a new text needs its own case here
    // as well as a wider range in the registrations and in `same_values`.
    default:
        return ten_mib_text();
    }
}

// --- simdjson DOM, then a walk that builds the value ---

class DomWalk {
public:
    explicit DomWalk(std::size_t max_depth) : m_max_depth(max_depth) {}

    // The root starts at depth 0. A refusal anywhere in the tree comes back as nullopt, and the
    // partly filled `out` is dropped with it.
    std::optional<Json> build(simdjson::dom::element element) {
        Json out;
        if (!walk(element, out, 0)) {
            return std::nullopt;
        }
        return out;
    }

private:
    bool walk(simdjson::dom::element element, Json& out, std::size_t depth) {
        switch (element.type()) {
        case simdjson::dom::element_type::ARRAY: {
            // `depth` is the number of containers around this element, so the container itself is
            // level depth + 1. With a limit of 2, [[1]] passes (levels 1 and 2) while [[[1]]] is
            // refused at level 3. Scalars add no level and are not checked.
            if (depth + 1 > m_max_depth) {
                return false;
            }
            out = Json::array();
            auto& array = out.get_ref<Json::array_t&>();
            // `value_unsafe` skips the error check; the switch has already established the type,
            // so the getter cannot fail with a wrong type. The other cases rely on the same thing.
            const simdjson::dom::array source = element.get_array().value_unsafe();
            // This only sets capacity. simdjson caps the count it stores at 0xFFFFFF, so the loop
            // below runs over the elements themselves and the vector can still grow past the
            // reserved size.
            array.reserve(source.size());
            for (simdjson::dom::element child : source) {
                // The child is built in place inside the array. The reference from `emplace_back`
                // stays good during the recursion because the nested call writes only into that
                // child and never appends to this array.
                if (!walk(child, array.emplace_back(), depth + 1)) {
                    return false;
                }
            }
            return true;
        }
        case simdjson::dom::element_type::OBJECT: {
            if (depth + 1 > m_max_depth) {
                return false;
            }
            out = Json::object();
            auto& object = out.get_ref<Json::object_t&>();
            const simdjson::dom::object source = element.get_object().value_unsafe();
            for (simdjson::dom::key_value_pair field : source) {
                Json value;
                if (!walk(field.value, value, depth + 1)) {
                    return false;
                }
                // A repeated key overwrites the earlier value, so {"a":1,"a":2} gives 2. A plain
                // insert would keep the first one and disagree with nlohmann's reader. The key is
                // a view into the parser's memory and has to be copied into a string of its own.
                object.insert_or_assign(std::string(field.key), std::move(value));
            }
            return true;
        }
        case simdjson::dom::element_type::INT64: {
            const std::int64_t value = element.get_int64().value_unsafe();
            // nlohmann's reader stores 1 as an unsigned number and -1 as a signed one, whereas
            // simdjson reports both as INT64, so the sign picks the stored type. Its == compares
            // the two kinds by value, so `same_values` would not notice if this distinction were
            // lost.
            if (value < 0) {
                out = Json::number_integer_t{value};
            } else {
                out = static_cast<Json::number_unsigned_t>(value);
            }
            return true;
        }
        // simdjson uses this type only for integers above 9223372036854775807, which do not fit
        // INT64.
        case simdjson::dom::element_type::UINT64:
            out = Json::number_unsigned_t{element.get_uint64().value_unsafe()};
            return true;
        case simdjson::dom::element_type::DOUBLE:
            out = Json::number_float_t{element.get_double().value_unsafe()};
            return true;
        case simdjson::dom::element_type::STRING:
            out = std::string(element.get_string().value_unsafe());
            return true;
        case simdjson::dom::element_type::BOOL:
            out = element.get_bool().value_unsafe();
            return true;
        case simdjson::dom::element_type::NULL_VALUE:
            out = nullptr;
            return true;
        }
        return false;
    }

    std::size_t m_max_depth;
};

std::optional<Json> read_simdjson_dom(simdjson::dom::parser& parser, std::string_view text) {
    simdjson::dom::element root;
    // The text needs no padding from the caller: by default `parse` copies it into a padded buffer
    // of its own when it must. `root` points into the parser's memory, so it has to be walked
    // before the parser reads another text or is destroyed. The built value holds copies and
    // outlives both.
    if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return DomWalk(velta::json_depth_limit).build(root);
}

// --- RapidJSON's reader into the library's DOM builder ---

class RapidBuilder {
public:
    // `m_builder` writes straight into `result`, which must outlive this object. The false turns
    // off exceptions, so a failure in the builder shows as a false return. Any handler that
    // returns false makes RapidJSON stop and report a parse error.
    explicit RapidBuilder(Json& result, std::size_t max_depth)
        : m_builder(result, false), m_max_depth(max_depth) {}

    // The handler's names are RapidJSON's.
    // NOLINTBEGIN(readability-identifier-naming)
    bool Null() { return m_builder.null(); }
    bool Bool(bool value) { return m_builder.boolean(value); }
    // RapidJSON calls Int and Int64 for numbers written with a minus sign and Uint and Uint64 for
    // the rest, so the signed and unsigned split matches the library's without a test here.
    bool Int(int value) { return m_builder.number_integer(value); }
    bool Uint(unsigned value) { return m_builder.number_unsigned(value); }
    bool Int64(std::int64_t value) { return m_builder.number_integer(value); }
    bool Uint64(std::uint64_t value) { return m_builder.number_unsigned(value); }
    // The second argument is meant for the number's source text, which the DOM builder ignores.
    bool Double(double value) { return m_builder.number_float(value, m_empty); }
    // RapidJSON calls this only when it is told to pass numbers as strings, and the flags in
    // `read_rapidjson` do not ask for that.
    bool RawNumber(const char* /*text*/, rapidjson::SizeType /*length*/, bool /*copy*/) {
        return false;
    }
    bool String(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        std::string value(text, length);
        return m_builder.string(value);
    }
    // The depth is tested before the builder opens the object, so a container over the limit is
    // never added. RapidJSON does not know the member count at this point; the builder uses the
    // number only to check it against the maximum size.
    bool StartObject() { return enter() && m_builder.start_object(0); }
    bool Key(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        std::string key(text, length);
        return m_builder.key(key);
    }
    bool EndObject(rapidjson::SizeType /*members*/) {
        // Leaving a container gives its level back, so siblings do not add up: [[],[]] reaches
        // depth 2, not 3.
        --m_depth;
        return m_builder.end_object();
    }
    bool StartArray() { return enter() && m_builder.start_array(0); }
    bool EndArray(rapidjson::SizeType /*elements*/) {
        --m_depth;
        return m_builder.end_array();
    }
    // NOLINTEND(readability-identifier-naming)

private:
    bool enter() { return ++m_depth <= m_max_depth; }

    nlohmann::detail::json_sax_dom_parser<Json> m_builder;
    std::size_t m_max_depth;
    std::size_t m_depth = 0;
    std::string m_empty;
};

std::optional<Json> read_rapidjson(std::string_view text) {
    // Encoding validation refuses malformed UTF-8 that would otherwise be copied into the value.
    // Full precision rounds doubles correctly, where the faster default can be off in the last
    // bits and compare unequal. Stopping when done leaves the stream just after the root value, so
    // what follows is checked by hand below.
    constexpr unsigned flags = rapidjson::kParseValidateEncodingFlag |
                               rapidjson::kParseFullPrecisionFlag |
                               rapidjson::kParseStopWhenDoneFlag;
    Json result;
    RapidBuilder builder(result, velta::json_depth_limit);
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::Reader reader;
    if (reader.Parse<flags>(stream, builder).IsError()) {
        return std::nullopt;
    }
    // Only whitespace may follow the value.
    while (stream.Peek() == ' ' || stream.Peek() == '\n' || stream.Peek() == '\r' ||
           stream.Peek() == '\t') {
        stream.Take();
    }
    // The position decides, not the next character, because `Peek` gives a NUL at the end of the
    // stream as well as for a NUL byte in the text. For {}x the position is 2 and the size 3, so
    // the text is refused.
    if (stream.Tell() != text.size()) {
        return std::nullopt;
    }
    return result;
}

// --- simdjson on demand, building the value as it goes ---

class OnDemandWalk {
public:
    // On-demand values are read forward through the text and parsed when asked for, so `walk` must
    // take each one once and in document order. An error can surface after earlier parts are
    // built, leaving `out` half filled; it is meaningful only when `walk` returns true.
    explicit OnDemandWalk(std::size_t max_depth) : m_max_depth(max_depth) {}

    template <typename Value>
    bool walk(Value&& value, Json& out, std::size_t depth) {
        simdjson::ondemand::json_type type{};
        // This looks at the value without consuming it, so the typed getter in the chosen case can
        // still read it.
        if (value.type().get(type) != simdjson::SUCCESS) {
            return false;
        }
        switch (type) {
        case simdjson::ondemand::json_type::array: {
            if (depth + 1 > m_max_depth) {
                return false;
            }
            simdjson::ondemand::array array;
            if (value.get_array().get(array) != simdjson::SUCCESS) {
                return false;
            }
            out = Json::array();
            auto& target = out.get_ref<Json::array_t&>();
            for (auto child : array) {
                simdjson::ondemand::value element;
                // A syntax error between elements appears here, as the iteration reaches it, and
                // must be tested before the element is used.
                if (child.get(element) != simdjson::SUCCESS ||
                    !walk(element, target.emplace_back(), depth + 1)) {
                    return false;
                }
            }
            return true;
        }
        case simdjson::ondemand::json_type::object: {
            if (depth + 1 > m_max_depth) {
                return false;
            }
            simdjson::ondemand::object object;
            if (value.get_object().get(object) != simdjson::SUCCESS) {
                return false;
            }
            out = Json::object();
            auto& target = out.get_ref<Json::object_t&>();
            for (auto field : object) {
                std::string_view key;
                simdjson::ondemand::value element;
                // The key has to be read before the field's value, since the reader does not go
                // back.
                if (field.unescaped_key().get(key) != simdjson::SUCCESS) {
                    return false;
                }
                std::string name(key);
                if (field.value().get(element) != simdjson::SUCCESS) {
                    return false;
                }
                Json child;
                if (!walk(element, child, depth + 1)) {
                    return false;
                }
                target.insert_or_assign(std::move(name), std::move(child));
            }
            return true;
        }
        case simdjson::ondemand::json_type::number: {
            simdjson::ondemand::number number;
            if (value.get_number().get(number) != simdjson::SUCCESS) {
                return false;
            }
            // The number is parsed once by `get_number` and then asked for its kind. The signed
            // and unsigned choice follows the rule in `DomWalk`, so zero and above are stored as
            // unsigned.
            switch (number.get_number_type()) {
            case simdjson::ondemand::number_type::signed_integer:
                if (number.get_int64() < 0) {
                    out = Json::number_integer_t{number.get_int64()};
                } else {
                    out = static_cast<Json::number_unsigned_t>(number.get_int64());
                }
                return true;
            case simdjson::ondemand::number_type::unsigned_integer:
                out = Json::number_unsigned_t{number.get_uint64()};
                return true;
            case simdjson::ondemand::number_type::floating_point_number:
                out = Json::number_float_t{number.get_double()};
                return true;
            }
            return false;
        }
        case simdjson::ondemand::json_type::string: {
            std::string_view text;
            if (value.get_string().get(text) != simdjson::SUCCESS) {
                return false;
            }
            out = std::string(text);
            return true;
        }
        case simdjson::ondemand::json_type::boolean: {
            bool flag = false;
            if (value.get_bool().get(flag) != simdjson::SUCCESS) {
                return false;
            }
            out = flag;
            return true;
        }
        case simdjson::ondemand::json_type::null:
            // The type is judged from the first character alone, so the rest of the literal still
            // has to be confirmed.
            if (!value.is_null()) {
                return false;
            }
            out = nullptr;
            return true;
        }
        return false;
    }

private:
    std::size_t m_max_depth;
};

std::optional<Json> read_ondemand(simdjson::ondemand::parser& parser, std::string_view text) {
    // The reader needs readable padding after the text: a request body comes without it.
    const simdjson::padded_string padded(text);
    simdjson::ondemand::document document;
    // `iterate` indexes the text but does not parse its values, so success here does not mean the
    // text is valid JSON. The document reads from both `padded` and `parser`, which must stay
    // alive and untouched until the walk ends.
    if (parser.iterate(padded).get(document) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    simdjson::ondemand::value root;
    // A document whose root is a scalar cannot be read as a value; the bodies are objects.
    if (document.get_value().get(root) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    Json out;
    // The second test must come after the walk: the location is out of bounds only once the whole
    // text is consumed. For {"n":1}x it still points at the x, and the text is refused.
    if (!OnDemandWalk(velta::json_depth_limit).walk(root, out, 0) ||
        document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
        return std::nullopt;
    }
    return out;
}

// --- the figures ---

void set_bytes(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

// Times `read(text)` on the state's text; `read` gives the value, or nothing when the text did
// not read.
template <typename Read>
void time_reads(benchmark::State& state, Read read) {
    // Fetched before the loop so that generating a large text is never part of the measured time.
    const std::string& text = text_for(state.range(0));
    for (auto _ : state) {
        // The value is destroyed at the end of each pass, so the time covers freeing the tree as
        // well as building it, for every reader alike.
        auto value = read(text);
        if (!value) {
            state.SkipWithError("the text did not read");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    set_bytes(state, text);
}

void bm_library_reader(benchmark::State& state) {
    time_reads(state, [](const std::string& text) {
        return velta::json_readers::read_with_library(text, velta::json_depth_limit);
    });
}

void bm_parse_json(benchmark::State& state) {
    time_reads(state, [](const std::string& text) { return velta::parse_json(text); });
}

// A parser kept from call to call keeps its buffers (about 15 bytes per byte of the longest text
// read); a reader in the shell would make one per call.
void bm_simdjson_dom(benchmark::State& state) {
    time_reads(state, [](const std::string& text) {
        // Made inside the timed call, so allocating and releasing the parser's buffers counts in
        // this figure.
        simdjson::dom::parser parser;
        return read_simdjson_dom(parser, text);
    });
}

void bm_simdjson_dom_kept_parser(benchmark::State& state) {
    // The buffers grow on the first pass and are reused afterwards; the difference from
    // `bm_simdjson_dom` is the price of a new parser per text.
    simdjson::dom::parser parser;
    time_reads(state,
               [&parser](const std::string& text) { return read_simdjson_dom(parser, text); });
}

// simdjson's reading alone, without building the nlohmann value: what the walk costs on top.
void bm_simdjson_dom_read_only(benchmark::State& state) {
    const std::string& text = text_for(state.range(0));
    // The parser is kept here too, so the figure to subtract this one from is that of
    // `bm_simdjson_dom_kept_parser`.
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) {
            state.SkipWithError("the text did not read");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    set_bytes(state, text);
}

void bm_rapidjson(benchmark::State& state) {
    time_reads(state, [](const std::string& text) { return read_rapidjson(text); });
}

void bm_simdjson_ondemand(benchmark::State& state) {
    time_reads(state, [](const std::string& text) {
        // Besides the new parser, each pass pays for the padded copy that `read_ondemand` makes of
        // the text.
        simdjson::ondemand::parser parser;
        return read_ondemand(parser, text);
    });
}

// Each candidate must build the value the shell's reader builds; checked once before timing.
bool same_values() {
    // Both parsers serve all three texts, so the check also covers reuse after a text of another
    // size.
    simdjson::dom::parser dom;
    simdjson::ondemand::parser ondemand;
    for (std::int64_t which = 0; which < 3; ++which) {
        const std::string& text = text_for(which);
        const auto expected = velta::json_readers::read_with_library(text, velta::json_depth_limit);
        // `expected` is tested first because the comparisons dereference it. A reader that fails
        // returns an empty optional, which is unequal to any value, so a refusal counts as a
        // mismatch.
        if (!expected || velta::parse_json(text) != *expected ||
            read_simdjson_dom(dom, text) != *expected || read_rapidjson(text) != *expected ||
            read_ondemand(ondemand, text) != *expected) {
            return false;
        }
    }
    return true;
}

// Range 0: {"n":1}; 1: 1 MiB; 2: 10 MiB.
BENCHMARK(bm_library_reader)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_parse_json)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_simdjson_dom)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_simdjson_dom_kept_parser)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_simdjson_dom_read_only)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_rapidjson)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_simdjson_ondemand)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Runs before the benchmark library starts, so a mismatch ends the program with status 1 and
    // no figures. It also generates all three texts ahead of the timing.
    if (!same_values()) {
        std::fputs("a candidate reader built another value\n", stderr);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    // `Initialize` removes the flags it knows from `argv`, so it must run first; whatever is left
    // is reported as an error and nothing is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
