/*
 * Keeps the form address in one function-local static, which the getter copies and the setter
 * swaps for a new one.
 */
#include "app/pages/user_support/support_links.h"

#include <utility>

namespace mrv {
namespace {

QString& formUrl() {
  static QString url = QStringLiteral(MAROVINE_FEEDBACK_FORM_URL);
  return url;
}

}  // namespace

QString SupportLinks::feedbackFormUrl() {
  return formUrl();
}

QString SupportLinks::setFeedbackFormUrl(QString url) {
  std::swap(formUrl(), url);
  return url;
}

}  // namespace mrv
