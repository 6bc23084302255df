#pragma once

#include "tools/throwawayca/throwawayca.h"

// The tests' name for the throw-away certificate authority.
using TestCertificate = ThrowawayCa;
