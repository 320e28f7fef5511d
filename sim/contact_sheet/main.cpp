// contact-sheet: the pictures of a camera run side by side, small, each with
// its time underneath, in one PNG.
//
//     contact-sheet OUTPUT.png PICTURE.png...
//
// A picture's time comes from its file name, which starts with the
// scenario seconds ("0012.3s..."); a picture taken at a framing change
// ("...-framing.png") gets a yellow frame, the others a grey one. Pictures
// are placed in the order given, four to a row.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmdline/cmdline.h"

namespace {

constexpr int THUMB_WIDTH = 384;
constexpr int THUMB_HEIGHT = 216;
constexpr int COLUMNS = 4;
constexpr int BORDER = 4;
constexpr int LABEL_HEIGHT = 28;
constexpr int GLYPH_SCALE = 3;
// Cells are 384 + 2 * 4 = 392 wide and 216 + 2 * 4 + 28 = 252 high; the test beside this program
// relies on both numbers.
constexpr int CELL_WIDTH = THUMB_WIDTH + 2 * BORDER;
constexpr int CELL_HEIGHT = THUMB_HEIGHT + 2 * BORDER + LABEL_HEIGHT;

// Three bytes a pixel, rows from the top without padding. at does not check its arguments, so
// callers must stay inside the picture.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    unsigned char* at(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// A 3 x 5 pixel font for the labels: digits, '.', ' ' and 's'; a row per
// line, the top bit of three the left pixel.
const unsigned char* glyph(char c)
{
    // The digit 1 is {2, 6, 2, 2, 7}: in bits 010, 110, 010, 010, 111, a stem with a flag and a
    // foot.
    static const unsigned char digits[10][5] = {
        {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
        {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
    };
    static const unsigned char dot[5] = {0, 0, 0, 0, 2};
    static const unsigned char ess[5] = {3, 4, 2, 1, 6};
    static const unsigned char blank[5] = {0, 0, 0, 0, 0};
    if (c >= '0' && c <= '9')
        return digits[c - '0'];
    if (c == '.')
        return dot;
    if (c == 's')
        return ess;
    return blank;
}

void draw_text(Image& sheet, int x, int y, const std::string& text)
{
    for (char c : text) {
        const unsigned char* rows = glyph(c);
        // 4 >> column tests the bits 4, 2 and 1, from left to right. Each set bit becomes a white
        // square of GLYPH_SCALE pixels a side.
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 3; ++column)
                if (rows[row] & (4 >> column))
                    for (int dy = 0; dy < GLYPH_SCALE; ++dy)
                        for (int dx = 0; dx < GLYPH_SCALE; ++dx) {
                            const int px = x + column * GLYPH_SCALE + dx, py = y + row * GLYPH_SCALE + dy;
                            // Clips at the right and bottom edges alone, so x and y must not be
                            // negative.
                            if (px < sheet.width && py < sheet.height)
                                std::memset(sheet.at(px, py), 255, 3);
                        }
        // Three columns and an empty one: 12 pixels a character, so "12.3 s" takes 72.
        x += 4 * GLYPH_SCALE;
    }
}

bool read_png(const char* path, Image& image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path)) {
        std::fprintf(stderr, "contact-sheet: %s: %s\n", path, png.message);
        return false;
    }
    // libpng converts whatever the file holds, grey or palette included, to this format.
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    // The zeros matter: with no background given, libpng blends transparent pixels onto what the
    // buffer holds, here black.
    image.rgb.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "contact-sheet: %s: %s\n", path, png.message);
        png_image_free(&png);
        return false;
    }
    return image.width > 0 && image.height > 0;
}

