#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "engine/subscription.h"
#include "platform/store/value.h"

namespace mrv {
namespace platform::store {
class DocumentStore;
}
namespace models {
struct Person;
}

// What the investor has paid: the subscriptions' amounts in cents and their currency, unless the
// member document carries a total set by staff, which replaces the sum.
struct InvestorTotal {
  qint64 cents = 0;
  QString currency = QStringLiteral("usd");
  bool mixed = false;
  bool overridden = false;

  // "120.00 USD", or "... mixed" when the currencies differ.
  QString amountText() const;

  static InvestorTotal of(const QList<platform::store::MapValue>& subscriptions,
                          const platform::store::MapValue& member);
};

// The investor portal's controller: the member's role, the paid total and the agreement's state,
// each following its live source. It only reads; the access rules let a member read its own
// subscriptions and agreement alone, and no member writes them.
class InvestorPortalLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("InvestorPortalPage makes the controller")
  Q_PROPERTY(bool signedIn READ signedIn CONSTANT)
  Q_PROPERTY(bool hasMember READ hasMember NOTIFY changed)
  // The role's stored name ("investor"), for its chip, and that name in upper case.
  Q_PROPERTY(QString role READ role NOTIFY changed)
  Q_PROPERTY(QString roleTitle READ roleTitle NOTIFY changed)
  Q_PROPERTY(bool totalLoaded READ totalLoaded NOTIFY changed)
  Q_PROPERTY(QString amountText READ amountText NOTIFY changed)
  Q_PROPERTY(QString totalNote READ totalNote NOTIFY changed)
  Q_PROPERTY(bool agreementShown READ agreementShown NOTIFY changed)
  Q_PROPERTY(QString agreementText READ agreementText NOTIFY changed)
  Q_PROPERTY(bool agreementDownload READ agreementDownload NOTIFY changed)

 public:
  struct Dependencies {
    std::shared_ptr<platform::store::DocumentStore> store;
    std::function<std::optional<QString>()> authUid;
    std::function<std::optional<models::Person>()> currentMember;

    static Dependencies fromApp();
  };

  explicit InvestorPortalLogic(Dependencies dependencies = Dependencies::fromApp(),
                               QObject* parent = nullptr);
  ~InvestorPortalLogic() override;

  bool signedIn() const { return !m_uid.isEmpty(); }
  bool hasMember() const;
  QString role() const;
  QString roleTitle() const { return role().toUpper(); }
  bool totalLoaded() const { return m_member.has_value() && m_subscriptions.has_value(); }
  QString amountText() const;
  QString totalNote() const;
  bool agreementShown() const { return m_agreement.has_value() && !m_agreement->isEmpty(); }
  QString agreementText() const;
  bool agreementDownload() const { return !agreementUrl().isEmpty(); }
  QString agreementUrl() const;

  // Opens the signed agreement in the desktop's default handler; nothing without a link.
  Q_INVOKABLE void openAgreement() const;

 signals:
  void changed();

 private:
  Dependencies m_deps;
  QString m_uid;
  std::optional<platform::store::MapValue> m_member;
  std::optional<QList<platform::store::MapValue>> m_subscriptions;
  std::optional<platform::store::MapValue> m_agreement;
  Subscription m_memberWatch;
  Subscription m_subscriptionsWatch;
  Subscription m_agreementWatch;
};

}  // namespace mrv
