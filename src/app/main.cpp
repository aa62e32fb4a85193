#include "app/shell.hpp"

// Command-line arguments are ignored: every setting is compiled in.
int main() {
    return velta::app::run_application(velta::config::compiled_build_inputs(),
                                       velta::app::make_configured_host);
}
