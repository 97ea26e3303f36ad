#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace mrv {

// Where the support page sends a member: the external feedback form, given to the build
// (MAROVINE_FEEDBACK_FORM_URL); a build without one offers no form.
class SupportLinks : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString feedbackFormUrl READ feedbackFormUrl CONSTANT)

 public:
  using QObject::QObject;

  static QString feedbackFormUrl();
  // Gives the previous address, so a test can put it back.
  static QString setFeedbackFormUrl(QString url);
};

}  // namespace mrv
