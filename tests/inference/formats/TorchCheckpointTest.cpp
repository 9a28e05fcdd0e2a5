/*
 * Tests the TorchCheckpoint reader on zip archives and pickles assembled by hand in this file.
 * little, storedZip, text, integer and tuple emit raw bytes. TensorPickle composes them into a
 * one-tensor state dict whose fields a test can alter. The fixture's checkpoint then stores that
 * pickle with a data entry as pytorch_model.bin in a per-test temporary folder. The malformed-file
 * test opens each variant and requires a ModelLoadError naming both the problem and the path. It
 * then checks that the marker file the embedded commands would create never appeared.
 */
#include "inference/common/ModelLoadError.h"
#include "inference/formats/TorchCheckpoint.h"

#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using testing::HasSubstr;
using namespace std::string_literals;

namespace {

// Emits the lowest byte first; for example, little(0x0102, 2) gives "\x02\x01". Bits above 8*bytes
// are dropped.
std::string little(std::uint64_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
    return out;
}

// A zip archive of stored entries, as torch writes them (no checksums: the reader needs none).
// With zip64, sizes and offsets move to zip64 fields and records, as in files past 4 GB.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& entries, bool zip64 = false)
{
    // Under zip64, every 32-bit size and offset field becomes all ones, sending the reader to the
    // zip64 extra field or record. Without zip64, OR-ing with zero leaves the real value.
    const std::uint64_t wide = zip64 ? 0xffffffffu : 0;
    std::string body, directory;
    for (const auto& [name, data] : entries) {
        // The zip64 extra field: id 1, 24 bytes of data, then the uncompressed size, the
        // compressed size and the local header offset, each 8 bytes.
        const std::string extra = zip64 ? little(1, 2) + little(24, 2) + little(data.size(), 8)
                                              + little(data.size(), 8) + little(body.size(), 8)
                                        : "";
        // The CRC is left zero, then come the compressed and uncompressed sizes, which are equal
        // for stored entries.
        const std::string sizes = little(0, 4) + little(wide | data.size(), 4) + little(wide | data.size(), 4);
        // Fields shared by the local and central headers: version 20, flags, method 0 (stored),
        // time and date, the sizes, and the name and extra lengths.
        const std::string fields = little(20, 2) + little(0, 2) + little(0, 2) + little(0, 4) + sizes
                                   + little(name.size(), 2) + little(extra.size(), 2);
        // The central record adds version made by, comment, disk, and internal and external
        // attribute fields. It also adds the local header's offset, which is body.size() before
        // this entry is appended.
        directory += little(0x02014b50, 4) + little(45, 2) + fields + little(0, 2) + little(0, 2)
                     + little(0, 2) + little(0, 4) + little(wide | body.size(), 4) + name + extra;
        body += little(0x04034b50, 4) + fields + name + extra + data;
    }
    std::string end;
    if (zip64) {
        // The zip64 end record is followed by a locator holding that record's offset, which is
        // body plus directory.
        const std::size_t record = body.size() + directory.size();
        end = little(0x06064b50, 4) + little(44, 8) + little(45, 2) + little(45, 2) + little(0, 8)
              + little(entries.size(), 8) + little(entries.size(), 8) + little(directory.size(), 8)
              + little(body.size(), 8) + little(0x07064b50, 4) + little(0, 4) + little(record, 8)
              + little(1, 4);
    }
    // The classic end record always comes last. Under zip64 its counts read 0xffff and its sizes
    // read all ones, so the reader has to follow the locator instead.
    return body + directory + end + little(0x06054b50, 4) + little(0, 4)
           + little(zip64 ? 0xffff : entries.size(), 2) + little(zip64 ? 0xffff : entries.size(), 2)
           + little(wide | directory.size(), 4) + little(wide | body.size(), 4) + little(0, 2);
}

// A pickle string: the opcode X, a 4-byte little-endian length, then the bytes.
std::string text(const std::string& value)
{
    return "X" + little(value.size(), 4) + value;
}

// Always eight bytes, so negative values arrive in two's complement; -2 ends in 0xff bytes.
std::string integer(std::int64_t value)
{
    return "\x8a\x08" + little(std::uint64_t(value), 8); // LONG1, 8 bytes
}

// MARK, the items, then TUPLE; an empty vector gives "(t".
std::string tuple(const std::vector<std::int64_t>& values)
{
    std::string out = "(";
    for (std::int64_t value : values)
        out += integer(value);
    return out + "t";
}

// One tensor "w" as torch pickles it, with each part replaceable.
struct TensorPickle {
    std::string storageType = "torch\nFloatStorage\n";
    std::string key = "0";
    std::int64_t elements = 4;
    std::int64_t offset = 0;
    std::vector<std::int64_t> shape{2, 2};
    std::vector<std::int64_t> stride{2, 1};

