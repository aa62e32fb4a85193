/*
 * Two guard classes undo in their destructors what a test changed outside its own objects. One
 * remembers the value each variable had before its first change, the other owns a freshly made
 * directory tree. Neither can be copied, since a copy would undo the same change a second time.
 */
#pragma once

// Process environment variables and scratch directories for one test, put back afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

namespace velta::commands::testing {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // A null `value` unsets the variable.
    void set(const char* name, const char* value) {
        // Saves a name just once. When a test sets HOME twice, the second call must not record the
        // test's own first value as the one to restore.
        if (!m_saved.contains(name)) {
            const char* old = std::getenv(name);
            // The old value is copied because the pointer from `getenv` may become invalid once
            // the variable is changed. An empty optional means the variable was unset, which
            // differs from set to "".
            m_saved[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// A scratch directory that is removed again; its path is canonical.
class ScratchDir {
public:
    ScratchDir() {
        // `mkdtemp` replaces the six X characters in place, so it needs a writable string, which
        // afterwards holds the real name.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velta-dirs-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        // Resolves symbolic links in the temporary directory's path, so that tests can compare it
        // with paths that were resolved elsewhere.
        m_path = std::filesystem::canonical(pattern);
    }
    ~ScratchDir() {
        // With an error code `remove_all` reports a failed removal instead of throwing, which a
        // destructor must not do.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    [[nodiscard]] std::string str() const { return m_path.string(); }
    // `relative` must not start with a slash: joining an absolute path would discard the scratch
    // directory.
    [[nodiscard]] std::string sub(std::string_view relative) const {
        return (m_path / relative).string();
    }
    void write(std::string_view relative, std::string_view text) const {
        std::filesystem::create_directories((m_path / relative).parent_path());
        std::ofstream(m_path / relative) << text;
    }

private:
    std::filesystem::path m_path;
};

} // namespace velta::commands::testing
