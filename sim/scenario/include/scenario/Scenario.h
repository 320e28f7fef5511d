// A meeting as a scenario file describes it: the room, the people with where
// they sit or walk and when they are there, and when each of them talks.
//
// The file is text, one statement a line; '#' starts a comment and
// indentation means nothing. Lengths are metres, times seconds from the start.
//
//   room <width> <depth> <camera height>   before the first person; 100 m at most
//   duration <seconds>                     required; a day at most
//   face_noise <degrees>                   jitter of each detected face
//   face_miss <share>                      faces the detector loses, 0..1
//   audio_noise <degrees>                  jitter of each sound-source estimate
//   audio_miss <share>                     estimates that never arrive, 0..1
//   motion_noise <share>                   motion cells set by sensor noise, 0..1
//   person <name>                          the statements below describe this person; 99 at most
//     seat <x> <y> <face height>           where the person stays
//     at <time> <x> <y> <face height>      a point of a path; walked in straight lines
//     enter <time> / leave <time>          comes in, goes out (alternating)
//     talk <from> <to>                     talks in this span
//
// The camera sits at the middle of the front wall: x grows to the right as the
// camera looks, y away from the camera into the room, heights from the floor.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace director {
class StandardCoordinate;
}

namespace scenario {

class ScenarioError : public std::runtime_error {
public:
    // Reads "<source>:<line>: <message>".
    ScenarioError(std::string const& source, int line, std::string const& message);
    int line() const { return line_; }

private:
    int line_;
};

struct Point {
    double x = 0;
    double y = 0;
    double height = 0;
};

struct Waypoint {
    double time = 0;
    Point at;
};

// From `from` up to, not including, `to`.
struct Span {
    double from = 0;
    double to = 0;
    bool contains(double t) const { return t >= from && t < to; }
};

struct Room {
    double width = 6;
    double depth = 8;
    double cameraHeight = 1.2;
};

struct Noise {
    double faceJitter = 0.2;
    double faceMiss = 0.05;
    double audioJitter = 2.0;
    double audioMiss = 0.1;
    double motionCells = 0.002;
};

struct Person {
    std::string name;
    // Never empty once parsed, in increasing time.
    std::vector<Waypoint> path;
    std::vector<Span> present;
    std::vector<Span> talks;

    Point positionAt(double t) const;
    // Metres per second along the path at t.
    double speedAt(double t) const;
    bool presentAt(double t) const;
    bool talkingAt(double t) const;
    // The index of the presence span holding t; -1 when absent.
    int presenceAt(double t) const;
};

struct Scenario {
    Room room;
    double duration = 0;
    Noise noise;
    std::vector<Person> people;

    // Where the person's face is as the camera system sees it: from the
    // camera's position, azimuth growing to the left.
    director::StandardCoordinate facePosition(Person const& person, double t) const;
};

// `source` names the text in errors.
Scenario parseScenario(std::string_view text, std::string const& source);
// Errors name the file by the path given.
Scenario loadScenario(std::string const& path);

} // namespace scenario
