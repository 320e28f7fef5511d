#include "velka_interfaces/records.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<unsigned char>;
using velka::internal::IncompleteData;
using velka::internal::InvalidValue;
using velka::internal::Packet;

template <typename R>
Bytes write(const R& record)
{
    Packet p;
    velka::internal::serialize(p, record);
    return Bytes(p.data(), p.data() + p.size());
}

template <typename R>
R read(const Bytes& bytes)
{
    Packet p(bytes);
    R record{};
    velka::internal::deserialize(p, record);
    EXPECT_EQ(p.bytesRead(), p.size());
    return record;
}

TEST(VelkaRecordsTest, FixedSizeRecords)
{
    const Velka::Framing framing{'C', 1.5f, -2.0f, 60.0f, 0.25f};
    EXPECT_EQ(write(framing).size(), 17u);
    EXPECT_EQ(write(framing)[0], 'C');
    EXPECT_EQ(read<Velka::Framing>(write(framing)), framing);
    EXPECT_EQ(write(Velka::KorvaneStatus{true, false}), (Bytes{0x01, 0x00}));
    EXPECT_EQ(write(Velka::HeadDetection{}).size(), 44u);
}

// Records of bounded size are written through one writer whose room is the
// record's largest size: with every integer at its longest code the record
// fills that room exactly (the writer stops the program past it) and reads
// back; so does a vector of them, and the bounded run inside a record that
// also holds a string.
TEST(VelkaRecordsTest, RecordsAtTheirLongestCodesFillTheirRoomExactly)
{
    constexpr int longest = std::numeric_limits<int>::min();
    const Velka::CameraConfig config{true,    longest, true,    longest, UINT32_MAX, true,    longest, longest,
                                     longest, true,    longest, true,    longest,    longest, true};
    EXPECT_EQ(write(config).size(), 6u * 1 + 8 * 5 + 5);
    EXPECT_EQ(read<Velka::CameraConfig>(write(config)), config);

    const std::vector<Velka::CameraConfig> configs(300, config);
    EXPECT_EQ(write(configs).size(), 2u + 300 * 51);
    EXPECT_EQ(read<std::vector<Velka::CameraConfig>>(write(configs)), configs);

    Velka::KorvanePlatformMetrics m{};
    m.revision = std::string(300, 'r');
    m.value_sb1 = m.temp_sb1 = m.temp_mb_fpga = longest;
    m.uptime_sb1 = m.uptime_mb = m.uptime = UINT32_MAX;
    m.totalram = m.freeram = UINT32_MAX;
    m.load_15min = -0.0f;
    EXPECT_EQ(read<Velka::KorvanePlatformMetrics>(write(m)), m);
}

TEST(VelkaRecordsTest, NestedVectorsAreCountThenElements)
{
    Velka::FaceRecThumbnails none{1, 0.0f, 0.0f, 0.0f, -1, {}};
    const Bytes bytes = write(none);
    EXPECT_EQ(bytes.back(), 0x00);
    EXPECT_EQ(bytes.size(), 1u + 12 + 1 + 1);

    Velka::FaceRecThumbnails two = none;
    two.thumbnails = {{std::string("\0\xff", 2)}, {""}};
    const Bytes more = write(two);
    EXPECT_EQ(Bytes(more.end() - 5, more.end()), (Bytes{0x02, 0x02, 0x00, 0xFF, 0x00}));
    EXPECT_EQ(read<Velka::FaceRecThumbnails>(more), two);

    Velka::VoiceFollowMetrics metrics{};
    metrics.count_16 = -1;
    metrics.fov_durations = std::vector<Velka::Duration>(25, Velka::Duration{100});
    EXPECT_EQ(read<Velka::VoiceFollowMetrics>(write(metrics)), metrics);
}

TEST(VelkaRecordsTest, PlatformMetricsUseSignMagnitudeForNegatives)
{
    Velka::KorvanePlatformMetrics m{};
    m.revision = "B";
    m.value_sb1 = -1;
    m.uptime_sb1 = 300;
    m.temp_sb1 = -40;
    m.roll = -1.0f;
    const Bytes bytes = write(m);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 7), (Bytes{0x01, 'B', 0x41, 0x82, 0x2C, 0x68, 0x00}));
    EXPECT_EQ(read<Velka::KorvanePlatformMetrics>(bytes), m);
}

TEST(VelkaRecordsTest, EnumsRefuseNumbersOutsideTheirValues)
{
    const struct {
        unsigned first;
        unsigned bad;
        std::function<void(Packet&)> read;
        const char* name;
    } cases[] = {
        {0, 2,
         [](Packet& p) {
             Velka::CameraPipeline v;
             velka::internal::deserialize(p, v);
         },
         "CameraPipeline"},
        {6, 7,
         [](Packet& p) {
             Velka::FacerecStatus v;
             velka::internal::deserialize(p, v);
         },
         "FacerecStatus"},
        {4, 4294967295u,
         [](Packet& p) {
             Velka::DirectorState v;
             velka::internal::deserialize(p, v);
         },
         "DirectorState"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Packet good;
        good.serialize_unsigned(c.first);
        EXPECT_NO_THROW(c.read(good));
        Packet bad;
        bad.serialize_unsigned(c.bad);
        try {
            c.read(bad);
            ADD_FAILURE() << "accepted " << c.bad;
        } catch (const InvalidValue& e) {
            EXPECT_EQ(e.what(), std::to_string(c.bad) + " is not a value of Velka::" + c.name);
        }
    }
    Packet p;
    velka::internal::serialize(p, Velka::LightingConditions::bright_scene_with_faces);
    EXPECT_EQ(p.size(), 1u);
    EXPECT_EQ(p.data()[0], 3);
}

// The camera gives unlisted call states, LED states, diagnostics modes and
// source statuses a meaning of its own, so their readers keep the number.
TEST(VelkaRecordsTest, OpenEnumsPassAnyNumberThrough)
{
    Packet p;
    p.serialize_unsigned(7);
    p.serialize_unsigned(3);
    p.serialize_unsigned(9);
    p.serialize_unsigned(4294967295u);
    Velka::CallState call;
    Velka::CameraCallLedState led;
    Velka::DiagnosticMode mode;
    Velka::MainSourceStatus status;
    velka::internal::deserialize(p, call);
    velka::internal::deserialize(p, led);
    velka::internal::deserialize(p, mode);
    velka::internal::deserialize(p, status);
    EXPECT_EQ(static_cast<unsigned>(call), 7u);
    EXPECT_EQ(static_cast<unsigned>(led), 3u);
    EXPECT_EQ(static_cast<unsigned>(mode), 9u);
    EXPECT_EQ(static_cast<unsigned>(status), 4294967295u);
}

TEST(VelkaRecordsTest, VectorCountBeyondTheBytesIsRefusedBeforeAllocating)
{
    // 1000 detections would need far more than the 100 bytes present.
    Bytes bytes = {0x87, 0x68};
    bytes.resize(102, 0);
    Packet p(bytes);
    std::vector<Velka::ObjectDetection> v;
    EXPECT_THROW(velka::internal::deserialize(p, v), IncompleteData);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_THROW(read<Velka::Framing>(Bytes{'W', 0x3F, 0x80}), IncompleteData);
}

} // namespace
