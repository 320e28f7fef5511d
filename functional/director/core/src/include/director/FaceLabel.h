// The name label of a face, as the codec delivers it.
#pragma once

#include <string>

namespace director {

struct FaceLabel {
    int faceId = 0;
    std::string userId;
    std::string label;
    // Shown below the label when not empty.
    std::string secondLine;
};

} // namespace director
