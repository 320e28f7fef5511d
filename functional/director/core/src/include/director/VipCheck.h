// The rule that marks important people, supplied by a product profile.
#pragma once

namespace director::detail {

class Person;

class VipCheck {
public:
    virtual ~VipCheck() = default;
    virtual bool is_vip(Person const& person) const = 0;
};

} // namespace director::detail
