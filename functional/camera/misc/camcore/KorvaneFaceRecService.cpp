#include "camcore/KorvaneFaceRecService.h"

bool KorvaneFaceRecService::canRequest() const
{
    return activated_ && detector_ && detector_->isConnected();
}

bool KorvaneFaceRecService::request_face_recognition(int faceId)
{
    if (!canRequest())
        return false;
    detector_->facerec_request_data(faceId);
    return true;
}

bool KorvaneFaceRecService::request_face_recognition_for_all(int sessionId)
{
    if (!canRequest())
        return false;
    detector_->facerec_request_data_for_all(sessionId);
    return true;
}
