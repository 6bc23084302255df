#pragma once

#include "platform/lifetimebound.h"
#include "platform/types.h"

#include <QString>

// A QString's zero-terminated UTF-16 text as the platform's wide string; valid
// while the string lives unchanged.
inline const platform::WCHAR *wideText(const QString &text QUARV_LIFETIMEBOUND)
{
    return reinterpret_cast<const platform::WCHAR *>(text.utf16());
}
