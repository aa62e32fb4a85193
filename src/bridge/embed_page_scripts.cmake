# Writes a C++ header that holds each page script as a string constant, so that the shell
# carries the .js files verbatim. Run as: cmake -DOUTPUT=<header> -DSCRIPTS=<a.js;b.js> -P this
# The constant's name is the file's stem.

set(delimiter "velta_js")
set(text "// Generated from src/bridge/js/*.js at build time; edit the .js files instead.\n")
string(APPEND text "#pragma once\n\n#include <string_view>\n\nnamespace velta::bridge::page_js {\n")
foreach(script IN LISTS SCRIPTS)
    get_filename_component(name "${script}" NAME_WE)
    if(NOT name MATCHES "^[a-z][a-z0-9_]*$")
        message(FATAL_ERROR "page script ${script}: the file stem must be a C++ identifier")
    endif()
    file(READ "${script}" content)
    string(FIND "${content}" ")${delimiter}\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "page script ${script} contains the raw-literal end )${delimiter}\"")
    endif()
    string(APPEND text "\ninline constexpr std::string_view ${name} = R\"${delimiter}(${content})${delimiter}\";\n")
endforeach()
string(APPEND text "\n} // namespace velta::bridge::page_js\n")

file(WRITE "${OUTPUT}" "${text}")
