#include "camcore/AdjustedCrop.h"

namespace {

director::RotatedRectangle shifted(director::RotatedRectangle const& r, float sign)
{
    const director::Vector3d d = rollCenterAdjustment(r.width(), r.aspect(), r.angle());
    const director::SensorPosition c = r.center();
    const director::SensorPosition p{c.x + sign * d.x(), c.y + sign * d.y()};
    return {director::Crop(p, r.width(), r.unrotated().height()), p, r.angle()};
}

} // namespace

director::Vector3d rollCenterAdjustment(float width, float aspect, float angle)
{
    if (aspect == 0.0f)
        return {0.0f, 0.0f, 0.0f};
    const director::Vector3d corner(angle > 0.0f ? width / 2 : -width / 2, (width / aspect) / 2, 0.0f);
    director::Vector3d rotated = corner;
    rotated.rotate(0.0f, 0.0f, -angle);
    return rotated - corner;
}

AdjustedCrop::AdjustedCrop(director::RotatedRectangle const& requested)
    : director::RotatedRectangle(adjust(requested)), unadjusted_(requested)
{
}

AdjustedCrop::AdjustedCrop(fpga_crop const& crop, float aspect)
    : director::RotatedRectangle(convert_directly(crop, aspect)), unadjusted_(inverse_adjust(*this))
{
}

fpga_crop AdjustedCrop::to_fpga_crop() const
{
    const director::SensorPosition c = center();
    return {c.x, c.y, width(), angle()};
}

director::RotatedRectangle AdjustedCrop::adjust(director::RotatedRectangle const& r)
{
    return shifted(r, 1.0f);
}

director::RotatedRectangle AdjustedCrop::inverse_adjust(director::RotatedRectangle const& r)
{
    return shifted(r, -1.0f);
}

director::RotatedRectangle AdjustedCrop::convert_directly(fpga_crop const& crop, float aspect)
{
    const director::SensorPosition p{crop.x, crop.y};
    return {director::Crop(p, crop.width, crop.width / aspect), p, crop.roll};
}

director::RotatedRectangle toRotatedRectangle(fpga_crop const& crop, int sensor, director::Config const& config)
{
    return AdjustedCrop(crop, config.getCameraByIndex(static_cast<std::size_t>(sensor)).outputAspectRatio())
        .unadjusted();
}
