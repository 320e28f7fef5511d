// Asks the face-detection service to recognise faces. The director's pointer
// to it may be null, and then nothing is requested.
#pragma once

namespace director {

class FaceRecognitionService {
public:
    virtual ~FaceRecognitionService() = default;
    // True when the request was sent; the director then marks the face pending.
    virtual bool request_face_recognition(int faceId) = 0;
    virtual bool request_face_recognition_for_all(int sessionId) = 0;
};

} // namespace director