    // Builds an empty OrderedDict, then sets "w" to a _rebuild_tensor_v2 call. The call's
    // persistent id tuple holds "storage", the storage type, key, "cpu" and the element count. The
    // remaining arguments are offset, shape, stride, False and a new OrderedDict built from the
    // class stored at memo 0. The defaults describe a contiguous 2x2 tensor over 4 elements.
    std::string bytes() const
    {
        return "\x80\x02" "ccollections\nOrderedDict\nq\x00)Rq\x01("s + text("w")
               + "ctorch._utils\n_rebuild_tensor_v2\n((" + text("storage") + "c" + storageType
               + text(key) + text("cpu") + integer(elements) + "tQ" + integer(offset) + tuple(shape)
               + tuple(stride) + "\x89h\x00)RtRu."s;
    }
};

const std::string floats4("\0\0\x80?\0\0\0@\0\0@@\0\0\x80@", 16); // 1 2 3 4

class TorchCheckpointTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path()
                 / ("torch-checkpoint-" + std::to_string(::getpid()) + "-"
                    + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The file name never changes; trunc discards what an earlier case wrote.
    std::string write(const std::string& bytes)
    {
        const std::string path = (folder / "pytorch_model.bin").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }
    // Stores the storage under data/0 beside data.pkl, which is where key "0" is looked up.
    std::string checkpoint(const std::string& pickle, const std::string& data = floats4)
    {
        return write(storedZip({{"archive/data.pkl", pickle}, {"archive/data/0", data}}));
    }

    fs::path folder;
};

} // namespace

TEST_F(TorchCheckpointTest, HandWrittenStateDictReads)
{
    // The harness below builds its malformed cases from this one.
    {
        const TorchCheckpoint file(checkpoint(TensorPickle().bytes()));
        ASSERT_EQ(file.tensors().size(), 1u);
        EXPECT_EQ(file.tensors()[0].name, "w");
        EXPECT_EQ(TorchCheckpoint::bytes(file.tensors()[0]),
                  std::vector<std::uint8_t>(floats4.begin(), floats4.end()));
    }

    // The zip64 layout under a different top folder still reads, so the prefix is not fixed to
    // archive/.
    const TorchCheckpoint wide(write(storedZip(
        {{"other-name/data.pkl", TensorPickle().bytes()}, {"other-name/data/0", floats4}}, true)));
    ASSERT_EQ(wide.tensors().size(), 1u);
    EXPECT_EQ(TorchCheckpoint::bytes(wide.tensors()[0]),
              std::vector<std::uint8_t>(floats4.begin(), floats4.end()));

    // Stride {1,2} places element (i,j) at storage[i + 2j]. bytes returns elements in shape order,
    // so the storage 1 2 3 4 comes back as 1 3 2 4.
    TensorPickle transposed;
    transposed.stride = {1, 2};
    const TorchCheckpoint other(checkpoint(transposed.bytes()));
    const auto bytes = TorchCheckpoint::bytes(other.tensors()[0]);
    float values[4];
    std::memcpy(values, bytes.data(), 16);
    EXPECT_THAT(values, testing::ElementsAre(1.0f, 3.0f, 2.0f, 4.0f));
}

