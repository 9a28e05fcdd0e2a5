// Model archive unpacking. The input is either a zip file as it stands (it starts with "PK")
// or a list of entries that is packed into a zip first, so names, folders and symbolic links
// are explored rather than checksums. The archive is unpacked into a folder three levels down
// a private tree; afterwards nothing may exist beside any of those levels and nothing inside
// may resolve to a place outside the model folder.
#include "core/translationmodels/MarianArchiveUnpacker.h"
#include "core/translationmodels/MarianModelInstallError.h"
#include "support/FuzzWorkspace.h"

#include <zip.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool done() const { return at >= size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string text(std::size_t length)
    {
        length = std::min(length, size - at);
        std::string result(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return result;
    }
};

// Entries: a kind byte (file, folder, symbolic link), a name and contents, each prefixed by
// its length in one byte. Returns false when libzip wrote no archive (no entries).
bool pack(const fs::path& archivePath, const std::uint8_t* data, std::size_t size)
{
    int code = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        std::abort();
    std::deque<std::string> contents; // libzip reads the buffers when the archive is closed
    Reader input{data, size};
    while (!input.done()) {
        const int kind = input.byte() % 3;
        const std::string name = input.text(input.byte());
        if (kind == 1) {
            zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        contents.push_back(input.text(input.byte()));
        zip_source_t* source = zip_source_buffer(archive, contents.back().data(), contents.back().size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            continue;
        }
        if (kind == 2)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    if (zip_close(archive) != 0)
        std::abort();
    return fs::exists(archivePath);
}

bool inside(const fs::path& path, const fs::path& folder)
{
    fs::path resolved;
    try {
        resolved = fs::weakly_canonical(path);
    } catch (const fs::filesystem_error& error) {
        // Links that only point at each other, or into themselves without end, lead nowhere,
        // so not outside either.
        if (error.code() == std::errc::too_many_symbolic_link_levels ||
            error.code() == std::errc::filename_too_long)
            return true;
        throw;
    }
    const auto [end, unused] = std::mismatch(folder.begin(), folder.end(), resolved.begin(), resolved.end());
    (void)unused;
    return end == folder.end();
}

void expectOnly(const fs::path& folder, const fs::path& child)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != child)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path& workspace = FuzzWorkspace::folder();
    const fs::path archivePath = workspace / "archive.zip";
    const fs::path top = workspace / "unpacked";
    const fs::path model = top / "into" / "model";
    fs::remove_all(top);
    fs::remove(archivePath);
    fs::create_directories(model);

    if (size >= 2 && data[0] == 'P' && data[1] == 'K')
        FuzzWorkspace::write("archive.zip", data, size);
    else if (!pack(archivePath, data, size))
        return 0;

    try {
        MarianArchiveUnpacker::unpack(QString::fromStdString(archivePath.string()),
                                      QString::fromStdString(model.string()));
    } catch (const MarianModelInstallError&) {
    }

    for (const auto& entry : fs::directory_iterator(workspace))
        if (entry.path() != archivePath && entry.path() != top)
            std::abort();
    expectOnly(top, "into");
    expectOnly(top / "into", "model");
    const fs::path modelFolder = fs::canonical(model);
    for (const auto& entry : fs::recursive_directory_iterator(model))
        if (!inside(entry.path(), modelFolder))
            std::abort();
    fs::remove_all(top);
    return 0;
}
