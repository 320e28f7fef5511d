// A crop as the director asked for it and as the image pipeline is given it.
//
// The pipeline rolls a crop about a point that is not the crop's centre, so
// the centre it is given is shifted by a roll-dependent amount; the requested
// rectangle is kept beside the shifted one, because it is the one reported
// back.
#pragma once

#include "director/Config.h"
#include "director/Position.h"
#include "director/RotatedRectangle.h"

// The crop record of an image pipeline: centre, width (2 is the whole sensor
// width) and roll in degrees; the height follows from the output aspect.
struct fpga_crop {
    float x;
    float y;
    float width;
    float roll;
};

// Base part: the adjusted rectangle, what the pipeline is programmed with.
class AdjustedCrop : public director::RotatedRectangle {
public:
    explicit AdjustedCrop(director::RotatedRectangle const& requested);
    AdjustedCrop(fpga_crop const& crop, float aspect);
    ~AdjustedCrop() override = default;
    AdjustedCrop(AdjustedCrop const&) = default;
    AdjustedCrop& operator=(AdjustedCrop const&) = default;

    fpga_crop to_fpga_crop() const;
    director::RotatedRectangle unadjusted() const { return unadjusted_; }

    static director::RotatedRectangle adjust(director::RotatedRectangle const& r);
    static director::RotatedRectangle inverse_adjust(director::RotatedRectangle const& r);
    static director::RotatedRectangle convert_directly(fpga_crop const& crop, float aspect);

private:
    director::RotatedRectangle unadjusted_;
};

// How far the crop's lower corner (the right one for a positive angle) moves
// when the crop is rotated by -angle about its centre; zero for aspect 0.
director::Vector3d rollCenterAdjustment(float width, float aspect, float angle);

// The requested rectangle behind a pipeline's crop record; the camera at
// index `sensor` of the configuration gives the output aspect.
director::RotatedRectangle toRotatedRectangle(fpga_crop const& crop, int sensor, director::Config const& config);
