#include <algorithm>
#include <cmath>

#include "DiagnosticsDrawing.h"
#include "camcore/KorvaneDiagnostics.h"
#include "director/Trigonometry.h"

namespace diagnostics_drawing {

std::optional<overlay::Point> to_point(float x, float y)
{
    if (std::isnan(x) || std::isnan(y))
        return std::nullopt;
    // toPixelPosition saturates at the ends of int; the tighter limit keeps
    // outlines to far corners short to walk.
    const director::PixelPosition p = director::SensorPosition(x, y).toPixelPosition(1919, 1080);
    return overlay::Point(std::clamp(p.x, -PIXEL_LIMIT, PIXEL_LIMIT), std::clamp(p.y, -PIXEL_LIMIT, PIXEL_LIMIT));
}

unsigned confidence_color(float value, float low, float high)
{
    if (std::isnan(value) || value <= low)
        return overlay::rgb(255, 0, 0, 255);
    if (value <= high)
        return overlay::rgb(255, 255, 0, 255);
    return overlay::rgb(0, 255, 0, 255);
}

unsigned colorForLens(char id)
{
    switch (id) {
    case 'C': return overlay::rgb(0, 255, 255, 255);
    case 'L': return overlay::rgb(255, 255, 0, 255);
    case 'R': return overlay::rgb(224, 17, 95, 255);
    case 'W': return overlay::rgb(255, 255, 255, 255);
    default: return overlay::rgb(0, 0, 0, 255);
    }
}

const char* lensName(char id)
{
    switch (id) {
    case 'C': return "Center";
    case 'L': return "Left";
    case 'R': return "Right";
    case 'W': return "Wide";
    default: return "???";
    }
}

void add_text_at(overlay::Layer& layer, float x, float y, std::string const& text)
{
    const std::optional<overlay::Point> at = to_point(x, y);
    if (!at)
        return;
    layer.add(new overlay::Text(*at, text, overlay::rgb(64, 64, 64, 255), overlay::rgb(255, 255, 255, 200), 24, 0));
}

overlay::Polygon* to_polygon(CornerList const& corners, director::CameraTraits const& from,
                             director::CameraTraits const& to, unsigned colour)
{
    std::vector<overlay::Point> points;
    points.reserve(corners.size());
    const bool same = from.cameraId() == to.cameraId();
    for (auto const& [position, distance] : corners) {
        director::SensorPosition on_shown = position;
        if (!same)
            on_shown = position.toCameraCoordinate(from, distance).toStandardCoordinate(from).toSensorPosition(to);
        const std::optional<overlay::Point> point = to_point(on_shown);
        if (!point)
            return nullptr;
        points.push_back(*point);
    }
    return new overlay::Polygon(std::move(points), colour);
}

overlay::Polygon* shrink(overlay::Polygon const& polygon, unsigned colour, int n)
{
    const std::vector<overlay::Point>& corners = polygon.get_corners();
    if (corners.empty())
        return new overlay::Polygon({}, colour);
    long sum_x = 0;
    long sum_y = 0;
    for (const overlay::Point& p : corners) {
        sum_x += p.x;
        sum_y += p.y;
    }
    const long count = static_cast<long>(corners.size());
    const long cx = sum_x / count;
    const long cy = sum_y / count;
    auto towards = [n](int v, long centre) { return v < centre ? v + n : v > centre ? v - n : v; };
    std::vector<overlay::Point> moved;
    moved.reserve(corners.size());
    for (const overlay::Point& p : corners)
        moved.emplace_back(towards(p.x, cx), towards(p.y, cy));
    return new overlay::Polygon(std::move(moved), colour);
}

} // namespace diagnostics_drawing

using namespace diagnostics_drawing;

namespace {

// Adds the shape when there is one.
void add(overlay::Layer& layer, overlay::Shape* shape)
{
    if (shape)
        layer.add(shape);
}

void draw_crop(overlay::Layer& layer, director::RotatedRectangle const& crop, director::CameraTraits const& camera,
               director::CameraTraits const& shown)
{
    const CornerList corners{{crop.topLeft(), default_distance},
                             {crop.topRight(), default_distance},
                             {crop.bottomRight(), default_distance},
                             {crop.bottomLeft(), default_distance}};
    overlay::Polygon* outline = to_polygon(corners, camera, shown, overlay::rgb(0, 0, 0, 255));
    if (!outline)
        return;
    layer.add(outline);
    const unsigned lens = colorForLens(camera.cameraId());
    // Black, lens colour, white, lens colour, black: visible on any picture.
    const unsigned band[] = {lens, overlay::rgb(255, 255, 255, 255), lens, overlay::rgb(0, 0, 0, 255)};
    for (unsigned colour : band) {
        outline = shrink(*outline, colour, 1);
        layer.add(outline);
    }
}

CornerList square(float x, float y, float h, float distance)
{
    return {
        {{x - h, y - h}, distance}, {{x + h, y - h}, distance}, {{x + h, y + h}, distance}, {{x - h, y + h}, distance}};
}

} // namespace

