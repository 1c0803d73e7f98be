// The result codes a workbench session hands back to its host (GBK on the way
// out) and the sign mode of a session signed with the card, shared by the
// controller and the host's scan requests.
#pragma once

namespace pagrin::workbench {

inline constexpr const char* kCodeAbandoned = "820";
inline constexpr const char* kCodeNotScanned = "821";
inline constexpr const char* kCodeSaveFailed = "821";
inline constexpr const char* kCodeDigestFailed = "803";
inline constexpr const char* kSignModeLocal = "2";

}  // namespace pagrin::workbench
