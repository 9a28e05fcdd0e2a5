#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// The entries of a zip archive held in memory whose members are stored uncompressed, as torch
// writes its checkpoints. The central directory (zip64 included) is validated on construction,
// so every entry's bytes lie inside the archive. Failures throw ModelLoadError with the problem.
class StoredZip {
public:
    StoredZip(const std::uint8_t* data, std::size_t size);

    // Nullptr when the archive has no entry of that name.
    const std::string_view* find(const std::string& name) const;
    const std::map<std::string, std::string_view>& entries() const { return entries_; }

private:
    void readCentralDirectory(std::uint64_t offset, std::uint64_t size, std::uint64_t count);

    const std::uint8_t* data_;
    std::size_t size_;
    std::map<std::string, std::string_view> entries_;
};
