// Whatever numbers the codec sends, the camera keeps serving it: every codec
// operation that takes a framing, a distance or a configuration value is
// given values at and past each bound, and a well-formed framing sent
// afterwards must still be shown.
// Throughout, every crop the image pipelines show lies on the sensor.
#include <chrono>
#include <limits>

#include "board/pipeline.h"
#include "camcore/LensGeometry.h"
#include "control_panel_fixture.h"
#include "ipp/ipp.h"

namespace {

using namespace camcoretest;
// Not the C library's functions of these names.
using camcoretest::inf;
using camcoretest::nan;

constexpr float huge = 1e38f;

// Every corner of a pipeline's output shows a pixel of its input image: no
// black band at an edge of the picture.
testing::AssertionResult showsOnlyTheSensor(board::Pipeline const& p)
{
    using P = board::Pipeline;
    // Register rounding.
    constexpr double slack = 2.0;
    for (double u : {0.0, P::OUTPUT_WIDTH})
        for (double v : {0.0, P::OUTPUT_HEIGHT}) {
            P::Point const s = p.source_of(u, v);
            if (!(s.x >= -slack && s.x <= P::INPUT_WIDTH + slack && s.y >= -slack && s.y <= P::INPUT_HEIGHT + slack))
                return testing::AssertionFailure()
                       << "output corner (" << u << ", " << v << ") shows input (" << s.x << ", " << s.y << "); crop x "
                       << p.current_x() << " y " << p.current_y() << " zoom " << p.current_zoom() << " roll "
                       << p.roll_degrees();
        }
    return testing::AssertionSuccess();
}

// The codec's framing with one field replaced.
struct Hostile {
    char const* field;
    float value;
};

Hostile const hostileFields[] = {
    {"pan", 90.0f},   {"pan", -90.0f},   {"pan", 180.0f},
    {"pan", 181.0f},  {"pan", nan},      {"pan", huge},
    {"tilt", 90.0f},  {"tilt", -91.0f},  {"tilt", -inf},
    {"hfov", 180.0f}, {"hfov", 1e-30f},  {"hfov", 0.0f},
    {"hfov", huge},   {"roll", 179.99f}, {"roll", -180.0f},
    {"roll", nan},    {"roll", -huge},   {"hfov and roll", 180.0f},
};

float const hostileDistances[] = {-1.0f, 0.0f, 0.5f, 1e6f, 1e10f, 1e20f, huge, inf, -inf, nan};

class CodecValues : public ControlPanel {
public:
    // Frames of the board, each followed by a look at both pipelines.
    void run(int n)
    {
        for (int i = 0; i < n; ++i) {
            frame();
            ASSERT_TRUE(showsOnlyTheSensor(board().pipeline(0)));
            ASSERT_TRUE(showsOnlyTheSensor(board().pipeline(1)));
        }
    }

protected:
    void SetUp() override
    {
        ControlPanel::SetUp();
        // Read-out windows where the sensors' start-up puts them.
        for (int s = 0; s < 4; ++s)
            setWindow(s, IPP_VWINPOS_NOMINAL);
        build(true);
        observer = std::make_shared<NiceMock<MockObserver>>();
        ON_CALL(*observer, on_new_framing(_, _))
            .WillByDefault([this](Velka::CameraPipeline p, Velka::Framing const& f) {
                shown[p == Velka::CameraPipeline::main ? 0 : 1].push_back(f);
            });
        panel->subscribe(observer);
    }

    // Lens `lens` looking along its own axis, one field replaced.
    static Velka::Framing hostile(char lens, Hostile const& h)
    {
        director::CameraTraits const& camera = config().getCameraById(lens);
        Velka::Framing f = framing(lens, camera.fixedAzimuth(), camera.fixedElevation(), 30.0f, 0.0f);
        std::string const field = h.field;
        if (field == "hfov and roll")
            f.hfov = f.roll = h.value;
        else
            (field == "pan" ? f.pan : field == "tilt" ? f.tilt : field == "hfov" ? f.hfov : f.roll) = h.value;
        return f;
    }
    static std::string describe(Velka::Framing const& f)
    {
        return fmt::format("{} p:{} t:{} hfov:{} roll:{}", f.lens, f.pan, f.tilt, f.hfov, f.roll);
    }

