// With the marker "/config/log_framing_decisions" present at start, every
// framing decision of the director is written to "/tmp/framing/NNNN.log"
// beside a snapshot "NNNN.jpg" that the face-detection service takes; the
// latest 100 entries are kept. A diagnosis aid.
#pragma once

#include <string>

#include "camcore/KorvaneDetectorClient.h"
#include "director/Director.h"
#include "director/FramingDecisionListener.h"

class KorvaneFramingDecisionLogger : public director::FramingDecisionListener {
public:
    static constexpr const char* MARKER = "/config/log_framing_decisions";
    static constexpr const char* DIRECTORY = "/tmp/framing";
    static constexpr int KEPT = 100;

    KorvaneFramingDecisionLogger(director::Director& director, KorvaneDetectorParameters& detector);
    ~KorvaneFramingDecisionLogger() override;
    KorvaneFramingDecisionLogger(KorvaneFramingDecisionLogger const&) = delete;
    KorvaneFramingDecisionLogger& operator=(KorvaneFramingDecisionLogger const&) = delete;

    void onFramingDecision(director::Framing const& framing) override;

    // The record as written, the time stamp given.
    static std::string decisionRecord(director::Framing const& framing, std::string const& timestamp);

private:
    director::Director& director_;
    int counter_ = 0;
    KorvaneDetectorParameters& detector_;
};
