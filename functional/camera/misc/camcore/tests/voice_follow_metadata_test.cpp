// The framing metadata stream, read back through a decoder of this test's
// own, written from the byte format and apart from the encoder.
#include "camcore/VoiceFollowMetaData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "director/Director.h"
#include "director/DirectorFactory.h"
#include "director/EventClockScheduler.h"
#include "director/Logger.h"
#include "director/NameLabelPainter.h"
#include "director/ProductProfiles.h"
#include "director/SimulatedEventClock.h"
#include "director/StateObserver.h"
#include "director/VideoControl.h"
#include "director/testing/QuietServices.h"
#include "logging/pii.h"
#include "scenario/ScenarioFeed.h"
#include "testsupport/sysroot_fixture.h"

namespace {

using ConferenceControl::VoiceFollowMetaData;
using director::CameraTraits;
using director::Framing;
using director::RegionOfInterest;
using director::StandardCoordinate;
using Bytes = std::vector<unsigned char>;

// ---- the codec's side -------------------------------------------------

struct Entry {
    bool speaking = false;
    bool visible = false;
    bool stale = false;
    bool cached = false;
    int dist_cm = 0;
    int id = 0;
    // The centre and size of the person's region on the sensor, as decoded by
    // Reader::coordinate(), so they are exact only to a thousandth.
    double cx = 0, cy = 0, w = 0, h = 0;
    // Both texts stay empty when the entry is cached; Codec::receive() then fills them from what
    // it stored for the same id.
    std::string uuid;
    std::string name;
};

// The -1 defaults tell a report without a crop from a real one, since 0 is a valid value for
// camera, crop type and assignment.
struct Report {
    bool has_crop = false;
    uint32_t crop_seq = 0;
    int camera = -1, croptype = -1, assignment = -1;
    double roll = 0;
    double cx = 0, cy = 0, w = 0, h = 0;
    bool has_rois = false;
    uint32_t rois_seq = 0;
    bool complete = false;
    bool audio_tracking = false;
    std::vector<Entry> entries;
    // Every deletion is a packet of its own with its own sequence number, so the number is kept
    // beside the id.
    std::vector<std::pair<uint32_t, int>> deletes; // seq, id
};

// A big-endian cursor over one report. It holds only a reference, so the bytes must outlive it;
// read_report() keeps it local and copies everything it returns into the Report.
class Reader {
public:
    explicit Reader(const Bytes& bytes) : bytes_(bytes) {}
    size_t left() const { return bytes_.size() - pos_; }
    unsigned byte()
    {
        // The check comes before the position moves, so a short report ends in an exception and
        // never in a read past the end.
        need(1);
        return bytes_[pos_++];
    }
    unsigned word16()
    {
        // The high byte is read in a statement of its own because C++ does not fix the order in
        // which the two operands of | are evaluated; two byte() calls in one expression could swap
        // the bytes.
        unsigned hi = byte();
        return hi << 8 | byte();
    }
    uint32_t word32()
    {
        uint32_t hi = word16();
        return hi << 16 | word16();
    }
    // Sensor coordinates and sizes travel as thousandths shifted by 1001: raw 1001 is 0.0, 2001 is
    // 1.0 and 1 is -1.0. The cast to a signed 16-bit value must come before the subtraction, or
    // values below -1.001 would come out large and positive.
    double coordinate() { return (static_cast<int16_t>(word16()) - 1001) / 1000.0; }
    void skip(size_t n)
    {
        need(n);
        pos_ += n;
    }
    std::string text(size_t n)
    {
        need(n);
        std::string s(bytes_.begin() + static_cast<long>(pos_), bytes_.begin() + static_cast<long>(pos_ + n));
        pos_ += n;
        return s;
    }
    size_t pos() const { return pos_; }

private:
    void need(size_t n) const
    {
        // Comparing against what is left, instead of adding n to the position, cannot overflow.
        // The position never passes the end, so left() does not wrap either.
        if (left() < n)
            throw std::runtime_error("report ends early at byte " + std::to_string(pos_));
    }
    const Bytes& bytes_;
    size_t pos_ = 0;
};

// Throws instead of using a gtest macro, so that read_report() can return a value and still stop
// at the first bad byte; gtest turns the uncaught exception into a failure of the running test.
void expect(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what);
}

