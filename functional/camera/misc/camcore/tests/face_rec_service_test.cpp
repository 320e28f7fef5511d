/*
 * Drives the face recognition service against a detector that records the ids it is asked for.
 * Each case builds a fresh pair, sets attachment, activation and connection, then sends one
 * request for a face and one for a session, and compares both the answers and the recorded ids.
 */
#include <vector>

#include <gtest/gtest.h>

#include "camcore/KorvaneFaceRecService.h"

namespace {

struct FakeDetector : KorvaneFaceRecDetector {
    bool connected = true;
    std::vector<int> single, all;
    bool isConnected() const override { return connected; }
    void facerec_request_data(int faceId) override { single.push_back(faceId); }
    void facerec_request_data_for_all(int sessionId) override { all.push_back(sessionId); }
};

TEST(FaceRecService, RequestsReachOnlyAnActivatedConnectedDetectorAndAnswerTrueOnlyThen)
{
    struct Case {
        const char* name;
        bool attach, activated, connected, expected;
    };
    for (const Case c :
         {Case{"no detector yet", false, true, true, false}, Case{"deactivated", true, false, true, false},
          Case{"detection service disconnected", true, true, false, false},
          Case{"connected", true, true, true, true}}) {
        SCOPED_TRACE(c.name);
        FakeDetector detector;
        detector.connected = c.connected;
        KorvaneFaceRecService service;
        if (c.attach)
            service.setDetector(&detector);
        service.setActivated(c.activated);
        EXPECT_EQ(service.request_face_recognition(7), c.expected);
        EXPECT_EQ(service.request_face_recognition_for_all(42), c.expected);
        // A refused request must also leave no trace: if one of the three conditions is missing
        // both lists stay empty, otherwise they hold exactly one 7 and one 42.
        EXPECT_EQ(detector.single, c.expected ? std::vector{7} : std::vector<int>{});
        EXPECT_EQ(detector.all, c.expected ? std::vector{42} : std::vector<int>{});
    }
}

} // namespace
