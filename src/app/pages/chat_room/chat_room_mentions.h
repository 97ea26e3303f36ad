#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QStringList>
#include <QVariantList>
#include <optional>

#include "chat_room_part.h"

namespace mrv {

// One member the composer can mention: the name is the one the picker shows and the composer
// inserts after "@".
struct MentionCandidate {
  QString uid;
  QString username;
  std::optional<QString> photoUrl;
  QString publicId;
};

// Whom the next text mentions: the members picked in the picker (in picking order) and, for the
// members who run the room, everyone. The picks go on the message (`mention_uids`,
// `mention_all`), from which the backend writes the mentioned members' mention items; they last
// until a text is sent or the member takes them back.
class ChatRoomMentions : public ChatRoomPart {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("part of ChatRoomLogic")
  // The picker's rows: {uid, username, photoUrl, publicId, picked}.
  Q_PROPERTY(QVariantList mentionCandidates READ mentionCandidates NOTIFY mentionsChanged)
  Q_PROPERTY(bool canMentionAll READ canMentionAll NOTIFY mentionsChanged)
  Q_PROPERTY(bool loadingMentionCandidates READ loadingMentionCandidates NOTIFY mentionsChanged)
  Q_PROPERTY(bool mentionAll READ mentionAll NOTIFY mentionsChanged)
  Q_PROPERTY(QStringList mentionUids READ mentionUids NOTIFY mentionsChanged)
  // The composer's chips: {uid, label}; the chip of everyone has an empty uid.
  Q_PROPERTY(QVariantList chips READ chips NOTIFY mentionsChanged)
  Q_PROPERTY(bool hasMentions READ hasMentions NOTIFY mentionsChanged)

 public:
  // The name everyone is mentioned by.
  static constexpr auto kEveryoneName = "所有人";
  // The picker takes at most this share of the window's height; its list scrolls within it.
  static constexpr double kPickerHeightRatio = 0.7;

  explicit ChatRoomMentions(ChatRoomLogic& logic);

  QVariantList mentionCandidates() const;
  bool canMentionAll() const { return m_canMentionAll; }
  bool loadingMentionCandidates() const { return m_loading; }
  bool mentionAll() const { return m_mentionAll; }
  QStringList mentionUids() const { return m_uids; }
  QVariantList chips() const;
  bool hasMentions() const { return !m_uids.isEmpty() || m_mentionAll; }

  // Reads the room's other participants as candidates, and whether the member may mention
  // everyone.
  QCoro::Task<> loadMentionCandidates();
  // Whether `uid` runs the room: its owner, an owner or admin by role, or the venue's creator.
  QCoro::Task<bool> canMentionAll(QString uid);
  // The mention button: loads the candidates, then opens the picker.
  Q_INVOKABLE void openMentionPicker();
  Q_INVOKABLE void toggleMentionPerson(const QString& uid);
  Q_INVOKABLE void toggleMentionAll();
  Q_INVOKABLE void removeMentionUid(const QString& uid);
  Q_INVOKABLE void clearMentions();

 signals:
  void mentionsChanged();

 private:
  // "@name " at the composer's caret (in place of its selection).
  void insertMentionText(const QString& name);

  QList<MentionCandidate> m_candidates;
  QHash<QString, MentionCandidate> m_mentionCandidatesByUid;
  QStringList m_uids;
  bool m_mentionAll = false;
  bool m_canMentionAll = false;
  bool m_loading = false;
};

}  // namespace mrv
