// The layout constants of name labels, in the output picture's normalised
// frame (x from -1 to 1 across the crop, y on the same scale downwards).
#pragma once

namespace director {

struct NameLabelConfig {
    NameLabelConfig() = default;
    NameLabelConfig(float labelTop, float charWidth, float lineHeight, float rowTolerance, float horizontalMargin,
                    float verticalTextOffset)
        : labelTop(labelTop), charWidth(charWidth), lineHeight(lineHeight), rowTolerance(rowTolerance),
          horizontalMargin(horizontalMargin), verticalTextOffset(verticalTextOffset)
    {
    }

    // The top edge of every label before it is moved up out of the way.
    float labelTop = 0.0f;
    float charWidth = 0.0f;
    // Of a one-line label.
    float lineHeight = 0.0f;
    // Regions whose centres are closer than this in y lie in one row.
    float rowTolerance = 0.0f;
    // Left and right of the text; also the text's x offset inside the label.
    float horizontalMargin = 0.0f;
    // The text's y offset inside the label.
    float verticalTextOffset = 0.0f;
};

} // namespace director