director::CameraTraits const* KorvaneDiagnostics::findCamera(char id) const
{
    for (std::size_t i = 0; i < config_.getCameraCount(); ++i)
        if (config_.getCameraByIndex(i).cameraId() == id)
            return &config_.getCameraByIndex(i);
    return nullptr;
}

void KorvaneDiagnostics::visualizeCrop(director::CameraTraits const& framed, director::CameraTraits const& shown)
{
    draw_crop(layer_, crop_, framed, shown);
    director::CameraTraits const* second = findCamera(framed.cameraId() == 'L' ? 'R' : 'L');
    if (second_crop_.isValid() && second) {
        draw_crop(layer_, second_crop_, *second, shown);
        add_text(layer_, -0.95f, -0.48f, "Lenses: {} + {}", lensName(framed.cameraId()), lensName(second->cameraId()));
    } else {
        add_text(layer_, -0.95f, -0.48f, "Lens: {}", lensName(framed.cameraId()));
    }
    if (shown.cameraId() != 'W')
        add_text(layer_, -0.743f, -0.48f, "Displayed: {}", lensName(shown.cameraId()));
}

void KorvaneDiagnostics::visualizeFaces(director::CameraTraits const& primary, director::CameraTraits const& shown)
{
    director::SensorPosition speaker;
    for (director::RegionOfInterest const& person : people_)
        if (person.isSpeaking() && person.isFaceVisible())
            speaker = person.toSensorArea(primary).center();
    for (director::ObjectDetectionGlobal const& face : faces_) {
        director::ObjectDetection const& source = face.getDetection();
        unsigned colour = confidence_color(static_cast<float>(source.getScore()), 500.0f, 550.0f);
        if (isPortrait(face))
            colour = overlay::rgb(150, 150, 150, 255);
        const director::SensorPosition centre = face.getPosition().toSensorPosition(primary);
        const float x = centre.x;
        const float y = centre.y;
        const float h = static_cast<float>(source.getWidth()) / static_cast<float>(primary.xResolution());
        overlay::Polygon* outline = to_polygon(square(x, y, h, face.getPosition().distance()), primary, shown, colour);
        if (!outline)
            continue;
        layer_.add(outline);
        if (speaker.isValid() && x - h < speaker.x && speaker.x < x + h && y - h < speaker.y && speaker.y < y + h)
            layer_.add(shrink(*outline, colour, 6));
        for (director::RegionOfInterest const& person : people_)
            if (person.isFaceVisible() && person.getFaceId() == source.getId())
                visualizeFaceRecStatus(x - h, y + h, person.getFaceRecStatus(), person.getLabel());
    }
}

void KorvaneDiagnostics::visualizeBodies(director::CameraTraits const& primary, director::CameraTraits const& shown)
{
    for (director::ObjectDetectionGlobal const& body : bodies_) {
        const director::SensorPosition centre = body.getPosition().toSensorPosition(primary);
        const float h = static_cast<float>(body.getDetection().getWidth()) / static_cast<float>(primary.xResolution());
        add(layer_, to_polygon(square(centre.x, centre.y, h, body.getPosition().distance()), primary, shown,
                               overlay::rgb(64, 64, 255, 255)));
    }
}

void KorvaneDiagnostics::visualizeFaceRecStatus(float x, float y, director::FaceRecognitionStatus status,
                                                std::string const& label)
{
    std::string text;
    switch (status) {
    case director::QuerySent: text = "query sent"; break;
    case director::NeedMoreData: text = "need more data"; break;
    case director::ReRecognize: text = "re-recognize"; break;
    case director::NoMatch: text = "no match"; break;
    case director::Match: text = "match: " + label; break;
    case director::RecognitionError: text = "error"; break;
    case director::Pending: text = "pending"; break;
    default: return;
    }
    std::optional<overlay::Point> at = to_point(x, y);
    if (!at)
        return;
    at->y += 5;
    layer_.add(new overlay::Text(*at, text, overlay::rgb(64, 64, 64, 255), overlay::rgb(255, 255, 255, 200), 12, 0));
}

void KorvaneDiagnostics::visualizeRois(director::CameraTraits const& shown)
{
    for (director::RegionOfInterest const& person : people_) {
        const director::SensorArea area = person.toSensorArea(shown);
        const CornerList corners{{{area.left(), area.top()}, default_distance},
                                 {{area.right(), area.top()}, default_distance},
                                 {{area.right(), area.bottom()}, default_distance},
                                 {{area.left(), area.bottom()}, default_distance}};
        const unsigned colour = person.isFaceVisible() ? overlay::rgb(0, 255, 0, 255) : overlay::rgb(255, 255, 0, 255);
        overlay::Polygon* outline = to_polygon(corners, shown, shown, colour);
        if (!outline)
            continue;
        layer_.add(outline);
        if (person.isSpeaking()) {
            layer_.add(shrink(*outline, colour, 6));
            if (!person.getLabel().empty())
                add_text(layer_, -0.95f, -0.36f, "Speaker: {}", person.getLabel());
        }
        visualizeFaceRecStatus(area.left(), area.bottom(), person.getFaceRecStatus(), person.getLabel());
    }
    if (mode_ == Tracking && faces_.size() == 1)
        add_text(layer_, -0.95f, -0.44f, "Face distance: {:.2f}", faces_.front().getPosition().distance());
}

