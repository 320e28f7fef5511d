#include "camcore/LensGeometry.h"

#include <cmath>
#include <cstdlib>
#include <limits>

std::map<char, int> invalidVWinPos()
{
    return {{'C', -1}, {'L', -1}, {'R', -1}, {'W', -1}};
}

int sensorForLens(char lens)
{
    switch (lens) {
    case 'W': return 0;
    case 'R': return 1;
    case 'C': return 2;
    case 'L': return 3;
    default: std::abort();
    }
}

char lensForSensor(int sensor)
{
    static constexpr char lenses[] = {'W', 'R', 'C', 'L'};
    if (sensor < 0 || sensor > 3)
        std::abort();
    return lenses[sensor];
}

int saturatingInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

float sensorLineToCropPos(int line, float aspect, int height)
{
    return static_cast<float>(2LL * line - height) * (1.0f / aspect) / static_cast<float>(height);
}

int centralLineOnActiveSensorArea(int vWinPos)
{
    return saturatingInt(2.0 * vWinPos + 1458.0);
}

float offsetActiveSensorArea(char lens, director::CameraTraits const& camera, int vWinPos)
{
    if (lens == 'W')
        return 0.0f;
    return sensorLineToCropPos(centralLineOnActiveSensorArea(vWinPos), camera.sensorAspectRatio(),
                               camera.yResolution());
}

director::PixelPosition convertToGridPosition(char lens, director::CameraTraits const& camera,
                                              director::SensorPosition position, int rows, int cols, int vWinPos)
{
    const float fcols = static_cast<float>(cols);
    const float offset = offsetActiveSensorArea(lens, camera, vWinPos);
    const int column = saturatingInt((fcols + fcols * position.x) * 0.5f);
    const int row = saturatingInt((static_cast<float>(rows) + (position.y - offset) * fcols) * 0.5f);
    return {column, row};
}

director::PixelPosition clamp(director::PixelPosition cell, int rows, int cols)
{
    if (cell.x < 0)
        cell.x = 0;
    if (cell.x > cols - 1)
        cell.x = cols - 1;
    if (cell.y < 0)
        cell.y = 0;
    if (cell.y > rows - 1)
        cell.y = rows - 1;
    return cell;
}

grid_section convertPositionToGridSection(director::PixelPosition topLeft, director::PixelPosition bottomRight)
{
    return {topLeft.x, topLeft.y, bottomRight.x - topLeft.x + 1, bottomRight.y - topLeft.y + 1};
}

grid_section convertToGridSection(director::CameraTraits const& camera, director::SensorArea const& area, int vWinPos)
{
    constexpr int rows = 45;
    constexpr int cols = 78;
    const char lens = camera.cameraId();
    const director::PixelPosition topLeft =
        clamp(convertToGridPosition(lens, camera, {area.left(), area.top()}, rows, cols, vWinPos), rows, cols);
    const director::PixelPosition bottomRight =
        clamp(convertToGridPosition(lens, camera, {area.right(), area.bottom()}, rows, cols, vWinPos), rows, cols);
    return convertPositionToGridSection(topLeft, bottomRight);
}
