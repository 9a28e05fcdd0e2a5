/*
 * Gives each fuzzing process one temporary folder, created on the first call to folder() and
 * removed with everything in it when static objects are destroyed at exit. write() resolves names
 * inside that folder and overwrites each file whole, so every input replaces the one before it.
 */
#include "support/FuzzWorkspace.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace FuzzWorkspace {

namespace {

struct Folder {
    std::filesystem::path path;

    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-fuzz-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why the pattern is a mutable
        // string whose buffer then becomes the final path.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder for fuzzing");
        path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of a destructor at
        // exit.
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

const std::filesystem::path& folder()
{
    static const Folder workspace;
    return workspace.path;
}

std::filesystem::path write(std::string_view name, const std::uint8_t* data, std::size_t size)
{
    return write(name, std::string_view(reinterpret_cast<const char*>(data), size));
}

std::filesystem::path write(std::string_view name, std::string_view text)
{
    const std::filesystem::path path = folder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    out.close();
    // Checked after close(), so a failure to flush the bytes also counts as a failed write.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

} // namespace FuzzWorkspace
