#include "app/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace velta::app {

void fatal(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // No unwinding and no exit handlers: nothing half-built should run its teardown.
    std::_Exit(fatal_status);
}

} // namespace velta::app
