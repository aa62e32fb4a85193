// Prints what `app|bundle_type` answers in this executable, as JSON: a packaging test patches a
// copy of this binary and runs it.

#include "commands/app_family.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

int main() {
    const auto type = velta::commands::bundle_type();
    const nlohmann::json answer = type ? nlohmann::json(*type) : nlohmann::json();
    std::puts(answer.dump().c_str());
    return 0;
}
