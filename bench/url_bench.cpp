// Cost of the WHATWG URL parser: a typical workspace URL, the same resolved against a base, one
// with an internationalised host (the UTS #46 path) and the longest such host, and long URLs
// (a 1 MiB path, a 1 MiB query), whose cost per byte should not change with the size.

#include "web/url.hpp"

#include <benchmark/benchmark.h>
#include <string>

namespace {

constexpr const char* typical_url =
    "https://velta.app/app/projects/42/board?view=list&sort=due#card-7";

void bm_parse_typical(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(velta::web::parse_url(typical_url));
    }
}
BENCHMARK(bm_parse_typical);

void bm_parse_relative(benchmark::State& state) {
    const auto base = velta::web::parse_url("https://velta.app/app/index.html");
    if (!base) {
        state.SkipWithError("setup failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(velta::web::parse_url("../assets/logo.svg?v=3", &*base));
    }
}
BENCHMARK(bm_parse_relative);

void bm_parse_idn_host(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(velta::web::parse_url("https://b\xC3\xBC"
                                                       "cher.example/app/"));
    }
}
BENCHMARK(bm_parse_idn_host);

// The dearest host UTS #46 processing is given: 4096 bytes (the longest domain it converts) of
// distinct CJK ideographs in labels of 1000 code points (the longest ICU encodes), Punycode's
// quadratic case.
void bm_parse_idn_worst_label(benchmark::State& state) {
    std::string host;
    char32_t c = 0x4E00;
    for (int in_label = 0; host.size() + 3 <= 4096; ++c, ++in_label) {
        if (in_label == 1000) {
            host += '.';
            in_label = 0;
        }
        host += static_cast<char>(0xE0 | (c >> 12));
        host += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        host += static_cast<char>(0x80 | (c & 0x3F));
    }
    const std::string url = "https://" + host + "/";
    if (!velta::web::parse_url(url)) {
        state.SkipWithError("setup failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(velta::web::parse_url(url));
    }
}
BENCHMARK(bm_parse_idn_worst_label)->Unit(benchmark::kMicrosecond);

void bm_parse_and_serialize(benchmark::State& state) {
    for (auto _ : state) {
        auto url = velta::web::parse_url(typical_url);
        benchmark::DoNotOptimize(url->href());
        benchmark::DoNotOptimize(url->origin().serialize());
    }
}
BENCHMARK(bm_parse_and_serialize);

void bm_parse_long_path(benchmark::State& state) {
    const std::string input =
        "https://velta.app/" + std::string(static_cast<std::size_t>(state.range(0)), 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(velta::web::parse_url(input));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(bm_parse_long_path)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20);

void bm_parse_long_query(benchmark::State& state) {
    const std::string input =
        "https://velta.app/?q=" + std::string(static_cast<std::size_t>(state.range(0)), ' ');
    for (auto _ : state) {
        benchmark::DoNotOptimize(velta::web::parse_url(input));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(bm_parse_long_query)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20);

// Shapes whose cost per byte must not grow with the size: dot segments, many host labels, long
// user information, an opaque path of non-ASCII bytes. Compare the bytes per second across the
// three sizes of one shape.
std::string long_shape(std::int64_t shape, std::size_t n) {
    std::string s;
    switch (shape) {
    case 0:
        s = "https://velta.app";
        while (s.size() < n) {
            s += "/%2e/x/..";
        }
        return s;
    case 1:
        s = "https://";
        while (s.size() < n) {
            s += "aB.";
        }
        return s + "app/";
    case 2:
        s = "https://";
        while (s.size() < n) {
            s += "u:@";
        }
        return s + "velta.app/";
    default:
        return "mailto:" + std::string(n, '\xE2');
    }
}

void bm_parse_long_shape(benchmark::State& state) {
    const std::string input = long_shape(state.range(0), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(velta::web::parse_url(input));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(bm_parse_long_shape)
    ->ArgsProduct({{0, 1, 2, 3}, {64 << 10, 256 << 10, 1 << 20}})
    ->ArgNames({"shape", "bytes"});

} // namespace

BENCHMARK_MAIN();