// Throws on anything the format does not allow, and on a crops packet that
// is not first, or a second rois packet.
Report read_report(const Bytes& bytes)
{
    Report report;
    Reader in(bytes);
    // A report is a plain run of packets without a count in front. Each starts with the same eight
    // bytes: version, type, 16-bit length and 32-bit sequence number. An empty report is legal
    // here and gives a default Report.
    while (in.left() > 0) {
        const size_t start = in.pos();
        expect(in.byte() == 6, "version");
        const unsigned type = in.byte();
        const unsigned length = in.word16();
        const uint32_t seq = in.word32();
        if (type == 1) {
            // Being at offset 0 also rules out a second crops packet.
            expect(start == 0, "crops first");
            report.has_crop = true;
            report.crop_seq = seq;
            expect(in.word16() == 1, "one crop");
            expect(in.word16() == 0, "crops padding");
            report.camera = static_cast<int>(in.byte());
            report.croptype = static_cast<int>(in.byte());
            report.assignment = static_cast<int>(in.byte());
            // The roll is a signed byte in tenths, so it spans -12.8 to 12.7; without the int8_t
            // cast a roll of -0.1 would read as 25.5.
            report.roll = static_cast<int8_t>(in.byte()) / 10.0;
            report.cx = in.coordinate();
            report.cy = in.coordinate();
            report.w = in.coordinate();
            report.h = in.coordinate();
        } else if (type == 2) {
            expect(!report.has_rois && report.deletes.empty(), "one rois packet, before the deletions");
            report.has_rois = true;
            report.rois_seq = seq;
            const unsigned flags = in.byte();
            // Only the top bit carries meaning; the seven others must be zero. The audio byte
            // below follows the same pattern.
            expect((flags & 0x7F) == 0, "complete byte");
            report.complete = flags & 0x80;
            const unsigned n = in.byte();
            const unsigned audio = in.byte();
            expect((audio & 0x7F) == 0, "audio byte");
            report.audio_tracking = audio & 0x80;
            expect(in.byte() == 0, "rois padding");
            for (unsigned i = 0; i < n; ++i) {
                Entry e;
                // One word packs the fixed part of an entry: bits 31 to 27 are flags, 26 to 16 the
                // distance (11 bits, at most 2047), 15 to 8 the id (at most 255) and 7 to 0 the
                // length of the texts.
                const uint32_t word = in.word32();
                e.speaking = word >> 31 & 1;
                e.visible = word >> 30 & 1;
                const bool uuid = word >> 29 & 1;
                e.cached = word >> 28 & 1;
                e.stale = word >> 27 & 1;
                e.dist_cm = static_cast<int>(word >> 16 & 0x7FF);
                e.id = static_cast<int>(word >> 8 & 0xFF);
                // This length covers the uuid as well as the name: a person called "Ann" with a
                // uuid has 19 here, and 3 once the 16 uuid bytes are taken off.
                size_t name_length = word & 0xFF;
                e.cx = in.coordinate();
                e.cy = in.coordinate();
                e.w = in.coordinate();
                e.h = in.coordinate();
                if (uuid) {
                    expect(name_length >= 16, "uuid length");
                    name_length -= 16;
                    static const char hex[] = "0123456789abcdef";
                    for (int k = 0; k < 16; ++k) {
                        // Dashes before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 grouping,
                        // 36 characters from 16 bytes.
                        if (k == 4 || k == 6 || k == 8 || k == 10)
                            e.uuid += '-';
                        const unsigned b = in.byte();
                        e.uuid += hex[b >> 4];
                        e.uuid += hex[b & 15];
                    }
                }
                expect(name_length <= 80, "name length");
                e.name = in.text(name_length);
                // Names are padded to a multiple of four: 3 bytes are followed by 1, 5 by 3. The
                // outer remainder turns the 4 that a full name would give into 0. The uuid needs
                // no part in this, being 16 bytes long.
                in.skip((4 - name_length % 4) % 4);
                report.entries.push_back(e);
            }
            // The length leaves out the packet's first four bytes. An empty list takes 12 bytes
            // and says 8; one entry with a uuid and the name "Ann" adds 12 + 16 + 4 and says 40.
            // This can only be checked after the entries, whose sizes vary.
            expect(length == in.pos() - start - 4, "rois length");
        } else if (type == 3) {
            // A deletion is 12 bytes in all: the eight of the header, the id and three of padding.
            // Less the first four, that makes 8.
            expect(length == 8, "delete length");
            report.deletes.emplace_back(seq, static_cast<int>(in.byte()));
            in.skip(3);
        } else {
            throw std::runtime_error("packet type " + std::to_string(type));
        }
    }
    return report;
}

// ---- the camera's side ------------------------------------------------

class CaptureLogger : public logging::Logger {
public:
    void print_error(std::string_view f, fmt::format_args&& a) const override { add("ERROR", f, a); }
    void print_warning(std::string_view f, fmt::format_args&& a) const override { add("WARNING", f, a); }
    void print_info(std::string_view f, fmt::format_args&& a) const override { add("INFO", f, a); }
    void print_debug(int, std::string_view f, fmt::format_args&& a) const override { add("DEBUG", f, a); }
    // With debug always enabled, the privacy checks on the captured lines cover debug output too,
    // not just warnings.
    bool isDebugEnabled(int) const override { return true; }
    const std::string& getModuleName() const override { return name_; }
    int debugLevel() const override { return 9; }
    void enableDebugLevel(int) override {}
    void setChangedCallback(std::function<void(Logger&)>) override {}

