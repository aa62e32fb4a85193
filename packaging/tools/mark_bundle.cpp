// Packaging tool: writes the package type into the packaging marker of an executable, in place.
//
// Usage: mark_bundle <executable> <DEB|RPM|APP|MSI|NSS>
//
// The executable must hold the unchanged marker exactly once; its last three letters are
// overwritten and nothing else in the file changes. Exits 0 when done, 1 when the file cannot be
// read or written or does not hold exactly one unchanged marker, 2 on a usage error.

#include <array>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view unmarked = "__SKIFF_BUNDLE_TYPE_VAR_UNK";
constexpr std::array<std::string_view, 5> types = {"DEB", "RPM", "APP", "MSI", "NSS"};

bool known_type(std::string_view type) {
    for (const auto known : types) {
        if (known == type) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || !known_type(argv[2])) {
        std::cerr << "usage: mark_bundle <executable> <DEB|RPM|APP|MSI|NSS>\n";
        return 2;
    }
    const std::string path = argv[1];
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::cerr << "mark_bundle: cannot read " << path << '\n';
            return 1;
        }
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto at = bytes.find(unmarked);
    if (at == std::string::npos) {
        std::cerr << "mark_bundle: " << path << " holds no unmarked packaging marker\n";
        return 1;
    }
    if (bytes.find(unmarked, at + 1) != std::string::npos) {
        std::cerr << "mark_bundle: " << path << " holds more than one packaging marker\n";
        return 1;
    }
    // Only the three letters are written: the file keeps its size, mode and every other byte.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at + unmarked.size() - 3));
    out.write(argv[2], 3);
    out.close();
    if (!out) {
        std::cerr << "mark_bundle: cannot write " << path << '\n';
        return 1;
    }
    return 0;
}
