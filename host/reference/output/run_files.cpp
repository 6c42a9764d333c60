#include "output/run_files.h"

#include <windows.h>

#include <fstream>
#include <stdexcept>

#include "output/plot_script.h"

namespace ref {

std::string partial_path(const std::string& path) { return path + ".partial"; }

std::optional<std::string> files_owner(const std::string& prefix) {
    std::ifstream in(prefix + ".gp");
    std::string line;
    while (in && std::getline(in, line) && line.starts_with("#"))
        if (line.starts_with(kNetlistMark)) return line.substr(std::string(kNetlistMark).size());
    return std::nullopt;
}

namespace {

bool exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

void publish_run_files(const std::string& prefix, const std::vector<std::string>& extensions,
                       const std::vector<std::string>& stale) {
    for (const std::string& e : extensions) {
        const std::string path = prefix + e;
        if (!MoveFileExA(partial_path(path).c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
            throw std::runtime_error("cannot replace " + path + " (Windows error " +
                                     std::to_string(GetLastError()) + ")");
    }
    for (const std::string& e : stale) DeleteFileA((prefix + e).c_str());
}

std::vector<std::string> remove_run_files(const std::string& prefix,
                                          const std::vector<std::string>& extensions) {
    std::vector<std::string> removed;
    for (const std::string& e : extensions) {
        const std::string path = prefix + e;
        DeleteFileA(partial_path(path).c_str());
        if (exists(path) && DeleteFileA(path.c_str())) removed.push_back(path);
    }
    return removed;
}

std::string full_path(const std::string& path) {
    char buffer[MAX_PATH * 4];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    return n == 0 || n >= sizeof buffer ? path : std::string(buffer, n);
}

}  // namespace ref