    bool contains(const std::string& text) const
    {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Mutable because the logger's print methods are const. Tests clear it to look at one phase
    // alone.
    mutable std::vector<std::string> lines;

private:
    void add(const char* level, std::string_view format, const fmt::format_args& args) const
    {
        // The text is formatted at once, since format_args only refers to the caller's arguments
        // and must not be kept after the call.
        lines.push_back(std::string(level) + ": " + fmt::vformat(format, args));
    }
    std::string name_ = "KorvaneMain";
};

const director::Config& config()
{
    return director::korvaneConfig();
}

const CameraTraits& camera(char id)
{
    return config().getCameraById(id);
}

// Tests fill this with designated initializers, which C++ accepts only in declaration order, so
// moving a field breaks them. The defaults describe a silent, nameless person at distance 3 who
// has just been seen.
struct Person {
    int id;
    float azimuth;
    bool speaking = false;
    std::string label{};
    std::string uuid{};
    int ticks = 0;
    float elevation = 0;
    float distance = 3;
};

// Builds a region 4 wide and 6 high around the person's direction. The corner with the larger
// azimuth comes first, as azimuth grows to the left: azimuth 10 spans 12 to 8.
RegionOfInterest roi(const Person& p)
{
    return RegionOfInterest(StandardCoordinate(p.azimuth + 2, p.elevation + 3, p.distance),
                            StandardCoordinate(p.azimuth - 2, p.elevation - 3, p.distance), p.speaking, true, false,
                            p.label, p.uuid, p.id, p.ticks);
}

std::vector<RegionOfInterest> rois(const std::vector<Person>& people)
{
    std::vector<RegionOfInterest> list;
    for (const Person& p : people)
        list.push_back(roi(p));
    return list;
}

// Uses the same projection, toSensorArea(), as the expected values elsewhere, so these tests check
// what is sent for a position and not the camera geometry itself.
double centre_x(const Person& p, const CameraTraits& cam)
{
    return roi(p).toSensorArea(cam).centerX();
}

// The azimuth at which a person's centre lands on sensor x of the camera;
// azimuth grows to the left.
float azimuth_at(double x, const CameraTraits& cam)
{
    float lo = -40, hi = 40;
    for (int i = 0; i < 60; ++i) {
        const float mid = (lo + hi) / 2;
        // A centre right of the target needs a larger azimuth, so the lower bound moves up. Sixty
        // halvings of an 80 wide interval go well beyond float precision.
        if (centre_x({.id = 0, .azimuth = mid}, cam) > x)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2;
}

// The bytes of this one all differ, so a swapped or shifted byte in the encoding shows up in the
// comparison.
const std::string uuid_a = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
const std::string uuid_b = "ffffffff-0000-1111-2222-333333333333";

class MetadataStream : public ::testing::Test {
protected:
    // The privacy mode is shared by the whole process; a test that turns it off must not leak that
    // into the next one, even when it ends early on a failed assertion.
    void TearDown() override { pii::resetMode(); }

    // Takes the one report the last step sent and empties the list, so the next step counts from
    // zero. It uses EXPECT with a default Report as fallback, because ASSERT cannot be used in a
    // function that returns a value.
    Report only_report()
    {
        EXPECT_EQ(sent.size(), 1u);
        Report r = sent.empty() ? Report{} : read_report(sent.back());
        sent.clear();
        return r;
    }
    // For lists that must cause exactly one report; a list without news fails here and belongs in
    // list_sends_nothing().
    Report list(const std::vector<Person>& people)
    {
        stream.on_regions_of_interest(rois(people));
        return only_report();
    }
    void list_sends_nothing(const std::vector<Person>& people)
    {
        stream.on_regions_of_interest(rois(people));
        EXPECT_TRUE(sent.empty());
        sent.clear();
    }

    const CameraTraits& wide = camera('W');
    const CameraTraits& centre = camera('C');
    std::vector<Bytes> sent;
    CaptureLogger log;
    // Declared last on purpose: its initializer uses wide, log and sent, so they must be
    // constructed before it and destroyed after it. Reports caused by lists and by stop() arrive
    // through this callback, while those for framings are the return value of on_framing().
    VoiceFollowMetaData stream{Framing::fullOverview(wide), [this](Bytes& b) { sent.push_back(b); }, log, true};
};

TEST_F(MetadataStream, StoppedStreamReportsNothing)
{
    // Neither a list nor a new framing is reported before start(), and stopping a stream that
    // never started sends no closing report.
    stream.on_regions_of_interest(rois({{.id = 1, .azimuth = 0}}));
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(stream.on_framing(Framing::fullOverview(centre)).empty());
    stream.stop();
    EXPECT_TRUE(sent.empty());
}

TEST_F(MetadataStream, FirstListIsCompleteThenOnlyChangesTravel)
{
    stream.start(false);
    // The empty list uses up the complete report that follows a start, so that the person added
    // next travels as a change.
    Report r = list({});
    EXPECT_TRUE(r.has_crop && r.has_rois && r.complete && r.audio_tracking);
    EXPECT_EQ(r.crop_seq, 0u);
    EXPECT_EQ(r.rois_seq, 0u);
    EXPECT_EQ(r.camera, 0);
    EXPECT_EQ(r.croptype, 1);
    EXPECT_EQ(r.assignment, 0);
    EXPECT_NEAR(r.cx, 0, 0.001);
    EXPECT_TRUE(r.entries.empty());

    const Person ann{.id = 3, .azimuth = 10, .speaking = true, .label = "Ann", .uuid = uuid_a, .distance = 2.5f};
    r = list({ann});
    EXPECT_FALSE(r.complete);
    // A crops packet goes out with a list report even though the framing is unchanged, and takes
    // the next number of its own sequence.
    EXPECT_EQ(r.crop_seq, 1u);
    EXPECT_EQ(r.rois_seq, 1u);
    ASSERT_EQ(r.entries.size(), 1u);
    const Entry& e = r.entries[0];
    const director::SensorArea area = roi(ann).toSensorArea(wide);
    EXPECT_EQ(e.id, 3);
    EXPECT_TRUE(e.speaking && e.visible && !e.stale && !e.cached);
    EXPECT_EQ(e.dist_cm, 250);
    EXPECT_NEAR(e.cx, area.centerX(), 0.001);
    EXPECT_NEAR(e.cy, area.centerY(), 0.001);
    EXPECT_NEAR(e.w, area.width(), 0.001);
    EXPECT_NEAR(e.h, area.height(), 0.001);
    EXPECT_EQ(e.uuid, uuid_a);
    EXPECT_EQ(e.name, "Ann");

    list_sends_nothing({ann});
    // A face not seen for 120 ticks turns stale, which is news.
    Person stale = ann;
    stale.ticks = 120;
    r = list({stale});
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_TRUE(r.entries[0].stale);
}

TEST_F(MetadataStream, FramingsReportTheirCropAndOtherCamerasTheRegionsAgain)
{
    stream.start(false);
    const Person ann{.id = 1, .azimuth = 5};
    list({ann});
    // The fixture built the stream with this same framing, so it counts as already known.
    EXPECT_TRUE(stream.on_framing(Framing::fullOverview(wide)).empty()); // the framing it starts with

    const Framing close(director::CameraCoordinate(5, 0, 3), 30, wide, director::TraditionalCloseUp, 0);
    Report r = read_report(stream.on_framing(close));
    EXPECT_TRUE(r.has_crop);
    EXPECT_FALSE(r.has_rois);
    EXPECT_EQ(r.crop_seq, 1u);
    EXPECT_EQ(r.croptype, 3);
    const director::Crop crop = close.toCrop();
    EXPECT_NEAR(r.cx, crop.centerX(), 0.001);
    EXPECT_NEAR(r.w, crop.width(), 0.001);
    EXPECT_TRUE(stream.on_framing(close).empty());

    // On another camera every region has moved on the sensor.
    r = read_report(stream.on_framing(Framing::fullOverview(centre)));
    EXPECT_EQ(r.camera, 3);
    ASSERT_TRUE(r.has_rois);
    EXPECT_TRUE(r.complete);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_NEAR(r.entries[0].cx, centre_x(ann, centre), 0.001);
    // Guards the check above: if both cameras showed the person at nearly the same place,
    // coordinates left over from the wide camera would pass too.
    EXPECT_GT(std::abs(centre_x(ann, centre) - centre_x(ann, wide)), 0.01);

    struct Case {
        char camera;
        director::FramingType type;
        int camera_index;
        int croptype;
    };
    // Between them the rows use all four cameras, numbered W 0, L 1, R 2 and C 3. Both overview
    // kinds share crop type 1; type 3 was covered by the close-up above.
    const Case cases[] = {
        {'W', director::NoType, 0, 0},
        {'L', director::FullOverview, 1, 1},
        {'R', director::LimitedOverview, 2, 1},
        {'C', director::Widescope, 3, 2},
        {'W', director::ConversationCloseUp, 0, 4},
        {'L', director::ClusterCloseUp, 1, 5},
        {'R', director::WhiteboardPreset, 2, 6},
        {'C', director::CloseupPreset, 3, 7},
        {'W', director::Manual, 0, 8},
    };
    float hfov = 20;
    for (const Case& c : cases) {
        // A repeated framing gives an empty report, which would decode to camera -1 and fail the
        // checks for the wrong reason.
        hfov += 1; // never equal to the one before
        const Framing f(director::CameraCoordinate(0, 0, 3), hfov, camera(c.camera), c.type, 0);
        r = read_report(stream.on_framing(f));
        EXPECT_EQ(r.camera, c.camera_index) << c.camera;
        EXPECT_EQ(r.croptype, c.croptype) << c.type;
    }
    stream.on_main_source_status(VoiceFollowMetaData::NotMainSource);
    // The loop's last row showed Manual as 8; once this is not the main source the same type is
    // reported as 0.
    r = read_report(stream.on_framing(Framing(director::CameraCoordinate(0, 0, 3), 50, wide, director::Manual, 0)));
    EXPECT_EQ(r.croptype, 0);
    // The status asks for a complete report with the next list.
    EXPECT_TRUE(list({ann}).complete);
}

TEST_F(MetadataStream, SmallMovesAddUpUntilTheyPassTheThreshold)
{
    stream.start(false);
    const double x0 = 0.2;
    list({{.id = 4, .azimuth = azimuth_at(x0, wide)}});
    // The distance is measured from the position last sent, not from the previous list. From 0.2,
    // the move to 0.26 is too small to report; 0.32 is again only 0.06 further but 0.12 from what
    // the codec has, so it goes out. The last list, at 0.38, is 0.06 from the new reference and
    // stays silent.
    list_sends_nothing({{.id = 4, .azimuth = azimuth_at(x0 + 0.06, wide)}});
    const Report r = list({{.id = 4, .azimuth = azimuth_at(x0 + 0.12, wide)}});
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_NEAR(r.entries[0].cx, x0 + 0.12, 0.002);
    list_sends_nothing({{.id = 4, .azimuth = azimuth_at(x0 + 0.18, wide)}});
}

TEST_F(MetadataStream, SomeoneLeavingIsDeletedInTheNextDelta)
{
    stream.start(false);
    list({{.id = 1, .azimuth = -10}, {.id = 2, .azimuth = 10}});
    const Report r = list({{.id = 1, .azimuth = -10}});
    EXPECT_TRUE(r.has_crop);
    EXPECT_FALSE(r.has_rois);
    ASSERT_EQ(r.deletes.size(), 1u);
    // Deletions draw from the same sequence as the rois packets: the first list took number 0, so
    // the deletion of id 2 gets 1.
    EXPECT_EQ(r.deletes[0], std::make_pair(1u, 2));
    list_sends_nothing({{.id = 1, .azimuth = -10}});
}

TEST_F(MetadataStream, AKnownIdentityTravelsByIdOnly)
{
    stream.start(false);
    list({{.id = 5, .azimuth = 0, .label = "Ann", .uuid = uuid_a}});
    // The move makes the entry news; its identity is not, so both texts are left out and the flag
    // tells the codec to use those it has.
    Report r = list({{.id = 5, .azimuth = 15, .label = "Ann", .uuid = uuid_a}});
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_TRUE(r.entries[0].cached);
    EXPECT_EQ(r.entries[0].uuid, "");
    EXPECT_EQ(r.entries[0].name, "");
    // The position is unchanged here, so the new uuid alone causes the report, and the name goes
    // with it although it is the same as before.
    r = list({{.id = 5, .azimuth = 15, .label = "Ann", .uuid = uuid_b}});
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_FALSE(r.entries[0].cached);
    EXPECT_EQ(r.entries[0].uuid, uuid_b);
    EXPECT_EQ(r.entries[0].name, "Ann");
}

TEST_F(MetadataStream, IdentitiesSwitchedOffGoOutInTheNextCompleteReport)
{
    stream.start(false);
    const Person ann{.id = 5, .azimuth = 0, .label = "Ann", .uuid = uuid_a};
    list({ann});
    stream.set_transmit_identities_enabled(false);
    // The person has not changed at all. The switch itself forces a complete report, which
    // replaces the identities the codec was given earlier.
    const Report r = list({ann});
    EXPECT_TRUE(r.complete);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].uuid, "");
    EXPECT_EQ(r.entries[0].name, "");
}

