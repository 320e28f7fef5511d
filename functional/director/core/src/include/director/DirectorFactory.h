// The one place where directors are made. Each creator returns a director
// that the caller owns and deletes through Director's virtual destructor;
// creators are added here together with the directors they build.
#pragma once

namespace director {

class DirectorFactory {
public:
    DirectorFactory() = delete;
};

} // namespace director
