// The drawing model of the diagnostics overlay: shapes collected in layers
// that an overlay paints, in creation order, over the video.
//
// Pixels are 32-bit words with red in bits 0-7, green 8-15, blue 16-23 and
// alpha 24-31. The drawing area is 1920 x 1080 pixels with rows 1924 words
// apart; every shape clips each pixel on its own, so no shape writes outside
// it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KorvaneOverlay;

namespace overlay {

constexpr int AREA_WIDTH = 1920;
constexpr int AREA_HEIGHT = 1080;
constexpr int AREA_STRIDE = 1924;

constexpr unsigned rgb(unsigned r, unsigned g, unsigned b, unsigned a)
{
    return a << 24 | b << 16 | g << 8 | r;
}

struct Point {
    Point() = default;
    Point(int x, int y) : x(x), y(y) {}
    int x = 0;
    int y = 0;
};

// 0 fills a rectangle; anything else draws its one-pixel outline.
using Style = int;

// Carried along with name labels; no shape reads it.
struct TextStyle {
    TextStyle() = default;
    TextStyle(unsigned colour, unsigned background, unsigned size, unsigned radius)
        : colour(colour), background(background), size(size), radius(radius)
    {
    }
    unsigned colour = 0;
    unsigned background = 0;
    unsigned size = 0;
    unsigned radius = 0;
};

class Shape {
public:
    virtual ~Shape() = default;
    virtual Shape* clone() const = 0;
    virtual void draw(uint32_t* area) const = 0;
};

class Rectangle : public Shape {
public:
    Rectangle(int x, int y, int width, int height, unsigned colour, Style style);
    Shape* clone() const override { return new Rectangle(*this); }
    void draw(uint32_t* area) const override;

private:
    int x_;
    int y_;
    int width_;
    int height_;
    unsigned colour_;
    Style style_;
};

// A closed one-pixel outline through the corners.
class Polygon : public Shape {
public:
    Polygon(std::vector<Point> corners, unsigned colour);
    Shape* clone() const override { return new Polygon(*this); }
    void draw(uint32_t* area) const override;
    const std::vector<Point>& get_corners() const { return corners_; }
    unsigned colour() const { return colour_; }

private:
    std::vector<Point> corners_;
    unsigned colour_;
};

// UTF-8 text in the camera's font, `size` pixels high, on an optional box
// (background 0: none) with corners rounded by `radius`.
class Text : public Shape {
public:
    Text(Point position, const std::string& text, unsigned colour, unsigned background, unsigned size, unsigned radius);
    Shape* clone() const override { return new Text(*this); }
    void draw(uint32_t* area) const override;
    const std::string& getText() const { return text_; }
    Point position() const { return position_; }
    unsigned width() const { return width_; }
    unsigned height() const { return height_; }

    static void draw_text(uint32_t* area, Point position, const std::string& text, unsigned colour, unsigned background,
                          unsigned size);

private:
    Point position_;
    std::string text_;
    unsigned colour_;
    unsigned background_;
    unsigned size_;
    unsigned width_;
    unsigned height_;
    unsigned radius_;
};

// Shapes drawn together; the layer owns them.
class Layer {
public:
    explicit Layer(KorvaneOverlay& overlay) : overlay_(overlay) {}
    ~Layer() { clear(); }
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    void add(Shape* shape) { shapes_.push_back(shape); }
    // The screen keeps its picture until the next repaint.
    void clear();
    // Redraws the whole overlay, every layer.
    void repaint();
    const std::vector<Shape*>& getShapes() const { return shapes_; }

private:
    KorvaneOverlay& overlay_;
    std::vector<Shape*> shapes_;
};

} // namespace overlay

class KorvaneOverlay {
public:
    virtual ~KorvaneOverlay() = default;
    virtual void update() = 0;
    virtual void clear() = 0;
};
