// Where the blocks of an image pipeline group and their registers lie.
#pragma once

// Slots of the 39-block group returned by get_ipp().
enum ipp_group_slot {
    IPP_CONTROL = 0,
    IPP_INPUT_WINDOW = 1,
    IPP_WEST = 2,  // first of the west half's ten blocks
    IPP_EAST = 12, // first of the east half's ten blocks
    IPP_DZOOM = 22,
    IPP_RAW_OUTPUT = 23,
    IPP_COLOUR_CORRECTION = 24,
    IPP_BLACK_LEVEL = 25,
    IPP_OUTPUT_STAGE1 = 26,
    IPP_OUTPUT_STAGE2 = 27,
    IPP_RTFILTER = 30,
    IPP_OUTPUT_STAGE3 = 31,
    IPP_DISPLAY_OVERLAY = 32,
    IPP_OVERLAY_READER = 33,
    IPP_ROLL = 34,
    IPP_SCALER = 35,
    IPP_FRAMEBUFFER = 36,
};

// Blocks of a half, from the half's first slot.
enum ipp_half_block {
    IPP_HALF_INPUT_STAGE = 0,
    IPP_HALF_DIGITAL_GAIN = 1,
    IPP_HALF_BILATERAL = 2,
    IPP_HALF_TEMPORAL = 3,
    IPP_HALF_NOISE_ESTIMATOR = 4,
    IPP_HALF_DEFPIX_CALIBRATION = 5,
    IPP_HALF_DEFPIX_CORRECTION = 6,
    IPP_HALF_CORRECTION_DATA = 7,
    IPP_HALF_TF_WRITER = 8,
    IPP_HALF_TF_READER = 9,
};

// Pipeline control.
#define IPP_CONTROL_STATUS 0x04
#define IPP_STATUS_SHREGS_DONE (1u << 1)
#define IPP_CONTROL_MODE 0x08
#define IPP_CONTROL_SHADOW 0x0C
#define IPP_SHADOW_ON (1u << 0)
#define IPP_SHADOW_UPDATE (1u << 1)
#define IPP_SHADOW_FREEZE_AND_UPDATE (1u << 2)
#define IPP_CONTROL_IPP2_DISABLE 0x10

// Input window.
#define IPP_INPUT_FIRST_COLUMN 0x0C
#define IPP_INPUT_LAST_COLUMN 0x10
#define IPP_INPUT_FIRST_ROW 0x14
#define IPP_INPUT_LAST_ROW 0x18

// Digital zoom (crop, scale and ramp).
#define DZOOM_CONTROL 0x00
#define DZOOM_AXES_RUN 0x2Eu
#define DZOOM_RAMP_RUN 0x0Eu
#define DZOOM_ENABLE (1u << 0)
#define DZOOM_ROLL_POSITIVE (1u << 4)
#define DZOOM_Z_TARGET 0x14
#define DZOOM_Z_STEP 0x18
#define DZOOM_Z_RAMP 0x1C
#define DZOOM_Z_CURRENT 0x20
#define DZOOM_X_TARGET 0x24
#define DZOOM_X_STEP 0x28
#define DZOOM_X_RAMP 0x2C
#define DZOOM_X_CURRENT 0x30
#define DZOOM_Y_TARGET 0x34
#define DZOOM_Y_STEP 0x38
#define DZOOM_Y_RAMP 0x3C
#define DZOOM_Y_CURRENT 0x40
#define DZOOM_ROLL_TANGENT 0x44
#define DZOOM_ROLL_ON 0x48
#define DZOOM_Z_TARGET2 0x4C

#define RAW_OUTPUT_ON 0x04
#define SCALER_ZOOM_CLASS 0x0C
#define ROLL_SINE 0x00
#define ROLL_UNIT 0x04
#define ROLL_NEGATIVE 0x08

// Framebuffer.
#define FB_CONTROL 0x00
#define FB_STATUS 0x04
#define FB_08 0x08
#define FB_BASE0 0x0C
#define FB_BASE1 0x10
#define FB_FRAME_COUNTER 0x18
#define FB_ACTIVE_HEIGHT 0x20
#define FB_ACTIVE_WIDTH 0x24
#define FB_ROLL_LINE_SHIFT 0x38
#define FB_LINE_PITCH 0x3C
#define FB_START_OFFSET 0x40

// Overlay.
#define OVERLAY_ENABLE (1u << 0)
#define OVERLAY_SHOWN (1u << 1)
#define OVERLAY_READER_ADDRESS 0x08

// Sensor-select block (register-block table slot 174).
#define SENSOR_SELECT_IPP0 0x00
#define SENSOR_SELECT_IPP1 0x04
#define SENSOR_SELECT_08 0x08
#define SENSOR_SELECT_0C 0x0C
#define SENSOR_SELECT_SUSPENDED 0x10

// Half blocks of the filters.
#define TFILTER_BYPASS (1u << 0)
#define TF_FRAME_ENABLE (1u << 0)
#define TF_FRAME_ADDRESS 0x08
#define TF_WRITER_CRC 0x18
#define TF_READER_CRC 0x10