TEST_F(MetadataStream, DummyNamesFillMissingIdentities)
{
    stream.start(true);
    Report r = list({{.id = 7, .azimuth = 0}, {.id = 8, .azimuth = 10, .label = "Bo", .uuid = uuid_b}});
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].name, "dummy-name-7");
    const std::string uuid = r.entries[0].uuid;
    ASSERT_EQ(uuid.size(), 36u);
    // A generated uuid has eight digits that belong to the stream, a fixed middle and the id
    // written over its last digits: 7 ends in abc7, 8 in abc8.
    EXPECT_EQ(uuid.substr(8), "-89ab-cdef-1234-abcdabcdabc7");
    EXPECT_EQ(r.entries[1].name, "Bo");
    EXPECT_EQ(r.entries[1].uuid, uuid_b);
    // Identities switched off: the generated ones stand in for all.
    stream.set_transmit_identities_enabled(false);
    r = list({{.id = 7, .azimuth = 0}, {.id = 8, .azimuth = 10, .label = "Bo", .uuid = uuid_b}});
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[1].name, "dummy-name-8");
    EXPECT_EQ(r.entries[1].uuid.substr(8), "-89ab-cdef-1234-abcdabcdabc8");
    EXPECT_EQ(r.entries[0].uuid.substr(0, 8), uuid.substr(0, 8)); // one seed per stream
}

