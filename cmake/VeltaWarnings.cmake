# Warnings are errors for every target of the project.
add_library(velta_warnings INTERFACE)
target_compile_options(velta_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wimplicit-fallthrough -Werror
    # Designated initialisers leave the other members at their defaults on purpose.
    -Wno-missing-field-initializers
    # g++ 12 at -O3 reports std::string appends as overlapping copies (a known false positive).
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
