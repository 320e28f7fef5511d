#include "camcore/SoftwareUpdateFlag.h"

#include <utility>

namespace {

class NullSoftwareUpdateFlag : public SoftwareUpdateFlag {};

class NullSoftwareUpdateFlagFactory : public SoftwareUpdateFlagFactory {
public:
    std::unique_ptr<SoftwareUpdateFlag> raise_sw_hw_incompatible_flag() override
    {
        return std::make_unique<NullSoftwareUpdateFlag>();
    }
};

class StatusbarSoftwareUpdateFlag : public SoftwareUpdateFlag {
public:
    explicit StatusbarSoftwareUpdateFlag(const std::function<void()>& hardware_compatible)
        : hardware_compatible_(hardware_compatible)
    {
    }
    ~StatusbarSoftwareUpdateFlag() override { hardware_compatible_(); }
    StatusbarSoftwareUpdateFlag(const StatusbarSoftwareUpdateFlag&) = delete;
    StatusbarSoftwareUpdateFlag& operator=(const StatusbarSoftwareUpdateFlag&) = delete;

private:
    std::function<void()> hardware_compatible_;
};

NullSoftwareUpdateFlagFactory real_null_software_update_flag_factory;

} // namespace

SoftwareUpdateFlagFactory& null_software_update_flag_factory = real_null_software_update_flag_factory;

KorvaneSoftwareUpdateFlagFactory::KorvaneSoftwareUpdateFlagFactory(std::function<void()> hardware_incompatible,
                                                                   std::function<void()> hardware_compatible)
    : hardware_incompatible_(std::move(hardware_incompatible)), hardware_compatible_(std::move(hardware_compatible))
{
}

std::unique_ptr<SoftwareUpdateFlag> KorvaneSoftwareUpdateFlagFactory::raise_sw_hw_incompatible_flag()
{
    auto flag = std::make_unique<StatusbarSoftwareUpdateFlag>(hardware_compatible_);
    hardware_incompatible_();
    return flag;
}
