/*
 * Checks the SafeTensors reader against files built in two ways: through SafeTensorsWriter for
 * well-formed tensors, and byte by byte through rawFile for headers the writer would never
 * produce. Each test gets its own temporary folder, created in SetUp and removed in TearDown.
 * errorOf turns a ModelLoadError thrown while opening a file into its message, so each case can
 * check that the message names both the file and the problem.
 */
#include "inference/common/ModelLoadError.h"
#include "inference/formats/SafeTensors.h"
#include "inference/formats/SafeTensorsWriter.h"

#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using testing::HasSubstr;
using T = SafeTensors::StoredType;

namespace {

class SafeTensorsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps separate runs of the binary apart, and the test name keeps tests
        // within one run apart.
        folder = fs::temp_directory_path() /
                 ("safetensors-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Writes the layout directly: an 8-byte header length, the JSON header, then dataBytes zero
    // bytes. This lets a header claim offsets that the data does not hold. The path is fixed, so
    // each call overwrites the previous file.
    std::string rawFile(const std::string& header, std::size_t dataBytes)
    {
        const std::string path = (folder / "raw.safetensors").string();
        std::ofstream out(path, std::ios::binary);
        const std::uint64_t length = header.size();
        out.write(reinterpret_cast<const char*>(&length), 8);
        out << header << std::string(dataBytes, '\0');
        return path;
    }

    fs::path folder;
};

// Returns "no error" when the file opens, so a missing throw fails the HasSubstr checks instead of
// passing silently. Other exception types are not caught and fail the test directly.
std::string errorOf(const std::string& path)
{
    try {
        SafeTensors file(path);
    } catch (const ModelLoadError& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

TEST_F(SafeTensorsTest, readsEveryFloatTypeWithShapesAndMetadata)
{
    // The values are one, a negative, a value between float16 steps, the largest finite float16, a
    // value near the smallest float16 subnormal, and zero.
    const std::vector<float> values{1.0f, -2.5f, 0.099975586f, 65504.0f, 6.0e-8f, 0.0f};
    SafeTensorsWriter writer;
    writer.addFloats("half", T::float16, {2, 3}, values);
    writer.addFloats("brain", T::bfloat16, {6}, values);
    writer.addFloats("single", T::float32, {3, 2}, values);
    const std::string path = (folder / "model.safetensors").string();
    writer.write(path);

    SafeTensors file(path);
    EXPECT_EQ(file.metadata().at("format"), "pt");
    // Names come back sorted, not in the order they were added (half, brain, single).
    EXPECT_EQ(file.names(), (std::vector<std::string>{"brain", "half", "single"}));
    EXPECT_EQ(file.tensor("half").shape, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(file.tensor("half").type, T::float16);

    const auto half = file.toFloat32("half");
    const auto single = file.toFloat32("single");
    const auto brain = file.toFloat32("brain");
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(single[i], values[i]);
        // The tolerances follow the mantissa widths: relative 1e-3 for float16's 10 bits and 8e-3
        // for bfloat16's 7 bits. A small absolute term lets zero and the tiny value pass.
        EXPECT_NEAR(half[i], values[i], std::abs(values[i]) * 1e-3 + 1e-7) << i;
        EXPECT_NEAR(brain[i], values[i], std::abs(values[i]) * 8e-3 + 1e-9) << i;
    }
    // bfloat16 of the float16 and float32 tensors agrees with direct rounding.
    EXPECT_EQ(file.toBFloat16("single"), file.toBFloat16("brain"));
    // A path that does not exist still raises a ModelLoadError naming that path.
    EXPECT_THAT(errorOf((folder / "absent.safetensors").string()), HasSubstr("absent.safetensors"));
    // Shapes [2, 3] and [3, 2] both hold six elements, yet expect must still refuse the mismatch.
    EXPECT_THAT([&] { file.expect("half", {3, 2}); },
                testing::ThrowsMessage<ModelLoadError>(HasSubstr("expected [3, 2]")));
    EXPECT_THAT([&] { file.tensor("nothing"); },
                testing::ThrowsMessage<ModelLoadError>(HasSubstr("\"nothing\" is missing")));
}

TEST_F(SafeTensorsTest, corruptHeadersAreClearErrors)
{
    const std::string f16 = R"({"a":{"dtype":"F16","shape":[2,2],"data_offsets":[0,8]}})";
    struct Case {
        std::string header;
        std::size_t dataBytes;
        std::string problem;
    };
    // Worked sizes: shape [3,2] of F16 needs 3*2*2 = 12 bytes, but its offsets span only 8. In
    // [2^32, 2^32, 4] the product passes 64 bits at the second factor. Offsets [4,0] end before
    // they begin.
    const std::vector<Case> cases{
        {f16, 4, "outside"}, // truncated data
        {R"({"a":{"dtype":"F16","shape":[2,2],"data_offsets":[0,8]})", 8, "corrupt header"},
        {"[1, 2]", 0, "not a JSON object"},
        {R"({"a":{"dtype":"Q4","shape":[2],"data_offsets":[0,1]}})", 1, "unknown dtype"},
        {R"({"a":{"dtype":"F16","shape":[3,2],"data_offsets":[0,8]}})", 8, "needs 12 bytes"},
        {R"({"a":{"dtype":"F16","shape":[-2],"data_offsets":[0,4]}})", 4, "not a size"},
        {R"({"a":{"dtype":"F16","shape":[2],"data_offsets":[4,0]}})", 4, "outside"},
        {R"({"a":{"dtype":"F16","shape":[2]}})", 4, "needs dtype, shape and data_offsets"},
        {R"({"a":{"dtype":"F16","shape":[4294967296,4294967296,4],"data_offsets":[0,8]}})", 8,
         "too large"},
        {R"({"a":{"dtype":"F32","shape":[4294967296,2147483648,0],"data_offsets":[0,0]}})", 0,
         "too large"}, // empty, but counting its elements would overflow
        {R"({"a":{"dtype":"F16","shape":[2],"data_offsets":[0,4]},)"
         R"("b":{"dtype":"F16","shape":[2],"data_offsets":[2,6]}})",
         8, "overlap"},
        // An empty tensor between two that share bytes must not hide them from each other.
        {R"({"a":{"dtype":"F16","shape":[2],"data_offsets":[0,4]},)"
         R"("e":{"dtype":"F16","shape":[0],"data_offsets":[1,1]},)"
         R"("b":{"dtype":"F16","shape":[2],"data_offsets":[2,6]}})",
         8, "overlap"},
    };
    // Every message must also name the file, and not only the problem.
    for (const auto& c : cases) {
        const std::string message = errorOf(rawFile(c.header, c.dataBytes));
        EXPECT_THAT(message, HasSubstr("raw.safetensors")) << c.header;
        EXPECT_THAT(message, HasSubstr(c.problem)) << c.header;
    }

    // An empty tensor anywhere holds no bytes, so it overlaps nothing.
    EXPECT_NO_THROW(SafeTensors(rawFile(R"({"a":{"dtype":"F16","shape":[2],"data_offsets":[0,4]},)"
                                        R"("e":{"dtype":"F16","shape":[0],"data_offsets":[2,2]},)"
                                        R"("b":{"dtype":"F16","shape":[2],"data_offsets":[4,8]}})",
                                        8)));

    // A header length larger than the file, and a file shorter than the length field.
    const std::string path = (folder / "short.safetensors").string();
    // The first length byte claims a 255-byte header, but only 2 bytes follow it.
    std::ofstream(path, std::ios::binary) << std::string("\xff\x00\x00\x00\x00\x00\x00\x00{}", 10);
    EXPECT_THAT(errorOf(path), HasSubstr("does not fit"));
    // trunc replaces the previous contents, leaving 3 bytes, too few even for the length field.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "abc";
    EXPECT_THAT(errorOf(path), HasSubstr("shorter than its 8-byte header length"));
}

TEST_F(SafeTensorsTest, tensorsAtOddOffsetsReadTheirValues)
{
    // Offsets need not be multiples of the element size; the data section itself starts on an
    // 8-byte boundary here, so each tensor lies one byte off.
    std::string header = R"({"s":{"dtype":"F32","shape":[1],"data_offsets":[1,5]},)"
                         R"("h":{"dtype":"F16","shape":[1],"data_offsets":[5,7]},)"
                         R"("b":{"dtype":"BF16","shape":[1],"data_offsets":[7,9]}})";
    // Pads the header with spaces to a multiple of 8, so that data starts on an 8-byte boundary.
    // For example, a 150-byte header grows to (150+7)/8*8 = 152.
    header.resize((header.size() + 7) / 8 * 8, ' ');
    const float single = 1.5f;
    std::string data(9, '\0');
    // The float32 goes at byte 1, matching its offsets [1,5].
    std::memcpy(data.data() + 1, &single, 4);
    data.replace(5, 4, std::string("\x00\x3c\x40\x40", 4)); // float16 1.0, bfloat16 3.0
    const std::string path = (folder / "odd.safetensors").string();
    std::ofstream out(path, std::ios::binary);
    const std::uint64_t length = header.size();
    out.write(reinterpret_cast<const char*>(&length), 8);
    out << header << data;
    out.close();

    SafeTensors file(path);
    EXPECT_EQ(file.toFloat32("s"), std::vector<float>{1.5f});
    EXPECT_EQ(file.toFloat32("h"), std::vector<float>{1.0f});
    EXPECT_EQ(file.toFloat32("b"), std::vector<float>{3.0f});
    // When no rounding is needed, bfloat16 keeps the upper half of the float32 bits: 1.5f has the
    // pattern 0x3fc00000, which gives 0x3fc0.
    EXPECT_EQ(file.toBFloat16("s"), std::vector<std::uint16_t>{0x3fc0});
    EXPECT_EQ(file.toBFloat16("h"), std::vector<std::uint16_t>{0x3f80});
}

// Empty float tensors convert to nothing: their targets are null (an empty vector's data()),
// which a copy must not be handed even for zero bytes. One lies at an odd offset, where the
// conversion goes through aligned storage that stays empty too.
TEST_F(SafeTensorsTest, zeroElementTensorsReadAsEmpty)
{
    // Offsets [1,1] place two empty tensors at an odd position. The one-byte U8 tensor makes the
    // data section 1 byte long, so offset 1 is in range.
    SafeTensors file(rawFile(R"({"s":{"dtype":"F32","shape":[0],"data_offsets":[0,0]},)"
                             R"("h":{"dtype":"F16","shape":[2,0],"data_offsets":[1,1]},)"
                             R"("b":{"dtype":"BF16","shape":[0,3],"data_offsets":[1,1]},)"
                             R"("u":{"dtype":"U8","shape":[1],"data_offsets":[0,1]}})",
                             1));
    for (const char* name : {"s", "h", "b"}) {
        EXPECT_TRUE(file.toFloat32(name).empty()) << name;
        EXPECT_TRUE(file.toBFloat16(name).empty()) << name;
        // Null targets are passed on purpose: with zero elements, nothing may be written through
        // them.
        file.copyAsFloat32(file.tensor(name), nullptr);
        file.copyAsBFloat16(file.tensor(name), nullptr);
    }
    // U8 is not a float type, so converting it is refused.
    EXPECT_THROW(file.toFloat32("u"), ModelLoadError);
}
