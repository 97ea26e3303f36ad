#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "app/models/person.h"
#include "app/models/venue.h"
#include "engine/clock.h"

namespace mrv {

class FollowedStoresService;
class ExploreLogic;

// The venue search page's controller: a country scope, the scope's recommended venues while the
// query is empty, a debounced search of the published venues otherwise, following a venue from its
// row and opening its page. The scope follows the Explore location: roaming there moves it.
class SearchStoreLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by SearchStoreRegistration")
  Q_PROPERTY(QString heroTag READ heroTag CONSTANT)
  Q_PROPERTY(QString query READ query NOTIFY queryChanged)
  // Each row: {id, name, subtitle, logoUrl, countryCode}.
  Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY itemsChanged)
  Q_PROPERTY(bool showingRecommendations READ showingRecommendations NOTIFY itemsChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY itemsChanged)
  Q_PROPERTY(QString countryCode READ countryCode NOTIFY countryCodeChanged)
  Q_PROPERTY(QStringList followedIds READ followedIds NOTIFY followedChanged)
  Q_PROPERTY(bool canRoam READ canRoam NOTIFY countryCodeChanged)

 public:
  static constexpr Millis kDebounce{300};
  static constexpr Millis kFollowedLoadLimit{8000};
  static constexpr Millis kStartupLoginLimit{8000};
  static constexpr Millis kPositionLimit{4000};

  struct Dependencies {
    FollowedStoresService* followed = nullptr;
    std::function<std::optional<models::Person>()> member;
    // The registered Explore controller, or none.
    std::function<ExploreLogic*()> explore;
    // Makes and registers the Explore controller when none is (the roaming button needs one even
    // before the Explore tab was ever shown).
    std::function<ExploreLogic*()> ensureExplore;
    // The start-up sign-in, when one is still on its way.
    std::function<QCoro::Task<>()> awaitStartupLogin;
    // The country the device is in, as the platform's reverse geocoder names the device's position;
    // none where there is no position or no geocoder.
    std::function<QCoro::Task<std::optional<QString>>()> deviceCountry;

    static Dependencies fromApp();
  };

  SearchStoreLogic(QString heroTag, Dependencies dependencies, QObject* parent = nullptr);
  ~SearchStoreLogic() override;

  QString heroTag() const { return m_heroTag; }
  QString query() const { return m_query; }
  QVariantList items() const;
  bool isLoading() const { return m_isLoading; }
  bool showingRecommendations() const { return m_showingRecommendations; }
  QString errorText() const { return m_errorText; }
  QString countryCode() const { return m_countryCode.value_or(QString()); }
  QStringList followedIds() const;
  bool canRoam() const;
  const QList<models::Venue>& venues() const { return m_items; }

  // Upper-case two-letter code of a code or a country name; none for anything else.
  static std::optional<QString> normalizeIso(const std::optional<QString>& text);

  QCoro::Task<> bootstrap();
  QCoro::Task<> resolveCountryCode();
  QCoro::Task<> loadDefaultRecommendations();
  // Each change of the field: the search (or the recommendations) 300 ms after the last change.
  Q_INVOKABLE void onQueryChanged(const QString& text);
  // The retry of a failure: the reaction to the field's current text.
  Q_INVOKABLE void retry() { onQueryChanged(m_query); }
  Q_INVOKABLE void follow(const QString& venueId);
  Q_INVOKABLE void openProfile(const QString& venueId);
  // Explore's recent places; a place chosen there moves the scope with it.
  Q_INVOKABLE void openRoaming();

  // Tasks started from the view; tests wait on them.
  bool idle() const { return m_pending == 0; }

 signals:
  void queryChanged();
  void itemsChanged();
  void countryCodeChanged();
  void followedChanged();

 private:
  std::optional<QString> knownCountryCode() const;
  QCoro::Task<> search(QString text);
  void setItems(QList<models::Venue> venues, bool recommendations);
  void watchExplore();
  void track(QCoro::Task<> work);

  QString m_heroTag;
  Dependencies m_deps;
  QString m_query;
  QList<models::Venue> m_items;
  bool m_isLoading = false;
  bool m_showingRecommendations = true;
  QString m_errorText;
  std::optional<QString> m_countryCode;
  int m_requestSeq = 0;
  Timer m_debounce;
  int m_pending = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
