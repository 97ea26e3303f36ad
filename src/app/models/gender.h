#pragma once

#include "app/models/record/enum_descriptor.h"

namespace mrv::models {

// A member's gender, stored by value name; activities copy their host's.
MRV_ENUM(Gender, male, female, secret)

}  // namespace mrv::models
