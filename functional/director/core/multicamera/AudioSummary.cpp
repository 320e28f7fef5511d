#include "director/AudioSummary.h"

#include "director/DirectorLog.h"

namespace director::detail {

void AudioSummary::update(bool hasPosition, AudioSampleFlags const& flags)
{
    ++samples_;
    fdVad_ += flags.fdVad;
    tdVad_ += flags.tdVad;
    feVad_ += flags.feVad;
    camMoving_ += flags.camMoving;
    ud_ += flags.ud;
    noPosition_ += !hasPosition;
}

void AudioSummary::clear()
{
    samples_ = fdVad_ = tdVad_ = feVad_ = camMoving_ = noPosition_ = ud_ = 0;
}

std::string AudioSummary::getVadString()
{
    auto const share = [this](unsigned count) {
        return samples_ == 0 ? 0.0f : static_cast<float>(count * 100.0 / samples_);
    };
    std::string const text =
        fmt::format("F: {:.1f}%, T: {:.1f}%, E: {:.1f}%, C: {:.1f}%, U: {:.1f}%, N: {:.1f}%, S: {}", share(fdVad_),
                    share(tdVad_), share(feVad_), share(camMoving_), share(ud_), share(noPosition_), samples_);
    logDebug(logger_, "{}", text);
    return text;
}

} // namespace director::detail