// The picture shrunk into the cell at (x, y) by averaging the source pixels
// each thumbnail pixel covers.
void place(Image& sheet, const Image& picture, int x, int y)
{
    for (int ty = 0; ty < THUMB_HEIGHT; ++ty) {
        // Width and height are scaled apart, so a picture of another shape is stretched to fill
        // the cell. From 1080 rows, thumbnail row 1 averages source rows 5 to 9.
        const int y0 = ty * picture.height / THUMB_HEIGHT;
        // A picture smaller than the thumbnail would give empty ranges: with 100 rows, row 0 runs
        // from 0 to 100 / 216 = 0. Taking at least one source pixel repeats pixels instead and
        // keeps count from being zero in the division below.
        const int y1 = std::max(y0 + 1, (ty + 1) * picture.height / THUMB_HEIGHT);
        for (int tx = 0; tx < THUMB_WIDTH; ++tx) {
            const int x0 = tx * picture.width / THUMB_WIDTH;
            const int x1 = std::max(x0 + 1, (tx + 1) * picture.width / THUMB_WIDTH);
            unsigned sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += picture.rgb[(static_cast<size_t>(sy) * picture.width + sx) * 3 + c];
            const unsigned count = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            unsigned char* out = sheet.at(x + tx, y + ty);
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<unsigned char>(sum[c] / count);
        }
    }
}

// "0012.3s-framing.png" reads "12.3 s".
std::string label(const std::string& path)
{
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // path.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    char* end = nullptr;
    const double seconds = std::strtod(name.c_str(), &end);
    // A name that does not start with a number followed at once by 's' gets an empty label, and
    // nothing is drawn under its picture.
    if (end == name.c_str() || *end != 's')
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

bool framing(const std::string& path)
{
    return path.find("-framing.png") != std::string::npos;
}

} // namespace

int main(int argc, char** argv)
{
    static const char usage[] = "usage: contact-sheet OUTPUT.png PICTURE.png...\n";
    // A result of 0 or more is the exit status to end with; a negative one means carry on.
    if (const int status = cmdline_check(argc, argv, usage, nullptr, 0); status >= 0)
        return status;
    // At least one picture is required, so the sheet below is never without a cell.
    if (argc < 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    const int count = argc - 2;
    Image sheet;
    sheet.width = CELL_WIDTH * std::min(count, COLUMNS);
    // Rounds the rows up: five pictures need (5 + 3) / 4 = 2 rows, a sheet of 1568 x 504.
    sheet.height = CELL_HEIGHT * ((count + COLUMNS - 1) / COLUMNS);
    // Black, which is what the label strips and the unused cells of the last row keep.
    sheet.rgb.assign(static_cast<size_t>(sheet.width) * sheet.height * 3, 0);
    int status = 0;
    for (int i = 0; i < count; ++i) {
        const std::string path = argv[i + 2];
        const int x = (i % COLUMNS) * CELL_WIDTH, y = (i / COLUMNS) * CELL_HEIGHT;
        const unsigned char frame[3] = {static_cast<unsigned char>(framing(path) ? 230 : 90),
                                        static_cast<unsigned char>(framing(path) ? 200 : 90),
                                        static_cast<unsigned char>(framing(path) ? 0 : 90)};
        // Fills the picture's whole area, not just its edge; place then covers the middle. A
        // picture that cannot be read therefore shows as a plain block in the frame colour, and
        // the run goes on but ends with status 1.
        for (int dy = 0; dy < THUMB_HEIGHT + 2 * BORDER; ++dy)
            for (int dx = 0; dx < CELL_WIDTH; ++dx)
                std::memcpy(sheet.at(x + dx, y + dy), frame, 3);
        Image picture;
        if (read_png(path.c_str(), picture))
            place(sheet, picture, x + BORDER, y + BORDER);
        else
            status = 1;
        // Centres the 15 pixel high text in its strip: (28 - 15) / 2 = 6 pixels below the frame,
        // at y + 230.
        draw_text(sheet, x + BORDER, y + THUMB_HEIGHT + 2 * BORDER + (LABEL_HEIGHT - 5 * GLYPH_SCALE) / 2, label(path));
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(sheet.width);
    png.height = static_cast<png_uint_32>(sheet.height);
    png.format = PNG_FORMAT_RGB;
    // Written beside the output and renamed, so that no half sheet is seen.
    const std::string temporary = std::string(argv[1]) + ".tmp";
    if (!png_image_write_to_file(&png, temporary.c_str(), 0, sheet.rgb.data(), 0, nullptr) ||
        std::rename(temporary.c_str(), argv[1]) != 0) {
        // An empty png.message means the PNG was written and the rename failed, so errno holds the
        // reason.
        std::fprintf(stderr, "contact-sheet: %s: %s\n", argv[1], png.message[0] ? png.message : std::strerror(errno));
        std::remove(temporary.c_str());
        return 1;
    }
    return status;
}