TEST_F(MetadataStream, EveryHundredthListIsCompleteAndStopClearsThePeople)
{
    stream.start(false);
    const Person ann{.id = 1, .azimuth = 0};
    std::vector<int> complete;
    for (int n = 1; n <= 250; ++n) {
        stream.on_regions_of_interest(rois({ann}));
        // The person never moves, so the lists in between send nothing. They are counted all the
        // same, which puts the complete ones at 1, 101 and 201.
        if (!sent.empty() && read_report(sent.back()).complete)
            complete.push_back(n);
        sent.clear();
    }
    EXPECT_EQ(complete, (std::vector<int>{1, 101, 201}));

    stream.stop();
    // Stopping sends one last complete report without entries, so that the codec forgets everyone;
    // lists after that are ignored.
    const Report r = only_report();
    EXPECT_TRUE(r.has_crop && r.has_rois && r.complete);
    EXPECT_TRUE(r.entries.empty());
    stream.on_regions_of_interest(rois({ann}));
    EXPECT_TRUE(sent.empty());
    // A new start begins afresh.
    stream.start(false);
    EXPECT_EQ(list({ann}).crop_seq, 0u);
}

TEST_F(MetadataStream, MoreThanTwentyPeopleSendTheFirstTwentyById)
{
    stream.start(false);
    std::vector<Person> people;
    // Added from the highest id down, so that sending ids 1 to 20 shows the selection goes by id
    // and not by place in the list.
    for (int id = 21; id >= 1; --id)
        people.push_back({.id = id, .azimuth = static_cast<float>(id) - 10});
    const Report r = list(people);
    ASSERT_EQ(r.entries.size(), 20u);
    EXPECT_EQ(r.entries.front().id, 1);
    EXPECT_EQ(r.entries.back().id, 20);
    EXPECT_TRUE(log.contains("WARNING: generate_metadata complete exceeds max 20 number of Rois truncating (21)"));
}