void KorvaneDiagnostics::visualizeTeleCover(director::CameraTraits const& shown)
{
    if (shown.cameraId() != 'W')
        return;
    for (std::size_t i = 0; i < config_.getCameraCount(); ++i) {
        director::CameraTraits const& camera = config_.getCameraByIndex(i);
        if (camera.cameraId() == 'W')
            continue;
        const float bottom = 1.0f / camera.sensorAspectRatio();
        const CornerList corners{{{-1.0f, -bottom}, default_distance},
                                 {{1.0f, -bottom}, default_distance},
                                 {{1.0f, bottom}, default_distance},
                                 {{-1.0f, bottom}, default_distance}};
        add(layer_, to_polygon(corners, camera, shown, overlay::rgb(128, 128, 196, 255)));
    }
}

void KorvaneDiagnostics::visualizeMotion()
{
    if (!motion_display_)
        return;
    const std::size_t cols = motion_.get_width();
    const std::size_t rows = motion_.get_height();
    if (cols == 0 || rows == 0)
        return;
    const unsigned colour = motion_.is_valid() ? overlay::rgb(0, 0, 255, 64) : overlay::rgb(255, 0, 0, 64);
    const unsigned width = static_cast<unsigned>(overlay::AREA_WIDTH / cols);
    const unsigned height = static_cast<unsigned>(overlay::AREA_HEIGHT / rows);
    for (std::size_t col = 0; col < cols; ++col)
        for (std::size_t row = 0; row < rows; ++row)
            if (motion_.get_cell(col, row))
                layer_.add(new overlay::Rectangle(static_cast<int>(col * overlay::AREA_WIDTH / cols),
                                                  static_cast<int>(row * overlay::AREA_HEIGHT / rows),
                                                  static_cast<int>(width), static_cast<int>(height), colour, 0));
}

void KorvaneDiagnostics::visualizeAudio(director::CameraTraits const& primary, director::CameraTraits const& shown)
{
    director::AudioPositionEstimate const& audio = audio_position_;
    if (std::isnan(audio.azimuth()) || std::isnan(audio.elevation()) || std::isnan(audio.distance()) ||
        !(audio.quality() > 0.05f))
        return;
    const float distance = audio.distance();
    const float w = audio.toCrop(director::detail::calcFaceAngularWidth(distance) * 0.5f, primary).width();
    const director::SensorPosition centre = audio.toSensorPosition(primary);
    const float x = centre.x;
    const float y = centre.y;
    const unsigned colour = confidence_color(audio.quality(), 0.075f, 0.15f);
    const CornerList bar{{{x - w / 2, y - w / 10}, distance},
                         {{x + w / 2, y - w / 10}, distance},
                         {{x + w / 2, y + w / 10}, distance},
                         {{x - w / 2, y + w / 10}, distance}};
    const CornerList dot{{{x - w / 20, y - w / 20}, distance},
                         {{x + w / 20, y - w / 20}, distance},
                         {{x + w / 20, y + w / 20}, distance},
                         {{x - w / 20, y + w / 20}, distance}};
    add(layer_, to_polygon(bar, primary, shown, colour));
    add(layer_, to_polygon(dot, primary, shown, colour));
}

void KorvaneDiagnostics::visualizeCalibrationPattern(director::CameraTraits const& shown)
{
    // A flat target 1.8 m in front of the camera.
    auto place = [&shown](director::SphericalCoordinate const& s) {
        return director::StandardCoordinate(s.azimuth(), s.elevation(), s.distance()).toSensorPosition(shown);
    };
    auto segment = [&](director::SensorPosition a, director::SensorPosition b, unsigned colour) {
        add(layer_, to_polygon({{a, default_distance}, {b, default_distance}}, shown, shown, colour));
    };
    for (float y : {-0.6f, -0.3f, 0.3f, 0.6f}) {
        float x = -1.6f;
        for (int dash = 0; dash < 16; ++dash) {
            const director::SensorPosition a = place(director::Vector3d(x, y, 1.8f).toSpherical());
            x += 0.1f;
            const director::SensorPosition b = place(director::Vector3d(x, y, 1.8f).toSpherical());
            x += 0.1f;
            segment(a, b, overlay::rgb(255, 190, 190, 255));
        }
    }
    const float crosses[][3] = {{0, 0, 1.8f},      {-5, 0, 1.807f},   {-20, 0, 1.916f},
                                {5, 0, 1.807f},    {20, 0, 1.916f},   {-20, -10, 1.946f},
                                {20, -10, 1.946f}, {-20, 10, 1.946f}, {20, 10, 1.946f}};
    const unsigned white = overlay::rgb(255, 255, 255, 255);
    for (auto const& c : crosses) {
        const director::SensorPosition p = director::StandardCoordinate(c[0], c[1], c[2]).toSensorPosition(shown);
        segment({p.x - 0.025f, p.y}, {p.x + 0.025f, p.y}, white);
        segment({p.x, p.y - 0.025f}, {p.x, p.y + 0.025f}, white);
    }
}
