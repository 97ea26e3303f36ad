#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <memory>

namespace mrv {

class EmojiCatalog;

// The emoji picker's controller: its category tabs (the member's recent emojis first, then the
// catalogue's categories; it opens on the smileys), the emojis of the tab shown or of a search,
// and the recents, kept in the member's preferences. A pick is told to the view, which puts the
// emoji into its text field; the recents keep the newest first and hold at most kRecentsLimit,
// and once they are full an emoji that is not among them takes no one's place.
class EmojiPickerLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // [{id, icon}] in the bar's order: "recents" first.
  Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
  Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY changed)
  // The emojis shown: [{text, hasTones}] of the current tab, or of the search while searching.
  Q_PROPERTY(QVariantList emojis READ emojis NOTIFY changed)
  Q_PROPERTY(bool searching READ searching NOTIFY changed)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
  Q_PROPERTY(QStringList recents READ recents NOTIFY changed)
  // False until the catalogue has been read (off the interface thread).
  Q_PROPERTY(bool ready READ ready NOTIFY changed)

 public:
  static constexpr int kRecentsLimit = 28;
  static constexpr int kSearchLimit = 200;
  static constexpr auto kRecentsKey = "emoji_picker_recents";
  static constexpr int kRecentsTab = 0;
  // The tab the picker opens on: the smileys, right after the recents.
  static constexpr int kFirstTab = 1;

  explicit EmojiPickerLogic(QObject* parent = nullptr);
  ~EmojiPickerLogic() override;

  QVariantList tabs() const;
  int currentTab() const { return m_tab; }
  void setCurrentTab(int tab);
  QVariantList emojis() const;
  bool searching() const { return m_searching; }
  QString query() const { return m_query; }
  void setQuery(const QString& query);
  QStringList recents() const { return m_recents; }
  bool ready() const { return m_catalog != nullptr; }

  Q_INVOKABLE void openSearch();
  Q_INVOKABLE void closeSearch();
  // The emoji and its skin tones ([emoji, light, …, dark]), or just the emoji when it has none.
  Q_INVOKABLE QStringList variantsOf(const QString& emoji) const;
  // The member picked `emoji`: it goes to the recents and is told to the view.
  Q_INVOKABLE void pick(const QString& emoji);

  // Completes once the catalogue is read (tests wait on it).
  QCoro::Task<> load();

 signals:
  void changed();
  void picked(const QString& emoji);

 private:
  void readRecents();

  std::shared_ptr<const EmojiCatalog> m_catalog;
  int m_tab = kFirstTab;
  bool m_searching = false;
  QString m_query;
  QStringList m_recents;
};

}  // namespace mrv
