// The one piece of update state the status bar shows: the offered software
// does not support this hardware. A flag is a token: the message shows while
// it exists and goes away with it, so its owner decides how long it lasts.
#pragma once

#include <functional>
#include <memory>

class SoftwareUpdateFlag {
public:
    virtual ~SoftwareUpdateFlag() = default;
};

// Hides the status bar from the update service.
class SoftwareUpdateFlagFactory {
public:
    virtual ~SoftwareUpdateFlagFactory() = default;
    virtual std::unique_ptr<SoftwareUpdateFlag> raise_sw_hw_incompatible_flag() = 0;
};

// Raises flags that change nothing, for users without a status bar.
extern SoftwareUpdateFlagFactory& null_software_update_flag_factory;

// Flags on the status bar. It is given the two status-bar calls rather than
// the overlay control itself, so that it needs nothing else of it.
class KorvaneSoftwareUpdateFlagFactory : public SoftwareUpdateFlagFactory {
public:
    KorvaneSoftwareUpdateFlagFactory(std::function<void()> hardware_incompatible,
                                     std::function<void()> hardware_compatible);

    std::unique_ptr<SoftwareUpdateFlag> raise_sw_hw_incompatible_flag() override;

private:
    std::function<void()> hardware_incompatible_;
    std::function<void()> hardware_compatible_;
};