// A report holds 21 packets: after the crop (and the rois packet, when
// someone changed) the deletions fill the rest by id; the others are dropped.
TEST_F(MetadataStream, MoreDeletionsThanPacketsSendTheLowestIdsAndDropTheRest)
{
    const struct {
        const char* name;
        bool someone_stays_and_moves;
        size_t deleted;
    } cases[] = {{"everybody leaves", false, 20}, {"one stays and moves", true, 19}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // On the second pass this ends the first case's stream; its closing report is thrown away,
        // and the cleared log keeps the old warnings from satisfying the checks of this case.
        stream.stop();
        sent.clear();
        log.lines.clear();
        stream.start(false);
        std::vector<Person> people;
        for (int id = 1; id <= 24; ++id)
            people.push_back({.id = id, .azimuth = static_cast<float>(id) - 12});
        people.push_back({.id = 30, .azimuth = 15});
        list(people);
        std::vector<Person> stays;
        if (c.someone_stays_and_moves)
            stays.push_back({.id = 30, .azimuth = 5});
        const Report r = list(stays);
        EXPECT_EQ(r.has_rois, c.someone_stays_and_moves);
        ASSERT_EQ(r.deletes.size(), c.deleted);
        // Number 0 went to the first list. If someone moved, the rois packet takes 1 and the
        // deletions start at 2, otherwise they start at 1.
        const uint32_t first_seq = c.someone_stays_and_moves ? 2 : 1;
        for (size_t i = 0; i < r.deletes.size(); ++i)
            EXPECT_EQ(r.deletes[i], std::make_pair(first_seq + static_cast<uint32_t>(i), static_cast<int>(i) + 1));
        // With the crop alone 20 deletions fit and ids 21 to 24 are dropped; with a rois packet as
        // well only 19 fit, and 20 to 24 are dropped.
        const int dropped_from = static_cast<int>(c.deleted) + 1;
        for (int id = dropped_from; id <= 24; ++id)
            EXPECT_TRUE(log.contains("WARNING: tx-metadata::generate_metadata metadataRoiDelete max exceeded id: " +
                                     std::to_string(id) + " not deleted"))
                << id;
        EXPECT_FALSE(log.contains("encode failed"));
        // Those are gone for good: nothing deletes them later.
        list_sends_nothing(stays);
    }
}