TEST_F(TorchCheckpointTest, MalformedOrHostileFilesAreRefusedWithoutRunningAnything)
{
    const std::string good = TensorPickle().bytes();
    const auto with = [](auto change) {
        TensorPickle pickle;
        change(pickle);
        return pickle.bytes();
    };
    // An empty tuple, then 100000 one-item tuple opcodes, each wrapping the previous result.
    std::string deepTuples = "\x80\x02)";
    deepTuples += std::string(100000, '\x85');
    deepTuples += ".";
    const std::string legacyStart("\x80\x02\x8a\x0a\x6c\xfc\x9c\x46\xf9\x20\x6a\xa8\x50\x19."
                                  "\x80\x02M\xe9\x03.", 21);
    // legacy appends a dict whose little_endian entry is true; the big-endian case below uses
    // false instead.
    const std::string legacy = legacyStart + "\x80\x02}" + text("little_endian") + "\x88s.";
    std::ifstream in(ORVANE_FIXTURES_DIR "/torch/views-legacy/pytorch_model.bin", std::ios::binary);
    const std::string legacyViews{std::istreambuf_iterator<char>(in), {}};
    // Ensures the fixture was actually read before cases are cut from it.
    ASSERT_GT(legacyViews.size(), 1000u);
    // What the payloads would create if anything ran them.
    const std::string marker = (folder / "pwned").string();
    std::string manyValues = "\x80\x02}";
    // 2^19 + 1 iterations, each setting a None key to None, create over a million values before
    // STOP.
    for (int i = 0; i <= 1 << 19; ++i)
        manyValues += "NNs";
    const struct {
        const char* what;
        std::string file; // the pickle, or a whole file when it starts with "file:"
        const char* message;
    } cases[] = {
        {"os.system", "\x80\x02" "cos\nsystem\n" + text("touch " + marker) + "\x85R.", "refused global os.system"},
        {"builtins.eval", "\x80\x02" "cbuiltins\neval\n" + text("1") + "\x85R.", "refused global builtins.eval"},
        {"posix.system as storage", with([](TensorPickle& p) { p.storageType = "posix\nsystem\n"; }),
         "refused global posix.system"},
        {"unknown opcode", "\x80\x02}\xff.", "unsupported opcode 0xff"},
        {"text INT opcode", "\x80\x02I1\n.", "unsupported opcode 0x49"},
        {"storage smaller than its size", with([](TensorPickle& p) { p.elements = 5; }), "not 5 elements"},
        {"offset past the storage", with([](TensorPickle& p) { p.offset = 1; }), "past its storage"},
        {"offset of an empty tensor", with([](TensorPickle& p) { p.shape = {0}; p.stride = {1}; p.offset = 5; }),
         "past its storage"},
        {"huge size", with([](TensorPickle& p) { p.shape = {std::int64_t(1) << 60, 1}; }), "past its storage"},
        {"huge size, zero stride", with([](TensorPickle& p) { p.shape = {std::int64_t(1) << 60}; p.stride = {0}; }),
         "larger than its storage"},
        {"huge storage size", with([](TensorPickle& p) { p.elements = std::int64_t(1) << 62; }), "elements"},
        {"negative stride", with([](TensorPickle& p) { p.stride = {2, -1}; }), "negative"},
        {"negative size", with([](TensorPickle& p) { p.shape = {-2, 2}; }), "negative"},
        {"overflowing stride", with([](TensorPickle& p) { p.stride = {std::int64_t(1) << 62, 1}; p.shape = {5, 1}; }),
         "overflows"},
        {"stride rank differs", with([](TensorPickle& p) { p.stride = {1}; }), "stride"},
        {"missing memo index", "\x80\x02h\x05.", "memo index 5"},
        {"missing long memo index", "\x80\x02j\xff\xff\xff\xff.", "memo index 4294967295"},
        {"deeply nested tuples", deepTuples, "nested too deeply"},
        {"millions of values", manyValues, "too many values"},
        {"deeply nested marks", "\x80\x02" + std::string(1000, '(') + ".", "marks nested too deeply"},
        {"truncated", good.substr(0, good.size() / 2), "truncated"},
        {"no STOP", good.substr(0, good.size() - 1), "truncated"},
        {"text length past the end", "\x80\x02X\xff\xff\xff\x7f", "truncated"},
        {"missing data entry", with([](TensorPickle& p) { p.key = "7"; }), "data/7 is missing"},
        {"path in the key", with([](TensorPickle& p) { p.key = "../data.pkl"; }), "missing"},
        {"stack underflow", "\x80\x02R.", "underflow"},
        {"SETITEM below a mark", "\x80\x02}(" + text("a") + "Ns.", "underflow"},
        {"a dict holding itself", "\x80\x02}q\x00"s + text("a") + "h\x00s."s, "holds itself"},
        {"changing a contained dict", "\x80\x02}q\x00\x85h\x00"s + text("a") + "Ns.", "dict being built"},
        {"REDUCE of a storage type", "\x80\x02" "ctorch\nFloatStorage\n)R.", "not callable"},
        {"OrderedDict with arguments", "\x80\x02" "ccollections\nOrderedDict\n" + text("x") + "\x85R.", "arguments"},
        {"not a state dict", "\x80\x02N.", "not a state dict"},
        {"a value that is no tensor", "\x80\x02}" + text("a") + "K\x01s.", "named tensors"},
        {"persistent id of a string", "\x80\x02" + text("storage") + "Q.", "not a storage"},
        {"GLOBAL without newline", "\x80\x02" "ctorch", "truncated"},
        {"GLOBAL name too long", "\x80\x02" "c" + std::string(300, 'a') + "\nb\n.", "too long"},
        {"future protocol", "\x80\x09}.", "protocol"},
        {"file:empty", "", "not a torch checkpoint"},
        {"file:a bare pickle", "\x80\x02}.", "not a torch checkpoint"},
        {"file:legacy, os.system", legacy + "\x80\x02" "cos\nsystem\n" + text("touch " + marker) + "\x85R.",
         "refused global os.system"},
        {"file:legacy, big-endian", legacyStart + "\x80\x02}" + text("little_endian") + "\x89s.", "little-endian"},
        {"file:legacy, truncated storage", legacyViews.substr(0, legacyViews.size() - 3), "truncated or not the size"},
        {"file:legacy, no storages", legacyViews.substr(0, legacyViews.find("\x80\x02]")), "truncated"},
        {"file:zip without data.pkl", storedZip({{"archive/data/0", floats4}}), "no data.pkl"},
        {"file:truncated zip", storedZip({{"archive/data.pkl", good}}).substr(0, 60), "zip archive"},
        {"file:entry past the end", storedZip({{"archive/data.pkl", good}}).substr(0, 40)
             + storedZip({{"archive/data.pkl", good}}).substr(40 + good.size() / 2), "zip archive"},
        {"file:big-endian", storedZip({{"archive/data.pkl", good}, {"archive/byteorder", "big"}, {"archive/data/0", floats4}}),
         "byte order big"},
    };
    // Names starting with file: are written whole. The rest are pickles wrapped by checkpoint,
    // with floats4 as data/0.
    for (const auto& c : cases) {
        const std::string what(c.what);
        const std::string path = what.rfind("file:", 0) == 0 ? write(c.file) : checkpoint(c.file);
        try {
            const TorchCheckpoint file(path);
            // Reaching this line means the reader accepted a file it must refuse.
            ADD_FAILURE() << what << ": accepted";
        } catch (const ModelLoadError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message)) << what;
            EXPECT_THAT(error.what(), HasSubstr(path)) << what;
        }
    }
    // No case may have run a command, so the marker file must not exist.
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(TorchCheckpointTest, CompressedEntriesAreRefused)
{
    // The zip holds two entries, both stored, with no compression.
    std::string zip = storedZip({{"archive/data.pkl", TensorPickle().bytes()}, {"archive/data/0", floats4}});
    // The method field of the first central directory header: deflate.
    const std::size_t central = zip.find(std::string("PK\x01\x02", 4));
    // Only the first central record changes; its local header still says stored, so the refusal
    // comes from the central directory.
    zip[central + 10] = 8;
    try {
        const TorchCheckpoint file(write(zip));
        ADD_FAILURE() << "accepted";
    } catch (const ModelLoadError& error) {
        EXPECT_THAT(error.what(), HasSubstr("compressed entry"));
    }
}
