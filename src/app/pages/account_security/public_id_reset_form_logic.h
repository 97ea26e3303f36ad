#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include "app/pages/account_security/account_form_logic.h"
#include "app/pages/page_logic_registration.h"

namespace mrv {

struct TextEditingValue;

// The sheet that gives the member a new public id. No password: the id is no credential. It
// closes once done, whether the id was taken or not.
class PublicIdResetFormLogic : public AccountFormLogic {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("PublicIdResetForm makes the controller")
  Q_PROPERTY(QString publicId READ publicId WRITE setPublicId NOTIFY publicIdChanged)
  Q_PROPERTY(QString publicIdError READ publicIdError NOTIFY publicIdErrorChanged)

 public:
  static constexpr int kMinLength = 6;
  static constexpr int kMaxLength = 18;

  // Takes the signed-in member's public id as the current one.
  explicit PublicIdResetFormLogic(QObject* parent = nullptr);

  const QString& publicId() const { return m_publicId; }
  void setPublicId(const QString& text);
  const QString& currentPublicId() const { return m_current; }
  const QString& publicIdError() const { return m_publicIdError; }

  // The field's two filters of each edit: letters and digits only, then lower case.
  static TextEditingValue formatEdit(const TextEditingValue& oldValue,
                                     const TextEditingValue& newValue);
  // For the view: the field's text and caret after an edit, as {text, cursor}.
  Q_INVOKABLE QVariantMap edit(const QString& text, int cursor);
  static QString publicIdFieldError(const QString& value);

  // OK: validates and, when the id is new, claims it. Returns whether it did.
  Q_INVOKABLE bool okPressed();
  QCoro::Task<> resetPublicId();

 signals:
  void publicIdChanged();
  void publicIdErrorChanged();

 private:
  QString m_publicId;
  QString m_current;
  QString m_publicIdError;
};

class PublicIdResetFormRegistration
    : public PageLogicRegistrationOf<PublicIdResetFormLogic, PageLogicKeeping::OwnedByPage> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