// One bad identity or position costs that field or that person, never the
// report; and an identity reaches the log only through the privacy wrapper.
TEST_F(MetadataStream, ABadFieldOrEntryLeavesTheRestOfTheReport)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string bad_uuid = "private-user-name@example.com";
    const Person good{.id = 1, .azimuth = 0, .label = "Ann", .uuid = uuid_a};
    const Person bad_identity{.id = 2, .azimuth = 10, .label = "Bo", .uuid = bad_uuid};
    const Person nowhere{.id = 3, .azimuth = nan};
    // Almost beside the camera: far off its sensor.
    const Person beside{.id = 4, .azimuth = 89};
    ASSERT_GT(std::abs(centre_x(beside, wide)), 30) << "the fixture must lie outside the format's range";

    stream.start(false);
    Report r = list({good, bad_identity, nowhere, beside});
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].uuid, uuid_a);
    EXPECT_EQ(r.entries[1].id, 2);
    EXPECT_EQ(r.entries[1].uuid, "");
    EXPECT_EQ(r.entries[1].name, "Bo");
    EXPECT_FALSE(log.contains("encode failed"));
    EXPECT_TRUE(log.contains("WARNING: tx-metadata::fill_entry uuid '<removed for privacy>' of id 2 is not a uuid"));
    EXPECT_TRUE(log.contains("WARNING: tx-metadata::sensor_coord roi id 3 is outside the sensor range, left out"));
    EXPECT_TRUE(log.contains("WARNING: tx-metadata::sensor_coord roi id 4 is outside the sensor range, left out"));
    // The valid uuid must be absent as well as the malformed one, at every log level.
    for (const std::string& line : log.lines) {
        EXPECT_EQ(line.find(bad_uuid), std::string::npos) << line;
        EXPECT_EQ(line.find(uuid_a), std::string::npos) << line;
    }
    // The bad identity is never taken as known to the codec.
    r = list({good, {.id = 2, .azimuth = 20, .label = "Bo", .uuid = bad_uuid}});
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_FALSE(r.entries[0].cached);
    EXPECT_EQ(r.entries[0].name, "Bo");
    // Once in range the person is new to the codec.
    r = list({good, {.id = 2, .azimuth = 20, .label = "Bo", .uuid = bad_uuid}, {.id = 3, .azimuth = -10}});
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].id, 3);

    // With privacy off the identity is written out.
    pii::mode(pii::Mode::log);
    log.lines.clear();
    // Moving the person again makes the stream build the entry anew, and with it the warning that
    // is now to show the text.
    list({good, {.id = 2, .azimuth = -20, .label = "Bo", .uuid = bad_uuid}, {.id = 3, .azimuth = -10}});
    EXPECT_TRUE(log.contains("uuid '" + bad_uuid + "' of id 2 is not a uuid"));
}

TEST_F(MetadataStream, ACropThatIsNoNumberLeavesTheRegions)
{
    stream.start(false);
    list({{.id = 1, .azimuth = 0}});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The framing also changes the camera, so the regions are due again. They must still be sent
    // although the crop beside them cannot be encoded.
    const Framing lost(director::CameraCoordinate(nan, 0, 3), 40, centre, director::Manual, nan);
    const Report r = read_report(stream.on_framing(lost));
    EXPECT_FALSE(r.has_crop);
    ASSERT_TRUE(r.has_rois);
    EXPECT_EQ(r.entries.size(), 1u);
    EXPECT_TRUE(log.contains("WARNING: tx-metadata::fill_crops crop is outside the sensor range, left out"));
    EXPECT_FALSE(log.contains("encode failed"));
}

// ---- a whole meeting --------------------------------------------------

using director::testing::QuietLogger;
using director::testing::QuietObserver;
using director::testing::QuietPainter;

// What the codec believes, built only from the bytes it received.
struct Codec {
    bool has_crop = false;
    int camera = -1;
    std::map<int, Entry> people;
    uint32_t next_crop_seq = 0;
    uint32_t next_roi_seq = 0;
    int reports = 0, completes = 0, deltas = 0, deletes = 0, cached = 0;

    void receive(const Bytes& bytes)
    {
        const Report r = read_report(bytes);
        ++reports;
        ASSERT_TRUE(r.has_crop);
        // Each number must follow the last without a gap or a repeat, so a lost, doubled or
        // reordered report shows at once.
        EXPECT_EQ(r.crop_seq, next_crop_seq++);
        camera = r.camera;
        if (r.has_rois) {
            EXPECT_EQ(r.rois_seq, next_roi_seq++);
            EXPECT_TRUE(r.audio_tracking);
            if (r.complete) {
                ++completes;
                // Cleared before the entries are read, so a complete report has to carry every
                // identity in full: an entry by id only would find nobody here and fail.
                people.clear();
            } else {
                ++deltas;
            }
            for (const Entry& e : r.entries) {
                Entry stored = e;
                if (e.cached) {
                    ++cached;
                    ASSERT_TRUE(people.count(e.id)) << "id " << e.id << " sent as known before it was sent";
                    stored.uuid = people[e.id].uuid;
                    stored.name = people[e.id].name;
                }
                people[e.id] = stored;
            }
        }
        for (const auto& [seq, id] : r.deletes) {
            ++deletes;
            // Deletions continue the numbering of the rois packet in the same report, which is why
            // they are handled after it.
            EXPECT_EQ(seq, next_roi_seq++);
            EXPECT_EQ(people.erase(id), 1u) << "id " << id << " deleted but unknown";
        }
    }
};

// Stands between the director and the stream as the video control does, passing on framings and
// lists, and compares the codec's picture with the real one after each list. Both pointers must be
// set before the director starts.
struct Screen : director::VideoControl {
    VoiceFollowMetaData* stream = nullptr;
    Codec* codec = nullptr;
    Framing shown = Framing::UNDEFINED();
    std::vector<RegionOfInterest> last;
    int checked = 0;

