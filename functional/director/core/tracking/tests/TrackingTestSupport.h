// Detections, audio and a log for the tracking tests.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "director/Logger.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/Trigonometry.h"

namespace director::testing {

// A face seen at the room position, with its pixel box derived from the
// position so that a moved face has a new fingerprint.
inline ObjectDetectionGlobal face(int id, float azimuth, float elevation, float distance, unsigned confidence = 900,
                                  int pose = 0)
{
    PixelPosition const pixel(static_cast<int>(2000 - azimuth * 40), static_cast<int>(1400 - elevation * 40));
    ObjectDetection const d(ObjectDetection::Face, id, pixel, 100, pose, confidence, 0);
    return ObjectDetectionGlobal(StandardCoordinate(azimuth, elevation, distance),
                                 detail::calcFaceAngularWidth(distance), d, 'W');
}

struct RecordingLogger : Logger {
    mutable std::vector<std::string> lines;

    void record(char const* level, std::string_view format, fmt::format_args args) const
    {
        lines.push_back(std::string(level) + fmt::vformat(format, args));
    }
    void print_error(std::string_view f, fmt::format_args&& a) const override { record("E:", f, a); }
    void print_info(std::string_view f, fmt::format_args&& a) const override { record("I:", f, a); }
    void print_debug(std::string_view f, fmt::format_args&& a) const override { record("D:", f, a); }
    void print_internal(std::string_view f, fmt::format_args&& a) const override { record("X:", f, a); }
};

} // namespace director::testing
