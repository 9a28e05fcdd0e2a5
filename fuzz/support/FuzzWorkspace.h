#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

// A private temporary folder for one fuzzing process, removed when the process ends. Parsers
// that read files get the fuzzer's bytes written into it.
namespace FuzzWorkspace {

const std::filesystem::path& folder();

// Writes the bytes to folder()/name (replacing it) and returns the path.
std::filesystem::path write(std::string_view name, const std::uint8_t* data, std::size_t size);
std::filesystem::path write(std::string_view name, std::string_view text);

} // namespace FuzzWorkspace
