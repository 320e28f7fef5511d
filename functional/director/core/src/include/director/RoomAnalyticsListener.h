// Told when the usual number of faces in the room or its engagement changes.
#pragma once

namespace director {

class RoomAnalyticsListener {
public:
    virtual ~RoomAnalyticsListener() = default;
    virtual void on_face_count(int count) = 0;
    virtual void on_engagement(bool engaged) = 0;
};

} // namespace director