    void setFraming(Framing const& f) override
    {
        shown = f;
        // The report for a framing comes back as the return value and has to be handed to the
        // codec here; list reports reach it through the stream's callback.
        const Bytes bytes = stream->on_framing(f);
        if (!bytes.empty())
            codec->receive(bytes);
    }
    void setSecondaryFraming(Framing const&) override {}
    void setRegionsOfInterest(std::vector<RegionOfInterest> const& rois) override
    {
        // The callback runs inside this call, so the codec is already up to date when check()
        // looks at it.
        stream->on_regions_of_interest(rois);
        check(rois);
    }

    // After every list the codec knows exactly these people, each within the
    // threshold of where they are, with their speaking state and identity.
    void check(std::vector<RegionOfInterest> const& rois)
    {
        ++checked;
        // Until the director has framed anything, the positions refer to the primary camera, the
        // one the test gives the stream to start with.
        const CameraTraits& cam = shown.isValid() ? shown.getCameraTraits() : config().getPrimaryCamera();
        ASSERT_EQ(codec->people.size(), rois.size()) << "list " << checked;
        for (const RegionOfInterest& roi : rois) {
            // The id has only eight bits in the format, so the codec knows a person with id 300 as
            // 44.
            auto found = codec->people.find(roi.getId() & 0xFF);
            ASSERT_NE(found, codec->people.end()) << "id " << roi.getId() << " list " << checked;
            const Entry& e = found->second;
            const director::SensorArea area = roi.toSensorArea(cam);
            // A move of up to 0.1 may still be unsent; the extra 0.002 allows for the rounding of
            // the coordinates to thousandths.
            EXPECT_LE(std::hypot(e.cx - area.centerX(), e.cy - area.centerY()), 0.1 + 0.002) << "list " << checked;
            EXPECT_EQ(e.speaking, roi.isSpeaking()) << "list " << checked;
            EXPECT_EQ(e.visible, roi.isFaceVisible()) << "list " << checked;
            EXPECT_EQ(e.name, "dummy-name-" + std::to_string(roi.getId()));
            const std::string id = std::to_string(roi.getId());
            // Must hold before the next line, where substr() would throw on a shorter text.
            ASSERT_EQ(e.uuid.size(), 36u);
            EXPECT_EQ(e.uuid.substr(36 - id.size()), id);
        }
    }
};

class MeetingMetadata : public ::testing::TestWithParam<const char*> {};

TEST_P(MeetingMetadata, TheCodecAlwaysKnowsWhoIsWhere)
{
    testsupport::TempSysroot root;
    root.mkdir("/config/sysconfig");
    director::SimulatedEventClock clock;
    director::EventClockScheduler scheduler{clock};
    QuietLogger director_log;
    QuietPainter painter;
    QuietObserver observer;
    CaptureLogger log;
    Codec codec;
    VoiceFollowMetaData stream(
        Framing::fullOverview(config().getPrimaryCamera()), [&codec](Bytes& b) { codec.receive(b); }, log, true);
    Screen screen;
    screen.stream = &stream;
    screen.codec = &codec;
    scenario::ScenarioPlayer player(scenario::loadScenario(std::string(KV_SCENARIO_DIR) + "/" + GetParam()), 1);
    std::unique_ptr<director::Director> director(director::DirectorFactory::createStatefulDirector(
        config(), director_log, scheduler, screen, observer, painter, nullptr));
    scenario::ScenarioFeed feed(player, scheduler, *director, config().getPrimaryCamera());
    // Started before the director, because a stopped stream drops what it is given and the first
    // framing or list would be missing at the codec. Dummy identities are on, as Screen::check()
    // expects their names and uuids.
    stream.start(true);
    director->start();
    feed.start();
    // Plays the whole meeting in simulated time, so the test does not wait for its real length.
    clock.advance(player.duration());
    // The feed stops first: a list arriving after the stream's closing report would find the codec
    // empty and fail its check.
    feed.stop();
    stream.stop();

    EXPECT_TRUE(codec.people.empty());
    // These bounds keep the test from passing on a meeting in which nothing happened. Two complete
    // reports are the least possible: the first list and the closing one.
    EXPECT_GT(screen.checked, 100);
    EXPECT_GT(codec.deltas, 0);
    EXPECT_GE(codec.completes, 2);
    EXPECT_FALSE(log.contains("encode failed"));
    std::cout << GetParam() << ": " << codec.reports << " reports, " << codec.completes << " complete, " << codec.deltas
              << " delta, " << codec.deletes << " deletions, " << codec.cached << " entries by id only\n";
}

INSTANTIATE_TEST_SUITE_P(Shipped, MeetingMetadata,
                         ::testing::Values("one_person.scn", "two_people.scn", "walking_presenter.scn"));

} // namespace
