/*
 * Parses, in memory, the directory of a zip archive whose entries are stored without compression,
 * and maps each entry name to a view of its bytes inside the caller's buffer. The constructor
 * scans backwards for the end record and switches to the zip64 end record when a locator sits just
 * before it. It then hands the directory's offset, size and count to readCentralDirectory, which
 * walks each header, resolves zip64 sizes and offsets, follows the local header to the data and
 * bounds-checks it. Only the pointer is kept, so the buffer must outlive the object and every view
 * handed out by find and entries.
 */
#include "inference/formats/StoredZip.h"

#include "inference/common/ModelLoadError.h"

#include <algorithm>

namespace {

constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t zip64EndSignature = 0x06064b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::uint32_t localSignature = 0x04034b50;
// Sizes of the fixed parts of the end record, a central directory header and a local header; their
// variable-length name, extra and comment parts follow them.
constexpr std::size_t endSize = 22;
constexpr std::size_t centralSize = 46;
constexpr std::size_t localSize = 30;

[[noreturn]] void fail(const std::string& problem)
{
    throw ModelLoadError("zip archive: " + problem);
}

// Builds the value from the highest byte down, so it reads little-endian: bytes 34 12 with bytes =
// 2 give 0x1234. Callers must make sure all the bytes lie inside the buffer.
std::uint64_t readLittle(const std::uint8_t* at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

} // namespace

StoredZip::StoredZip(const std::uint8_t* data, std::size_t size) : data_(data), size_(size)
{
    if (size < endSize)
        fail("too short for an end of central directory");
    // The end record sits after the central directory, followed only by a comment.
    std::size_t end = size - endSize;
    // The trailing comment is at most 0xffff bytes, so the end record can start no earlier than
    // endSize + 0xffff bytes before the end; for a 100-byte file the min clamps the lowest start
    // to offset 0, so the scan cannot run before the buffer.
    const std::size_t lowest = size - std::min<std::size_t>(size, endSize + 0xffff);
    while (readLittle(data + end, 4) != endSignature) {
        if (end == lowest)
            fail("no end of central directory");
        --end;
    }
    // Entry count, directory size and directory offset sit at fixed places in the end record; a
    // zip64 record replaces all three when its locator is found.
    std::uint64_t count = readLittle(data + end + 10, 2);
    std::uint64_t directorySize = readLittle(data + end + 12, 4);
    std::uint64_t directoryOffset = readLittle(data + end + 16, 4);
    // A zip64 locator, when present, fills the 20 bytes right before the end record and holds the
    // zip64 end record's offset at its byte 8.
    if (end >= 20 && readLittle(data + end - 20, 4) == zip64LocatorSignature) {
        const std::uint64_t record = readLittle(data + end - 20 + 8, 8);
        // The last field read ends 56 bytes into the zip64 record, so at least 56 bytes must
        // remain after its offset.
        if (record > size || size - record < 56 || readLittle(data + record, 4) != zip64EndSignature)
            fail("bad zip64 end of central directory");
        count = readLittle(data + record + 32, 8);
        directorySize = readLittle(data + record + 40, 8);
        directoryOffset = readLittle(data + record + 48, 8);
    }
    readCentralDirectory(directoryOffset, directorySize, count);
}

void StoredZip::readCentralDirectory(std::uint64_t offset, std::uint64_t size, std::uint64_t count)
{
    // Written as two comparisons so that offset + size is never formed and cannot overflow.
    if (offset > size_ || size > size_ - offset)
        fail("central directory outside the file");
    // Each header takes at least centralSize bytes, which also bounds the count.
    if (count > size / centralSize)
        fail("central directory too small for its entry count");
    const std::uint8_t* at = data_ + offset;
    const std::uint8_t* const end = at + size;
    for (std::uint64_t i = 0; i < count; ++i) {
        // A full fixed header must remain before its fields are read, so the reads up to byte 46
        // stay inside the directory.
        if (std::size_t(end - at) < centralSize || readLittle(at, 4) != centralSignature)
            fail("bad central directory header");
        const auto flags = readLittle(at + 8, 2);
        const auto method = readLittle(at + 10, 2);
        std::uint64_t compressed = readLittle(at + 20, 4);
        std::uint64_t uncompressed = readLittle(at + 24, 4);
        const std::size_t nameLength = readLittle(at + 28, 2);
        const std::size_t extraLength = readLittle(at + 30, 2);
        const std::size_t commentLength = readLittle(at + 32, 2);
        std::uint64_t local = readLittle(at + 42, 4);
        // Compares against the bytes left after the fixed part, so the name, extra and comment
        // must all fit inside the declared directory size.
        if (std::size_t(end - at) - centralSize < nameLength + extraLength + commentLength)
            fail("central directory header past its end");
        const std::string name(reinterpret_cast<const char*>(at + centralSize), nameLength);
        // Sizes and offset that do not fit 32 bits move, in this order, to the zip64 field.
        const std::uint8_t* extra = at + centralSize + nameLength;
        const std::uint8_t* const extraEnd = extra + extraLength;
        // Each extra field is a 2-byte id, a 2-byte length and that many bytes; a trailing
        // fragment shorter than 4 bytes is ignored.
        while (extraEnd - extra >= 4) {
            const auto id = readLittle(extra, 2);
            const std::size_t length = readLittle(extra + 2, 2);
            if (std::size_t(extraEnd - extra) - 4 < length)
                fail(name + ": bad extra field");
            if (id == 0x0001) {
                const std::uint8_t* field = extra + 4;
                std::size_t left = length;
                // Only values that hold 0xffffffff are present in the zip64 field, in the order
                // uncompressed, compressed, local; if only the offset is 0xffffffff, the field's
                // first 8 bytes are that offset.
                for (std::uint64_t* value : {&uncompressed, &compressed, &local}) {
                    if (*value != 0xffffffffu)
                        continue;
                    if (left < 8)
                        fail(name + ": bad zip64 field");
                    *value = readLittle(field, 8);
                    field += 8;
                    left -= 8;
                }
            }
            extra += 4 + length;
        }
        if (flags & 1u)
            fail(name + ": encrypted entry");
        // Stored entries have method 0 and equal sizes; anything else is refused rather than read
        // as raw bytes.
        if (method != 0 || compressed != uncompressed)
            fail(name + ": compressed entry (only stored entries are read)");
        if (local > size_ || size_ - local < localSize || readLittle(data_ + local, 4) != localSignature)
            fail(name + ": bad local header");
        // The data begins after the local header's fixed part plus its own name and extra lengths
        // (bytes 26 and 28), taken from the local header rather than from the central one.
        const std::uint64_t start =
            local + localSize + readLittle(data_ + local + 26, 2) + readLittle(data_ + local + 28, 2);
        if (start > size_ || uncompressed > size_ - start)
            fail(name + ": data past the end of the file");
        // The map holds one view per name, so a repeated name is refused instead of silently
        // replacing the first.
        if (!entries_.emplace(name, std::string_view(reinterpret_cast<const char*>(data_ + start),
                                                     std::size_t(uncompressed))).second)
            fail(name + ": duplicate entry");
        at += centralSize + nameLength + extraLength + commentLength;
    }
}

// The pointer refers into entries_ and stays valid as long as this StoredZip does.
const std::string_view* StoredZip::find(const std::string& name) const
{
    const auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : &found->second;
}
