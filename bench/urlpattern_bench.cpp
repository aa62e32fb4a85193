// Cost of the grant check's pattern match: a typical workspace URL against
// "https://velta.app/*", from a parsed URL (as the grant check calls it) and from a string; and
// the construction of a 3 KB pattern holding 600 Unicode property escapes of two names. In one
// class the target is under 10 ms (each name is looked up in a table, and a class keeps each
// property once). As a sequence of 600 groups the cost is RE2 compiling 600 Unicode classes into
// its automaton, which no name check can avoid; it is measured to show that.

#include "web/url.hpp"
#include "web/urlpattern.hpp"

#include <benchmark/benchmark.h>
#include <string>

namespace {

constexpr const char* typical_url =
    "https://velta.app/app/projects/42/board?view=list&sort=due#card-7";

void bm_test_parsed_url(benchmark::State& state) {
    auto pattern = velta::web::UrlPattern::create("https://velta.app/*");
    auto url = velta::web::parse_url(typical_url);
    if (!pattern || !url) {
        state.SkipWithError("setup failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(pattern->test(*url));
    }
}
BENCHMARK(bm_test_parsed_url);

void bm_test_string(benchmark::State& state) {
    auto pattern = velta::web::UrlPattern::create("https://velta.app/*");
    if (!pattern) {
        state.SkipWithError("setup failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(pattern->test(typical_url));
    }
}
BENCHMARK(bm_test_string);

void bm_exec_groups(benchmark::State& state) {
    auto pattern = velta::web::UrlPattern::create("https://velta.app/app/:section/:id/*");
    if (!pattern) {
        state.SkipWithError("setup failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(pattern->exec(typical_url));
    }
}
BENCHMARK(bm_exec_groups);

// 600 escapes of two distinct names, in one class ("/([\p{L}\p{sc=Greek}...]+)") or as a
// sequence of groups ("/(\p{L})(\p{sc=Greek})...").
std::string property_escape_pathname(bool in_class) {
    std::string pathname = in_class ? "/([" : "/";
    for (int i = 0; i < 600; ++i) {
        const char* escape = i % 2 == 0 ? "\\p{L}" : "\\p{sc=Greek}";
        pathname += in_class ? std::string(escape) : "(" + std::string(escape) + ")";
    }
    pathname += in_class ? "]+)" : "";
    return pathname;
}

void bm_create_property_escapes(benchmark::State& state) {
    velta::web::UrlPatternInit init;
    init.pathname = property_escape_pathname(state.range(0) != 0);
    for (auto _ : state) {
        auto pattern = velta::web::UrlPattern::create(init);
        benchmark::DoNotOptimize(pattern);
    }
    state.SetLabel(state.range(0) != 0 ? "in one class" : "as a sequence");
}
BENCHMARK(bm_create_property_escapes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
