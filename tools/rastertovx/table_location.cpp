/*
 * Finds the directories for the halftone table and the calibrated copies, and prepares the second
 * one. Both lookups ask the PPD first through ReadPpdAttribute and treat an empty answer as not
 * set, so an absent file, an absent attribute and an empty value all lead to the fallbacks.
 * Choosing a work directory creates nothing: its path has to go through EnsurePrivateDirectory
 * before use.
 */
#include "table_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "page_fields.h"

namespace rastertovx {

std::string ReadPpdAttribute(const std::string& ppdPath, const std::string& name) {
    std::ifstream in(ppdPath);
    if (!in) return {};
    const std::string prefix = "*" + name + ":";
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        const size_t open = line.find('"', prefix.size());
        // A missing opening quote makes `close` npos too, so the one test below covers both
        // quotes.
        const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close == std::string::npos) return {};
        return line.substr(open + 1, close - open - 1);
    }
    return {};
}

std::string TableDirectory(const char* ppdPath, const std::string& relativeToFilter) {
    if (ppdPath != nullptr && *ppdPath != '\0') {
        std::string dir = ReadPpdAttribute(ppdPath, kTableDirectoryAttribute);
        if (!dir.empty()) return dir;
    }
    std::array<char, 4096> exe{};
    // readlink adds no terminating zero; the string is built from the count `n` instead.
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0) return relativeToFilter;
    const std::filesystem::path path(std::string(exe.data(), static_cast<size_t>(n)));
    // The link names the real file, so dropping ".." is exact.
    return (path.parent_path() / relativeToFilter).lexically_normal().string();
}

std::string WorkDirectory(const char* ppdPath) {
    if (ppdPath != nullptr && *ppdPath != '\0') {
        std::string dir = ReadPpdAttribute(ppdPath, kWorkDirectoryAttribute);
        if (!dir.empty()) return dir;
    }
    const char* cache = std::getenv("CUPS_CACHEDIR");
    if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/vxdriver";
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    return base + "/vxdriver-" + std::to_string(::getuid());
}

bool EnsurePrivateDirectory(const std::string& path, std::string& error) {
    if (path.empty() || path[0] != '/') {
        error = "the work directory '" + path + "' is not an absolute path";
        return false;
    }
    // Starting at 1 passes over the leading slash: "/a/b" creates "/a" at i = 2 and "/a/b" at i =
    // 4.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = part + ": cannot create the directory: " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    // EEXIST above also lets a plain file or a link through. lstat does not follow a final link,
    // so a link to a directory is refused here.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = path + ": not a directory";
        return false;
    }
    if (st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = path + ": the directory belongs to another user or others may write to it";
        return false;
    }
    return true;
}

}  // namespace rastertovx