    // A well-formed framing on `lens` reaches pipeline 0 and comes back to
    // the codec.
    void expectServed(char lens = 'C')
    {
        director::CameraTraits const& camera = config().getCameraById(lens);
        float const pan = camera.fixedAzimuth() + (++served % 2 == 0 ? 3.0f : -3.0f);
        shown[0].clear();
        panel->set_framing(Velka::CameraPipeline::main, framing(lens, pan, camera.fixedElevation(), 25.0f));
        // Image control waits up to a second for the focus of another lens.
        for (int i = 0; i < 45 && shown[0].empty(); ++i)
            run(1);
        ASSERT_FALSE(shown[0].empty()) << "a well-formed framing was not shown";
        // Reported as written; the pipeline loads it at its next frame.
        run(2);
        EXPECT_EQ(shown[0].back().lens, lens);
        EXPECT_NEAR(shown[0].back().pan, pan, 0.3f);
        EXPECT_EQ(board().pipeline(0).sensor(), static_cast<uint32_t>(sensorForLens(lens)));
    }

    std::shared_ptr<NiceMock<MockObserver>> observer;
    std::vector<Velka::Framing> shown[2];
    int served = 0;
};

// Each codec operation that takes a framing, for each hostile framing on
// each lens.
struct FramingOperation {
    char const* name;
    void (*call)(CodecValues&, KorvaneControlPanel&, Velka::Framing const&);
};

class HostileFramings : public CodecValues, public testing::WithParamInterface<FramingOperation> {};

TEST_P(HostileFramings, AreShownAsTheNearestFramingOrRefusedAndTheNextOneIsServed)
{
    for (char lens : {'W', 'R', 'C', 'L'})
        for (Hostile const& h : hostileFields) {
            Velka::Framing const f = hostile(lens, h);
            SCOPED_TRACE(describe(f));
            evlog::Capture log;
            GetParam().call(*this, *panel, f);
            ASSERT_NO_FATAL_FAILURE(run(3));
            ASSERT_NO_FATAL_FAILURE(expectServed(lens));
            // Accepted framings project onto the sensor: no crop that is
            // not a number reaches the crop search.
            EXPECT_EQ(countLines(log, "is not a number; crop refused"), 0u) << log.text();
            // Nothing the codec sent came back as a picture that is not one.
            for (auto const& pipeline : shown)
                for (Velka::Framing const& s : pipeline)
                    ASSERT_TRUE(std::isfinite(s.pan) && std::isfinite(s.tilt) && std::isfinite(s.hfov))
                        << describe(s) << "\n"
                        << log.text();
        }
}

INSTANTIATE_TEST_SUITE_P(
    CodecOperations, HostileFramings,
    testing::Values(FramingOperation{"set_framing_main",
                                     [](CodecValues&, KorvaneControlPanel& p, Velka::Framing const& f) {
                                         p.set_framing(Velka::CameraPipeline::main, f);
                                     }},
                    FramingOperation{"set_framing_second",
                                     [](CodecValues&, KorvaneControlPanel& p, Velka::Framing const& f) {
                                         p.set_framing(Velka::CameraPipeline::second, f);
                                     }},
                    FramingOperation{"set_panorama_framings_then_activate",
                                     [](CodecValues&, KorvaneControlPanel& p, Velka::Framing const& f) {
                                         p.set_panorama_framings(f, f);
                                         p.activate_panorama_framings();
                                     }},
                    FramingOperation{"set_view_limits_while_tracking",
                                     [](CodecValues& t, KorvaneControlPanel& p, Velka::Framing const& f) {
                                         p.start_tracking();
                                         p.set_view_limits(f);
                                         t.run(10);
                                         p.stop_tracking();
                                         p.clear_view_limits();
                                     }},
                    FramingOperation{"set_whiteboard_preset",
                                     [](CodecValues&, KorvaneControlPanel& p, Velka::Framing const& f) {
                                         p.set_whiteboard_preset(f, 3.0f);
                                     }}),
    [](testing::TestParamInfo<FramingOperation> const& info) { return std::string(info.param.name); });

// Distances no room has, through each operation that takes one.
TEST_F(CodecValues, DistancesNoRoomHasAreRefusedAndTheNextFramingIsServed)
{
    director::CameraTraits const& centre = config().getCameraById('C');
    for (float d : hostileDistances) {
        SCOPED_TRACE(d);
        panel->estimate_panorama(d);
        ASSERT_NO_FATAL_FAILURE(run(10));
        ASSERT_NO_FATAL_FAILURE(expectServed());
        panel->set_whiteboard_preset(framing('C', centre.fixedAzimuth(), centre.fixedElevation(), 30.0f), d);
        ASSERT_NO_FATAL_FAILURE(run(2));
        ASSERT_NO_FATAL_FAILURE(expectServed());
    }
}

// Every value the director's configuration knows, set to numbers no camera
// can have: each lens must go on framing its own picture, and so must it
// after a restart that reads the saved configuration back.
class HostileConfigValues : public CodecValues, public testing::WithParamInterface<char> {
protected:
    // A framing of the lens reaches pipeline 0, and what comes back to the
    // codec is a picture on that lens's sensor.
    void expectSound(char lens, evlog::Capture const& log)
    {
        director::CameraTraits const& camera = config().getCameraById(lens);
        shown[0].clear();
        panel->set_framing(Velka::CameraPipeline::main,
                           framing(lens, camera.fixedAzimuth(), camera.fixedElevation(), camera.fixedHfov() / 2));
        for (int i = 0; i < 45 && shown[0].empty(); ++i)
            ASSERT_NO_FATAL_FAILURE(run(1));
        ASSERT_NO_FATAL_FAILURE(run(2));
        ASSERT_FALSE(shown[0].empty()) << "a well-formed framing was not shown\n" << log.text();
        for (Velka::Framing const& s : shown[0]) {
            ASSERT_EQ(s.lens, lens);
            ASSERT_TRUE(std::isfinite(s.pan) && std::isfinite(s.tilt) && std::isfinite(s.hfov) && std::isfinite(s.roll))
                << describe(s) << "\n"
                << log.text();
            // Back on the sensor the report came from, with a little room
            // for the report's own rounding.
            director::Crop const crop = director::Framing(director::CameraCoordinate(s.pan, s.tilt, 5.0f), s.hfov,
                                                          camera, director::FramingType::NoType, s.roll)
                                            .toCrop();
            float const bottom = 1.0f / camera.sensorAspectRatio();
            ASSERT_TRUE(crop.width() > 0.0f && crop.left() >= -1.01f && crop.right() <= 1.01f &&
                        crop.top() >= -bottom - 0.01f && crop.bottom() <= bottom + 0.01f)
                << describe(s) << " is off the sensor: " << crop.left() << " " << crop.top() << " " << crop.right()
                << " " << crop.bottom() << "\n"
                << log.text();
        }
        EXPECT_EQ(board().pipeline(0).sensor(), static_cast<uint32_t>(sensorForLens(lens)));
    }
};

TEST_P(HostileConfigValues, LeaveTheLensFramingItsPictureAcrossARestart)
{
    constexpr float lowest = std::numeric_limits<float>::lowest();
    constexpr float largest = std::numeric_limits<float>::max();
    constexpr float tiniest = std::numeric_limits<float>::denorm_min();
    constexpr float smallest = std::numeric_limits<float>::min();
    char const lens = GetParam();
    std::vector<std::string> keys;
    for (char const* kind :
         {"azimuth", "elevation", "roll", "horizontal-offset", "depth-offset", "hfov", "focal-length", "max-zoom"})
        keys.push_back(fmt::format("{}-{}", lens, kind));
    // The director's own settings, which no lens depends on.
    keys.insert(keys.end(), {"dynamic", "head-detector"});
    for (std::string const& key : keys) {
        std::vector<float> values{nan,    inf,    -inf,    0.0f,    -1.0f,    -45.0f,  1e20f,
                                  -1e20f, lowest, largest, tiniest, -tiniest, smallest};
        // The ends of what the configuration takes must be sound as well.
        if (std::optional<director::Config::ValueRange> const range = director::Config::rangeOf(key))
            values.insert(values.end(), {range->low, range->high});
        for (float v : values) {
            SCOPED_TRACE(fmt::format("{} {}", key, v));
            evlog::Capture log;
            panel->set_config_parameter(key, v);
            ASSERT_NO_FATAL_FAILURE(expectSound(lens, log));
            // What a fresh start of the camera makes of the saved file.
            director::mutableKorvaneConfig().reset();
            director::mutableKorvaneConfig().loadFromFile();
            EXPECT_EQ(countLines(log, "ignoring line"), 0u) << log.text();
            ASSERT_NO_FATAL_FAILURE(expectSound(lens, log));
            panel->set_config_parameter("reset", 0.0f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachLens, HostileConfigValues, testing::Values('W', 'R', 'C', 'L'),
                         [](testing::TestParamInfo<char> const& info) { return std::string(1, info.param); });

// Whatever geometry image control reports a crop with, the codec is never
// told of a framing that is not a number.
TEST_F(CodecValues, ACropThatIsNotANumberIsNotReportedAsAFraming)
{
    director::Crop const crop({0.0f, 0.0f}, 0.5f, 0.5f * 9.0f / 16.0f);
    for (float v : {nan, inf, -inf}) {
        SCOPED_TRACE(v);
        evlog::Capture log;
        shown[0].clear();
        panel->onCrop(0, 2, director::RotatedRectangle(director::Crop({v, 0.0f}, 0.5f, 0.3f), {v, 0.0f}, 0.0f));
        panel->onCrop(0, 2, director::RotatedRectangle(crop, crop.center(), v));
        for (Velka::Framing const& s : shown[0])
            ADD_FAILURE() << "reported " << describe(s);
        EXPECT_EQ(countLines(log, "onCrop: refused"), 2u) << log.text();
    }
    ASSERT_NO_FATAL_FAILURE(expectServed());
}

// The codec's other numbers, at the ends of their ranges.
TEST_F(CodecValues, OtherNumbersOfAnyValueLeaveTheNextFramingServed)
{
    for (int v : {std::numeric_limits<int>::min(), -1, 3, 16, std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(v);
        Velka::CameraConfig camera{};
        camera.exposure_level = v;
        camera.value_4 = v;
        camera.value_5 = static_cast<uint32_t>(v);
        panel->set_camera_config(camera);
        panel->set_call_state(static_cast<Velka::CallState>(v));
        panel->set_facerec_status(v, static_cast<Velka::FacerecStatus>(v));
        panel->set_face_label(v, "label", "user");
        ASSERT_NO_FATAL_FAILURE(expectServed());
    }
}

// Panorama halves zoomed in past what the two pipelines share: giving the
// second pipeline its crop resets the main one to its widest view about the
// same centre, which is moved in so that the picture stays on the sensor.
TEST_F(CodecValues, AZoomResetNearTheEdgeKeepsTheCropOnTheSensor)
{
    for (char lens : {'L', 'R', 'C'}) {
        SCOPED_TRACE(lens);
        director::CameraTraits const& camera = config().getCameraById(lens);
        float const side = lens == 'R' ? 1.0f : -1.0f;
        Velka::Framing const narrow = framing(lens, camera.fixedAzimuth() + side * 0.4f * camera.fixedHfov(),
                                              camera.fixedElevation() + 5.0f, camera.fixedHfov() / 2.5f);
        panel->set_framing(Velka::CameraPipeline::main, narrow);
        ASSERT_NO_FATAL_FAILURE(run(45));
        panel->set_framing(Velka::CameraPipeline::second, narrow);
        ASSERT_NO_FATAL_FAILURE(run(45));
        panel->standby_on();
        ASSERT_NO_FATAL_FAILURE(run(5));
        panel->standby_off();
        ASSERT_NO_FATAL_FAILURE(run(45));
    }
}

// A codec that sends many framings at once that the pipeline cannot roll.
TEST_F(CodecValues, ABurstOfUnrollableFramingsIsServedInOrder)
{
    director::CameraTraits const& centre = config().getCameraById('C');
    for (int i = 0; i < 100; ++i)
        panel->set_framing(Velka::CameraPipeline::main, framing('C', centre.fixedAzimuth() + static_cast<float>(i % 7),
                                                                centre.fixedElevation(), 40.0f, 179.99f));
    ASSERT_NO_FATAL_FAILURE(run(45));
    // Shown with the largest roll the pipeline can give it, which is far
    // from a half turn.
    EXPECT_GT(board().pipeline(0).roll_degrees(), 0.0);
    EXPECT_LT(board().pipeline(0).roll_degrees(), 45.0);
    ASSERT_NO_FATAL_FAILURE(expectServed());
}

} // namespace
