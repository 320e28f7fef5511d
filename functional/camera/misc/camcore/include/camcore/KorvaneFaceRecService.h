// The director's face-recognition requests, passed on to the face-detection
// service through the detector client.
#pragma once

#include "director/FaceRecognitionService.h"

// What the service needs of the detector client.
class KorvaneFaceRecDetector {
public:
    virtual ~KorvaneFaceRecDetector() = default;
    // A request made while this is false would be dropped unsent.
    virtual bool isConnected() const = 0;
    virtual void facerec_request_data(int faceId) = 0;
    virtual void facerec_request_data_for_all(int sessionId) = 0;
};

class KorvaneFaceRecService : public director::FaceRecognitionService {
public:
    // True only when the request went to a connected detection service: the
    // director marks the face pending on true and would wait for an answer
    // that never comes.
    bool request_face_recognition(int faceId) override;
    bool request_face_recognition_for_all(int sessionId) override;

    void setActivated(bool activated) { activated_ = activated; }
    // Not owned; null detaches.
    void setDetector(KorvaneFaceRecDetector* detector) { detector_ = detector; }

private:
    bool canRequest() const;

    bool activated_ = true;
    KorvaneFaceRecDetector* detector_ = nullptr;
};
