#include "app/shell.hpp"

// Command-line arguments are ignored: every setting is compiled in.
int main() {
    auto inputs = velta::config::compiled_build_inputs();
#ifdef VELTA_WEB_DATA_STORE
    // Variants of test builds: the same program with another web data store.
    inputs.web_data_store = VELTA_WEB_DATA_STORE;
#endif
    return velta::app::run_application(inputs, velta::app::make_configured_host);
}
