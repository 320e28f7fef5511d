// How far the recognition of one face has come.
#pragma once

namespace director {

enum FaceRecognitionStatus : int {
    NotRequested = 0,
    QuerySent = 1,
    NeedMoreData = 2,
    ReRecognize = 3,
    NoMatch = 4,
    Match = 5,
    RecognitionError = 6,
    Pending = 7, // requested by the director
};

} // namespace director
