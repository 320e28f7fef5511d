// What velka may write about message contents. The log library's privacy
// module feeds the mode; until it does, contents stay out of the log.
#pragma once

namespace velka {

// 0 allows excerpts of message bodies in log lines; any other value (the
// default, 1) keeps them out.
void setPrivacyMode(int mode);
int privacyMode();

} // namespace velka
