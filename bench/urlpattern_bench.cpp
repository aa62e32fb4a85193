// Cost of the grant check's pattern match: a typical workspace URL against
// "https://velta.app/*", from a parsed URL (as the grant check calls it) and from a string.

#include "web/url.hpp"
#include "web/urlpattern.hpp"

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK_MAIN();
