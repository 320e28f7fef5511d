// One complete metadata report of a full room: 16 people, each with a uuid
// and a name, behind the crop. Time per report, for the encoder alone and for
// the stream that builds the records from the director's regions first.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "camcore/VoiceFollowMetaData.h"
#include "camera-metadata-encdec/camera_metadata.h"
#include "director/ProductProfiles.h"
#include "logging/logger.h"

namespace {

constexpr int PEOPLE = 16;

// The two-digit field keeps the text at 36 characters for ids up to 99, which fits the buffer with
// its terminator.
std::string uuid_of(int id)
{
    char text[40];
    std::snprintf(text, sizeof text, "0123abcd-4567-89ef-0123-4567890abc%02d", id);
    return text;
}

// Fills one crops packet and one packet of people up front, so that the loop times nothing but the
// encoder.
void BM_EncodeCompleteReport(benchmark::State& state)
{
    static metadata_packet packets[2];
    // The packets are static and the library may call this function again, so they are cleared on
    // each entry. The zeros also end the strings copied in below.
    std::memset(static_cast<void*>(packets), 0, sizeof packets);
    packets[0].type = METADATA_TYPE_CROPS;
    packets[0].crops.count = 1;
    packets[0].crops.crops[0] = {3, 4, 0, {0.1f, -0.05f, 0.8f, 0.45f}, 1.5f};
    packets[1].type = METADATA_TYPE_ROIS;
    packets[1].rois.complete = true;
    packets[1].rois.audio_tracking = true;
    packets[1].rois.entries = PEOPLE;
    for (int i = 0; i < PEOPLE; ++i) {
        metadata_roi& r = packets[1].rois.rois[i];
        // Only the fourth person speaks, as in the stream benchmark.
        r.speaking = i == 3;
        r.visible = true;
        r.dist = 1.5f + 0.25f * static_cast<float>(i);
        r.id = i + 1;
        // The first coordinate runs from -0.9 to -0.9 + 15 * 0.12 = 0.9.
        r.coord = {-0.9f + 0.12f * static_cast<float>(i), 0.1f, 0.1f, 0.18f};
        const std::string name = "Person " + std::to_string(i + 1);
        // Copies the characters without a terminator; the zeroed packet supplies it.
        std::memcpy(r.name, name.data(), name.size());
        const std::string uuid = uuid_of(i + 1);
        std::memcpy(r.uuid, uuid.data(), uuid.size());
    }
    uint8_t buffer[1000];
    MetaDataEncodeStatus status;
    for (auto _ : state) {
        const size_t n = metadata_encode(buffer, sizeof buffer, packets, 2, &status);
        benchmark::DoNotOptimize(n);
        // Makes the compiler assume the buffer is read, so the encoder's writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    // status holds the result of the last iteration; the input is the same in each, so one check
    // after the loop is enough.
    if (status != METADATA_ENCODE_OK)
        state.SkipWithError("the report does not encode");
}
BENCHMARK(BM_EncodeCompleteReport);

// Times the whole way from regions to encoded bytes. The regions are built once, and the callback
// notes only the size of the latest buffer.
void BM_StreamCompleteReport(benchmark::State& state)
{
    const director::CameraTraits& wide = director::korvaneConfig().getPrimaryCamera();
    std::vector<director::RegionOfInterest> rois;
    for (int i = 0; i < PEOPLE; ++i) {
        // Centres run from -40 to 35 degrees. Each region reaches 2 degrees to either side, so
        // neighbours 5 degrees apart leave a gap of 1.
        const float azimuth = -40.0f + 5.0f * static_cast<float>(i);
        rois.emplace_back(director::StandardCoordinate(azimuth + 2, 3, 3),
                          director::StandardCoordinate(azimuth - 2, -3, 3), i == 3, true, false,
                          "Person " + std::to_string(i + 1), uuid_of(i + 1), i + 1, 0);
    }
    // Declared before the stream, whose callback refers to it, so that it outlives the stream.
    size_t bytes = 0;
    ConferenceControl::VoiceFollowMetaData stream(
        director::Framing::fullOverview(wide), [&bytes](std::vector<unsigned char>& b) { bytes = b.size(); },
        logging::getNullLogger(), true);
    stream.start(false);
    for (auto _ : state) {
        // The request is repeated ahead of each set of regions, so that each iteration asks for a
        // complete report.
        stream.request_send_complete();
        stream.on_regions_of_interest(rois);
    }
    // Still 0 if the callback never ran or its last buffer was empty.
    if (bytes == 0)
        state.SkipWithError("the report does not encode");
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StreamCompleteReport);

} // namespace

BENCHMARK_MAIN();
