#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace mrv::models {
struct Activity;
}

namespace mrv {

// The seven card colours of a member's invitations, named by the keys stored in `card_color`.
// The colours of one list stay spread evenly: a list shown on screen gives every activity without
// a usable stored key one in memory (the least used, keeping the one it had before when it is
// still free), and a new activity gets one of the least used keys of the list last shown.
class InvitationCardPalette {
 public:
  struct Entry {
    const char* key;
    QRgb color;
  };
  static const std::array<Entry, 7>& entries();

  // The key to store in `card_color` of an activity being created.
  static QString pickForNew();
  // Gives every activity of the list, in the order shown, its key; the last list assigned is the
  // one that counts, for every screen.
  static void assignForList(const QList<models::Activity>& activities);
  // The keys, in palette order, whose count is the smallest.
  static QStringList leastUsed(const QHash<QString, int>& counts);

  // The activity's key as last assigned, else its usable stored key, else none.
  static std::optional<QString> keyOf(const models::Activity& activity);
  // The colour of a key; an invalid colour for a text that is no key.
  static QColor colorOf(const QString& key);
};

}  // namespace mrv
