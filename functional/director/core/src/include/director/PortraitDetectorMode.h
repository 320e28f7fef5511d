// Whether faces are tested against the stored portraits, the pictures on the
// walls that must not be framed as people.
#pragma once

enum PortraitDetectorMode : int {
    PortraitDetectionOn = 0,
    // Every other value also switches detection off.
    PortraitDetectionOff = 1,
};
