/*
 * Watches the member document, the subscriptions and the agreement of whoever is signed in at
 * construction, and turns their latest data into the texts the page shows. The callbacks only
 * store a snapshot and emit changed; the getters work out their answers at each read, so no
 * derived value is kept. The total needs both the member document and the subscriptions, while the
 * agreement's getters depend on its own document alone. Without a store or a uid no listener
 * starts and these values stay empty.
 */
#include "app/pages/investor_portal/investor_portal_logic.h"

#include <QUrl>
#include <cmath>

#include "app/models/person.h"
#include "app/services/user_service.h"
#include "app/utils/open_link.h"
#include "engine/async.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/auth/auth.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DocumentSnapshot;
using platform::store::FieldPath;
using platform::store::MapValue;
using platform::store::QuerySnapshot;
using platform::store::Value;

namespace {

// Cents the plans cost when a subscription carries no amount.
qint64 planCents(const QString& plan) {
  if (plan == QLatin1String("premium-plus")) return 2000;
  if (plan == QLatin1String("elite-founder")) return 5000;
  if (plan == QLatin1String("basic-premium")) return 10000;
  // An unknown or missing plan id adds nothing to the sum.
  return 0;
}

// An integer as it is, a real number rounded; none for anything else.
std::optional<qint64> centsOf(const Value* value) {
  if (!value) return std::nullopt;
  if (value->isInteger()) return value->toInt();
  // Halves round away from zero: 1999.5 becomes 2000.
  if (value->isDouble()) return std::llround(value->toDouble());
  return std::nullopt;
}

// A missing field and one that is not a string both read as empty, so callers test for emptiness
// alone.
QString textOf(const MapValue& data, const char* key) {
  const Value* value = data.find(QLatin1String(key));
  return value && value->isString() ? value->toString() : QString();
}

}  // namespace

QString InvestorTotal::amountText() const {
  // 12345 cents in usd read as "123.45 USD".
  return QString::number(static_cast<double>(cents) / 100.0, 'f', 2) + QLatin1Char(' ') +
         (mixed ? QStringLiteral("mixed") : currency.toUpper());
}

InvestorTotal InvestorTotal::of(const QList<MapValue>& subscriptions, const MapValue& member) {
  InvestorTotal total;
  for (const MapValue& subscription : subscriptions) {
    const auto amount = centsOf(subscription.find(QStringLiteral("amount_total")));
    // The test is on the optional and not on the number: a stored amount of 0 adds 0, while a
    // "premium-plus" subscription without an amount adds 2000.
    total.cents += amount ? *amount : planCents(textOf(subscription, "plan_id"));
    const QString currency = textOf(subscription, "currency").toLower();
    if (currency.isEmpty()) continue;
    // "usd" is also where the sum starts, so the first other currency takes its place.
    if (total.currency == QLatin1String("usd")) {
      total.currency = currency;
    } else if (currency != total.currency) {
      total.mixed = true;
    }
  }
  // Comes after the loop and replaces the whole sum, even with 0; the currency found in the
  // subscriptions stays.
  if (const auto override = centsOf(member.find(QStringLiteral("investor_total_cents_override")))) {
    total.cents = *override;
    total.overridden = true;
  }
  return total;
}

InvestorPortalLogic::Dependencies InvestorPortalLogic::Dependencies::fromApp() {
  auto& plugins = PluginRegistry::instance();
  auto auth = plugins.tryGet<platform::auth::Auth>();
  return {.store = plugins.tryGet<platform::store::DocumentStore>(),
          .authUid = [auth]() -> std::optional<QString> {
            if (auth && auth->currentUser()) return auth->currentUser()->uid;
            return std::nullopt;
          },
          .currentMember = []() -> std::optional<models::Person> {
            const auto* users = ServiceRegistry::instance().tryFind<UserService>();
            return users ? users->current() : std::nullopt;
          }};
}

InvestorPortalLogic::InvestorPortalLogic(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {
  // Read once and not changed afterwards, which is why signedIn can be a constant property.
  m_uid = m_deps.authUid ? m_deps.authUid().value_or(QString()) : QString();
  const auto store = m_deps.store;
  if (!store || m_uid.isEmpty()) return;
  // A failed listener leaves its card waiting or empty.
  m_memberWatch = store->doc(QStringLiteral("users/") + m_uid)
                      .snapshots([this](const DocumentSnapshot& snapshot) {
                        // From the first snapshot on the optional holds a value, even if the map
                        // is empty; totalLoaded relies on that to tell an answer from waiting.
                        m_member = snapshot.data();
                        emit changed();
                      });
  m_subscriptionsWatch = store->collection(QStringLiteral("investor_subscriptions"))
                             .whereEqualTo(FieldPath(QStringLiteral("uid")), m_uid)
                             .snapshots([this](const QuerySnapshot& snapshot) {
                               // The new list replaces the old one as a whole, so earlier
                               // documents are not added again. An empty result still counts as
                               // loaded and shows 0.00 USD unless there is an override.
                               QList<MapValue> documents;
                               for (const DocumentSnapshot& doc : snapshot.docs())
                                 documents.append(doc.data());
                               m_subscriptions = documents;
                               emit changed();
                             });
  m_agreementWatch = store->doc(QStringLiteral("investor_agreements/") + m_uid)
                         .snapshots([this](const DocumentSnapshot& snapshot) {
                           m_agreement = snapshot.data();
                           emit changed();
                         });
}

InvestorPortalLogic::~InvestorPortalLogic() = default;

bool InvestorPortalLogic::hasMember() const {
  return m_deps.currentMember && m_deps.currentMember().has_value();
}

QString InvestorPortalLogic::role() const {
  const auto member = m_deps.currentMember ? m_deps.currentMember() : std::nullopt;
  if (!member) return {};
  // The enum's number is looked up among its stored names; a number without a name gives an empty
  // string.
  return models::enumDescriptor(member->internalRole)
      .names()
      .value(static_cast<int>(member->internalRole));
}

QString InvestorPortalLogic::amountText() const {
  if (!totalLoaded()) return {};
  return InvestorTotal::of(*m_subscriptions, *m_member).amountText();
}

QString InvestorPortalLogic::totalNote() const {
  if (!totalLoaded()) return {};
  return InvestorTotal::of(*m_subscriptions, *m_member).overridden
             ? QStringLiteral("含管理端配置的展示金额（与订阅汇总可能不一致）")
             : QStringLiteral("以上为订阅累计支付金额");
}

QString InvestorPortalLogic::agreementUrl() const {
  return m_agreement ? textOf(*m_agreement, "signed_pdf_url") : QString();
}

QString InvestorPortalLogic::agreementText() const {
  if (!agreementShown()) return {};
  const QString status = textOf(*m_agreement, "status");
  // Signed without a link falls through to the last text, so a download is announced only when
  // there is a link for it.
  if (status == QLatin1String("signed") && !agreementUrl().isEmpty())
    return QStringLiteral("已签署，可下载");
  if (status == QLatin1String("signature_requested")) return QStringLiteral("请在邮件中完成签署");
  return QStringLiteral("签署处理中");
}

void InvestorPortalLogic::openAgreement() const {
  const QUrl url(agreementUrl(), QUrl::StrictMode);
  if (!url.isValid() || url.isEmpty()) return;
  // The link is passed as a parameter because a coroutine keeps its parameters, whereas captures
  // would die with the temporary lambda at the end of this statement.
  spawn([](QUrl link) -> QCoro::Task<> { co_await openExternalUri(std::move(link)); }(url),
        QStringLiteral("InvestorPortalLogic.openAgreement"));
}

}  // namespace mrv
