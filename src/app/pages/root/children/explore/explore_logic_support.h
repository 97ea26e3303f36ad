#pragma once

#include <QString>

#include "app/models/person.h"

// What the Explore controller's files share.
namespace mrv::explore_detail {

// "male", "female", "secret": the enumeration's name.
QString genderName(models::Gender gender);
// "Male", "Female", "Secret": how the saved filter and the card write a gender.
QString genderText(models::Gender gender);

}  // namespace mrv::explore_detail
