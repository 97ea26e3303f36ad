#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace mrv {

// Whether an e-mail address or a phone number already has an account, asked by a guest who is
// about to sign up. The backend answers only a device that shows a guest record's secret, a few
// times an hour, and tells nothing but yes or no.
class RegistrationHintService {
 public:
  // Asks about exactly one of an e-mail address (in lower case) and a phone number; false without
  // an active guest record, and for both or neither without asking. A refused or failed lookup
  // fails.
  static QCoro::Task<bool> accountExists(QString email, QString phoneE164);
};

}  // namespace mrv
